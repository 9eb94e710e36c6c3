// What a handle record holds: the borrowed picture, the development parameters of the pass
// and the last output. The caller's 792-byte record only carries a marker and a pointer to
// this, so a zeroed record is an empty handle and the record needs no alignment.
#pragma once

#include "negatron/negatron.h"

#include <cstddef>
#include <cstdint>

namespace negatron {

// Development parameters; zero values are the identity.
struct DevelopParams {
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    int tone[4] = {0, 0, 0, 0}; // darks, shadows, lights, highlights
    int splits[3] = {25, 50, 75};
};

struct WhiteBalanceParams {
    int mode = ISP_WB_AS_SHOT;
    int customTemperature = ISP_NEUTRAL_TEMPERATURE;
    int customTint = ISP_NEUTRAL_TINT;
    bool autoMeasured = false; // the grey-world pair of the current picture is known
    int autoTemperature = ISP_NEUTRAL_TEMPERATURE;
    int autoTint = ISP_NEUTRAL_TINT;
};

// A borrowed bottom-up BGR24 picture.
struct SourcePicture {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;

    const uint8_t* Row(int topDownRow) const
    {
        return pixels + static_cast<size_t>(height - 1 - topDownRow) * stride;
    }
};

struct IspState {
    SourcePicture source;
    DevelopParams develop;
    WhiteBalanceParams whiteBalance;
    float angle = 0.0f;
    bool rectSet = false;
    int rectLeft = 0, rectRight = 0, rectTop = 0, rectBottom = 0;
    IspAbortFunction abortFunction = nullptr;
    void* abortUser = nullptr;
    uint8_t* output = nullptr;
    int outputWidth = 0, outputHeight = 0, outputStride = 0;
};

// The state of a handle; made on first use when create is set. error receives ISP_E_BAD_HANDLE
// for a record that is neither zeroed nor ours, ISP_E_NO_MEMORY, or ISP_E_NO_IMAGE for an empty
// record without create.
IspState* StateOf(void* handle, bool create, int* error);
// Frees the state and zeroes the record; ISP_E_BAD_HANDLE for a foreign record.
int FreeState(void* handle);
// Parameters back to their defaults (the picture and the output stay).
void ResetParams(IspState* state);
void FreeOutput(IspState* state);

inline size_t DibStride(int width)
{
    return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
}

} // namespace negatron
