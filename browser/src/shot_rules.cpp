// Same-shot and shooting-time window rules of the auto groups.
#include "browser/shot_rules.h"

#include <limits.h>

#include "win/text.h"

namespace {

// 1970-01-01 in 100 ns ticks since 1601-01-01.
const ULONGLONG kTicksAt1970 = 116444736000000000ull;
const ULONGLONG kTicksPerSecond = 10000000ull;
const LONGLONG kShotWindowSeconds = 300;

float RationalValue(const LONG* pair)
{
    return pair[1] == 0 ? 0.0f : static_cast<float>(pair[0]) / static_cast<float>(pair[1]);
}

// Equal pairs pass; otherwise the reference's value must lie within 0.7 to 1.3 times the
// candidate's, each end excluded by a margin of 1e-13.
bool IsCloseRational(const LONG* candidate, const LONG* reference)
{
    if (candidate[0] == reference[0] && candidate[1] == reference[1])
        return true;
    float c = RationalValue(candidate);
    float r = RationalValue(reference);
    return r - 0.7 * c >= 1e-13 && 1.3 * c - r >= 1e-13;
}

bool SamePair(const LONG* a, const LONG* b)
{
    return a[0] == b[0] && a[1] == b[1];
}

} // namespace

BOOL SGVTimeToSecondsSince1970(const FILETIME* time, DWORD* seconds)
{
    if (!time || !seconds)
        return FALSE;
    ULONGLONG ticks = (static_cast<ULONGLONG>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
    if (ticks < kTicksAt1970)
        return FALSE;
    ULONGLONG whole = (ticks - kTicksAt1970) / kTicksPerSecond;
    if (whole > 0xFFFFFFFFull)
        return FALSE;
    *seconds = static_cast<DWORD>(whole);
    return TRUE;
}

int IsSameShot(const tagPHOTO_EXIF_INFO* candidate, const tagPHOTO_EXIF_INFO* reference)
{
    if (!candidate || !reference)
        return 0;
    // Camera texts name a camera, not a file: letter case does not matter here.
    if (lstrcmpiW(candidate->strMaker, reference->strMaker) != 0 ||
        lstrcmpiW(candidate->strModel, reference->strModel) != 0 ||
        lstrcmpiW(candidate->strSoftware, reference->strSoftware) != 0)
        return 0;
    if (!SamePair(candidate->ExposureBias, reference->ExposureBias) ||
        !SamePair(candidate->FocalLength, reference->FocalLength) ||
        !SamePair(candidate->MaxFNumber, reference->MaxFNumber) ||
        candidate->nISOSpeed != reference->nISOSpeed)
        return 0;
    if (!IsCloseRational(candidate->ExposureTime, reference->ExposureTime))
        return 0;
    if (!IsCloseRational(candidate->FNumber, reference->FNumber))
        return 0;
    return 1;
}

int IsWithinShotWindow(const FILETIME* reference, const FILETIME* other, int* difference)
{
    DWORD referenceSeconds = 0, otherSeconds = 0;
    if (!reference || !other || !SGVTimeToSecondsSince1970(reference, &referenceSeconds) ||
        !SGVTimeToSecondsSince1970(other, &otherSeconds))
        return 0;
    // In 64 bits: a 32-bit difference of times about 2^32 seconds apart would wrap into the
    // window.
    LONGLONG diff = static_cast<LONGLONG>(otherSeconds) - static_cast<LONGLONG>(referenceSeconds);
    if (difference)
        *difference = static_cast<int>(diff > INT_MAX ? INT_MAX : (diff < INT_MIN ? INT_MIN : diff));
    return (diff <= kShotWindowSeconds && diff >= -kShotWindowSeconds) ? 1 : 0;
}
