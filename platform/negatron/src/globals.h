// The library's few settings without a handle. Both edit channels set them before every pass
// from their own threads, so each is one atomic word and a conversion reads a snapshot.
#pragma once

#include <cstdint>

namespace negatron {

struct GlobalSnapshot {
    bool bilinear;
    bool threads;
    bool fillLight;
    uint8_t background[3]; // B, G, R
};

GlobalSnapshot ReadGlobals();
void StartLibrary();
bool LibraryStarted();
void FinishLibrary();
void SetGlobalSettings(const unsigned char settings[3]);
void SetFillLight(bool on);
void SetBackground(int red, int green, int blue);

} // namespace negatron
