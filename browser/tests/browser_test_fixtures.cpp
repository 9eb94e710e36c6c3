// Builders for the browser tests.
#include "browser_test_fixtures.h"

namespace browsertest {

FILETIME TimeAt(long long seconds)
{
    // FILETIME counts 100 ns ticks from 1601, so the seconds are scaled by 10,000,000 and the
    // ticks from 1601 to 1970 are added: 1 gives 116444736010000000. A negative time wraps in the
    // unsigned cast and still sums to the right earlier tick.
    unsigned long long ticks = 116444736000000000ull + static_cast<unsigned long long>(seconds) * 10000000ull;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

tagPHOTO_EXIF_INFO Exif()
{
    tagPHOTO_EXIF_INFO exif;
    exif.strMaker = L"Vantrel";
    exif.strModel = L"NX-1";
    exif.strSoftware = L"1.0";
    exif.nISOSpeed = 800;
    exif.ExposureTime[0] = 1;
    exif.ExposureTime[1] = 60;
    exif.FNumber[0] = 28;
    exif.FNumber[1] = 10;
    exif.MaxFNumber[0] = 18;
    exif.MaxFNumber[1] = 10;
    exif.ExposureBias[0] = 0;
    exif.ExposureBias[1] = 1;
    exif.FocalLength[0] = 43;
    exif.FocalLength[1] = 10;
    return exif;
}

tagPHOTO_INFO Info(long long seconds, const tagPHOTO_EXIF_INFO* exif, int width, int height)
{
    tagPHOTO_INFO info;
    // Zero is a valid shooting time, 1970 itself; a negative value leaves the time and its flag
    // unset.
    if (seconds >= 0) {
        info.bHasShootingTime = 1;
        info.ftShootingTime = TimeAt(seconds);
    }
    info.nWidth = width;
    info.nHeight = height;
    // The summary is copied, so the information does not point into the caller's object.
    if (exif)
        info.pExifInfo = new tagPHOTO_EXIF_INFO(*exif);
    return info;
}

CGVAutoPtr<CMediaInfo> Record(const std::wstring& path, ULONGLONG size, long long modifySeconds)
{
    return CGVAutoPtr<CMediaInfo>(new CMediaInfo(path.c_str(), size, TimeAt(modifySeconds)));
}

CGVAutoPtr<CMediaInfo> Parsed(const std::wstring& path, const tagPHOTO_INFO& info)
{
    CGVAutoPtr<CMediaInfo> record = Record(path);
    record->SetPhotoInfo(&info);
    return record;
}

} // namespace browsertest
