// The handle record: a marker word and a pointer to the heap state, read and written with
// memcpy because the caller's record may sit at any address.
#include "state.h"

#include "buffer_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace negatron {
namespace {

constexpr uint32_t kMarker = 0x5254474Eu; // "NGTR"

struct RecordHead {
    uint32_t marker;
    uint32_t reserved;
    IspState* state;
};
// StateOf and FreeState copy a whole RecordHead out of the caller's record, so it must not outgrow
// it.
static_assert(sizeof(RecordHead) <= ISP_IMAGE_RECORD_SIZE);

bool IsZero(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

} // namespace

IspState* StateOf(void* handle, bool create, int* error)
{
    *error = ISP_OK;
    if (!handle) {
        *error = ISP_E_INVALID_ARG;
        return nullptr;
    }
    RecordHead head;
    std::memcpy(&head, handle, sizeof head);
    if (head.marker == kMarker && head.state)
        return head.state;
    // Only a head of all zero bytes counts as empty; the rest of the record is not looked at.
    if (!IsZero(static_cast<const unsigned char*>(handle), sizeof head)) {
        *error = ISP_E_BAD_HANDLE;
        return nullptr;
    }
    if (!create) {
        *error = ISP_E_NO_IMAGE;
        return nullptr;
    }
    // A failed allocation comes back as null instead of an exception, and the record is still
    // zeroed, so a later call can try again.
    IspState* state = new (std::nothrow) IspState();
    if (!state) {
        *error = ISP_E_NO_MEMORY;
        return nullptr;
    }
    head = RecordHead{kMarker, 0, state};
    std::memcpy(handle, &head, sizeof head);
    return state;
}

int FreeState(void* handle)
{
    if (!handle)
        return ISP_E_INVALID_ARG;
    RecordHead head;
    std::memcpy(&head, handle, sizeof head);
    // An empty record is a success, so freeing the same handle twice in a row returns ISP_OK both
    // times: the first call zeroes the record.
    if (head.marker != kMarker || !head.state)
        return IsZero(static_cast<const unsigned char*>(handle), sizeof head) ? ISP_OK : ISP_E_BAD_HANDLE;
    // The output must go back first, since deleting the state doesn't release what its raw pointer
    // refers to.
    FreeOutput(head.state);
    delete head.state;
    std::memset(handle, 0, ISP_IMAGE_RECORD_SIZE);
    return ISP_OK;
}

void ResetParams(IspState* state)
{
    state->develop = DevelopParams();
    const bool measured = state->whiteBalance.autoMeasured;
    const int autoT = state->whiteBalance.autoTemperature;
    const int autoN = state->whiteBalance.autoTint;
    state->whiteBalance = WhiteBalanceParams();
    // The grey-world pair belongs to the picture, not to the parameters.
    state->whiteBalance.autoMeasured = measured;
    state->whiteBalance.autoTemperature = autoT;
    state->whiteBalance.autoTint = autoN;
    state->angle = 0.0f;
    // Only the flag is cleared; the four rectangle fields keep their old numbers.
    state->rectSet = false;
    state->abortFunction = nullptr;
    state->abortUser = nullptr;
}

void FreeOutput(IspState* state)
{
    GiveBuffer(state->output);
    state->output = nullptr;
    state->outputWidth = state->outputHeight = state->outputStride = 0;
}

} // namespace negatron
