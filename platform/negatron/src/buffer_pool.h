// Big pixel buffers kept between passes. The plug-in disposes the output after every pass and
// the next pass asks for the same sizes again; a fresh buffer of 50 MB costs its page faults
// on every pass (more than the development itself where faults are slow), a kept one none.
#pragma once

#include <cstddef>

namespace negatron {

// A buffer of at least bytes (uninitialised), or null.
void* TakeBuffer(size_t bytes);
// Back to the pool while the library is started (ispStartSDK), else freed.
void GiveBuffer(void* buffer);
// Frees every kept buffer (the last ispFinishSDK).
void DrainPool();

} // namespace negatron
