// The two rules that make an auto group: the same-shot test of two EXIF summaries and the
// 300-second shooting-time window, with the conversion of a FILETIME to seconds since 1970.
#pragma once

#include "browser/media_info.h"

// Whole seconds from 1970-01-01 to `time` (100 ns ticks since 1601), rounded down. FALSE for
// null arguments, a time before 1970 and one 2^32 seconds or more after it.
BOOL SGVTimeToSecondsSince1970(const FILETIME* time, DWORD* seconds);

// 1 when the two summaries describe shots taken with the same camera settings: maker, model
// and software equal ignoring case; bias, focal length, largest aperture and ISO speed equal;
// exposure time and F-number each equal or the reference's within 0.7 to 1.3 times the
// candidate's (ends excluded).
int IsSameShot(const tagPHOTO_EXIF_INFO* candidate, const tagPHOTO_EXIF_INFO* reference);

// 1 when the two times lie at most 300 seconds apart. *difference receives seconds(other) -
// seconds(reference), clamped to the 32-bit range, whenever both times convert; 0 when
// either is null or cannot be expressed in seconds since 1970.
int IsWithinShotWindow(const FILETIME* reference, const FILETIME* other, int* difference);
