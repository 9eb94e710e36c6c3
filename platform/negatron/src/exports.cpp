// The C interface of a pass: global settings, the handle's picture and parameters, and the
// conversion.
#include "negatron/negatron.h"

#include "convert.h"
#include "globals.h"
#include "state.h"
#include "turn.h"
#include "white_balance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace negatron;

namespace {

// Bounding both sides keeps the int arithmetic on rows small: 65535 pixels of 3 bytes are 196605
// bytes.
constexpr int kMaxSide = 65535;

// The state of a handle that must already hold a picture.
IspState* Loaded(void* handle, int* error)
{
    // Callers read *error only when null comes back. A handle without a picture is reported
    // separately as ISP_E_NO_IMAGE.
    IspState* state = StateOf(handle, false, error);
    if (state && !state->source.pixels) {
        *error = ISP_E_NO_IMAGE;
        return nullptr;
    }
    return state;
}

} // namespace

extern "C" {

// While the library is started, GiveBuffer keeps large buffers for reuse; otherwise it frees them
// at once.
int ispStartSDK(void)
{
    StartLibrary();
    return ISP_OK;
}

int ispFinishSDK(void)
{
    FinishLibrary();
    return ISP_OK;
}

int ispSetParamGlobalSetting(const unsigned char settings[3])
{
    if (!settings)
        return ISP_E_INVALID_ARG;
    SetGlobalSettings(settings);
    return ISP_OK;
}

int ispSetParamIsFilllight(int on)
{
    // Any nonzero value turns it on. A pass takes its globals at the start, so the change shows
    // from the next pass.
    SetFillLight(on != 0);
    return ISP_OK;
}

int ispSetParamBackGroundColor(int red, int green, int blue)
{
    SetBackground(red, green, blue);
    return ISP_OK;
}

int ispDisposeRawImage(void* handle)
{
    return FreeState(handle);
}

int ispSetBGR24ImageColorSpace(void* handle, const void* pixels, int width, int height, int colorSpace,
                               int flags)
{
    // All arguments are checked before the handle is looked up, so a rejected call leaves the
    // current picture and parameters alone. Only colour space 0 and flags 0 are accepted.
    if (!pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || colorSpace != 0 ||
        flags != 0)
        return ISP_E_INVALID_ARG;
    int error;
    IspState* state = StateOf(handle, true, &error);
    if (!state)
        return error;
    // The caller's pointer is stored with no copy made here, and later passes read rows through
    // it, so the pixels must stay valid while the handle uses them. Rows are expected at the DIB
    // stride.
    state->source = SourcePicture{static_cast<const uint8_t*>(pixels), width, height, DibStride(width)};
    // An automatic white balance measured on the previous picture does not hold for this one.
    state->whiteBalance.autoMeasured = false;
    ResetParams(state);
    return ISP_OK;
}

int ispSetParamDefault(void* handle)
{
    int error;
    IspState* state = StateOf(handle, true, &error);
    if (!state)
        return error;
    ResetParams(state);
    return ISP_OK;
}

int ispSetParamCurrentIndex(void* handle, int index)
{
    int error;
    // The handle is checked first, so a bad handle is reported even when the index is wrong too.
    // Index 0 is the one accepted value, and nothing is stored.
    if (!StateOf(handle, true, &error))
        return error;
    return index == 0 ? ISP_OK : ISP_E_INVALID_ARG;
}

int ispSetParamWorkColorSpace(void* handle, int space)
{
    int error;
    if (!StateOf(handle, true, &error))
        return error;
    return space == 0 ? ISP_OK : ISP_E_INVALID_ARG;
}

int ispSetParamOutputColorSpace(void* handle, int space)
{
    // The output space follows the same rule as the work space: 0 or an error.
    return ispSetParamWorkColorSpace(handle, space);
}

int ispSetAbortFunctionForParam(void* handle, IspAbortFunction function, void* user)
{
    int error;
    IspState* state = StateOf(handle, true, &error);
    if (!state)
        return error;
    // ConvertPicture hands both values to each RunRows call, so user must remain valid for as long
    // as the function is set. A stopped pass ends with ISP_E_ABORTED.
    state->abortFunction = function;
    state->abortUser = user;
    return ISP_OK;
}

int ispSetParamBrightness(void* handle, int value, int reserved)
{
    int error;
    IspState* state = StateOf(handle, true, &error);
    if (!state)
        return error;
    // Out-of-range values are clamped rather than refused: 250 is stored as 100. The reserved
    // argument is ignored.
    state->develop.brightness = std::clamp(value, -100, 100);
    return ISP_OK;
}

int ispSetParamContrast(void* handle, int value, int reserved)
{
    int error;
    IspState* state = StateOf(handle, true, &error);
    if (!state)
        return error;
    state->develop.contrast = std::clamp(value, -100, 100);
    return ISP_OK;
}

int ispSetParamSaturation(void* handle, int value)
{
    int error;
    IspState* state = StateOf(handle, true, &error);
    if (!state)
        return error;
    state->develop.saturation = std::clamp(value, -100, 100);
    return ISP_OK;
}

int ispRegionWhiteBalance(void* handle, int x0, int x1, int y0, int y1)
{
    int error;
    IspState* state = Loaded(handle, &error);
    if (!state)
        return error;
    double r, g, b;
    RegionMean(state->source, x0, x1, y0, y1, &r, &g, &b);
    WhiteBalanceParams& wb = state->whiteBalance;
    // The pair starts at neutral so that a mean which yields no pair still leaves defined values
    // to store.
    int t = ISP_NEUTRAL_TEMPERATURE, n = ISP_NEUTRAL_TINT;
    PairFromMean(r, g, b, &t, &n); // a black square leaves the picture as shot
    // The measured pair becomes the custom one, replacing any pair set earlier, and later passes
    // use it until the mode changes.
    wb.mode = ISP_WB_CUSTOM;
    wb.customTemperature = t;
    wb.customTint = n;
    return ISP_OK;
}

int ispSetParamTemperatureTint(void* handle, int mode, int temperature, int tint)
{
    if (mode != ISP_WB_AS_SHOT && mode != ISP_WB_AUTO && mode != ISP_WB_CUSTOM)
        return ISP_E_INVALID_ARG;
    int error;
    IspState* state = StateOf(handle, true, &error);
    if (!state)
        return error;
    WhiteBalanceParams& wb = state->whiteBalance;
    wb.mode = mode;
    // The other modes ignore both numbers and leave the stored custom pair as it was.
    if (mode == ISP_WB_CUSTOM) {
        // 0 is an unset temperature (a parameter block's initial value), not 2000 K.
        const int t = temperature == 0 ? ISP_NEUTRAL_TEMPERATURE : std::abs(temperature);
        wb.customTemperature = std::clamp(t, kMinTemperature, kMaxTemperature);
        // The sign of a temperature is dropped, so -5000 counts as 5000. With temperature 0 the
        // given tint is ignored as well, and the pair is fully neutral.
        wb.customTint = temperature == 0 ? ISP_NEUTRAL_TINT : std::clamp(tint, kMinTint, kMaxTint);
    }
    return ISP_OK;
}

int ispGetParamTemperatureTint(void* handle, int mode, int* temperature, int* tint)
{
    if (!temperature || !tint)
        return ISP_E_INVALID_ARG;
    if (mode != ISP_WB_AS_SHOT && mode != ISP_WB_AUTO && mode != ISP_WB_CUSTOM)
        return ISP_E_INVALID_ARG;
    int error;
    IspState* state = StateOf(handle, true, &error);
    if (!state)
        return error;
    // This reads the pair of the mode asked for, which need not be the mode in force, and does not
    // switch to it.
    PairOfMode(state, mode, temperature, tint);
    return ISP_OK;
}

int ispSetParamHighlightsShadows(void* handle, const int values[7])
{
    if (!values)
        return ISP_E_INVALID_ARG;
    // The three splits must rise strictly within 1..99: 25, 50, 75 passes, while 25, 25, 75 is
    // refused. Refusal comes before anything is stored, so the old curve stays whole.
    if (!(0 < values[4] && values[4] < values[5] && values[5] < values[6] && values[6] < 100))
        return ISP_E_INVALID_ARG;
    int error;
    IspState* state = StateOf(handle, true, &error);
    if (!state)
        return error;
    DevelopParams& d = state->develop;
    // The caller's order differs from that of tone[]: first values of 10, 20, 30, 40 are stored as
    // 30, 40, 20, 10.
    d.tone[0] = std::clamp(values[2], -100, 100); // darks
    d.tone[1] = std::clamp(values[3], -100, 100); // shadows
    d.tone[2] = std::clamp(values[1], -100, 100); // lights
    d.tone[3] = std::clamp(values[0], -100, 100); // highlights
    std::copy(values + 4, values + 7, d.splits);
    return ISP_OK;
}

int ispSetParamRotation(void* handle, float degrees)
{
    int error;
    IspState* state = StateOf(handle, true, &error);
    if (!state)
        return error;
    // NaN and infinity cannot be wrapped to an angle, so they mean no turn.
    state->angle = std::isfinite(degrees) ? WrapDegrees(degrees) : 0.0f;
    return ISP_OK;
}

int ispSetRectRegion(void* handle, int left, int right, int top, int bottom, int* width, int* height)
{
    int error;
    IspState* state = Loaded(handle, &error);
    if (!state)
        return error;
    // The rectangle is stored as given, even when the result is ISP_E_EMPTY_REGION. ConvertPicture
    // resolves it again with the angle of that moment, so a later rotation can change the size
    // reported here.
    state->rectSet = true;
    state->rectLeft = left;
    state->rectRight = right;
    state->rectTop = top;
    state->rectBottom = bottom;
    OutputRect rect;
    const bool ok =
        ResolveOutputRect(*state, MakeTurn(state->source.width, state->source.height, state->angle), &rect);
    // Either size pointer may be null. An empty region reports 0 x 0.
    if (width)
        *width = ok ? rect.right - rect.left : 0;
    if (height)
        *height = ok ? rect.bottom - rect.top : 0;
    return ok ? ISP_OK : ISP_E_EMPTY_REGION;
}

int ispConvertImageByParam(void* handle, int format, unsigned char** bits, int* width, int* height,
                           int* stride)
{
    // Once the arguments pass, the results are cleared, so a failed conversion leaves null and
    // zeros instead of an earlier pass's values.
    if (!bits || !width || !height || !stride || format != 0)
        return ISP_E_INVALID_ARG;
    *bits = nullptr;
    *width = *height = *stride = 0;
    int error;
    IspState* state = Loaded(handle, &error);
    if (!state)
        return error;
    // On success the caller gets a pointer to the state's own buffer, not a copy. The next
    // conversion on this handle releases it, so it must be used or copied before then.
    const int result = ConvertPicture(state);
    if (result != ISP_OK)
        return result;
    *bits = state->output;
    *width = state->outputWidth;
    *height = state->outputHeight;
    *stride = state->outputStride;
    return ISP_OK;
}

} // extern "C"
