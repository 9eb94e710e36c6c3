// Small builders for the metadata cache's tests: a type-2 thumbnail with or without mask, a
// row record, and what the sqlite3 command-line tool says about a cache file.
#pragma once

#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/db_file_op.h"
#include "core/gv_image.h"

namespace dbtest {

// A 160 x 120 type-2 picture whose bytes are `bytes`; a mask of `maskBytes` bytes when not 0.
inline CGVAutoPtr<Galvane3::IGVImage2> Thumb(const std::string& bytes, DWORD maskBytes = 0, LONG width = 160,
                                             LONG height = 120)
{
    CGVImageBufferHolder buffer;
    buffer->width = width;
    buffer->height = height;
    buffer->dataSize = static_cast<DWORD>(bytes.size());
    BYTE* data = GVSharedBlockAllocate(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data);
    GVSharedBlockReset(buffer->pixels, data);
    if (maskBytes) {
        buffer->maskSize = maskBytes;
        BYTE* mask = GVSharedBlockAllocate(maskBytes);
        for (DWORD i = 0; i < maskBytes; ++i)
            mask[i] = static_cast<BYTE>(i * 7);
        GVSharedBlockReset(buffer->mask, mask);
    }
    CGVAutoPtr<CGVImage> image(new CGVImage());
    EXPECT_EQ(image->SetData(GVIMAGE_TYPE_FILE, *buffer), S_OK);
    return CGVAutoPtr<Galvane3::IGVImage2>(static_cast<Galvane3::IGVImage2*>(image.Get()));
}

inline FILETIME Time(ULONGLONG value)
{
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    t.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return t;
}

// A row of a photo with EXIF summary and a thumbnail whose bytes name the path.
inline tagDB_FILE_INFO Row(const std::wstring& path, DWORD maskBytes = 0)
{
    tagDB_FILE_INFO row;
    row.strFilePath = path.c_str();
    row.ftModifyTime = Time(0x01D9ABCD12345678ull);
    row.ullFileSize = 0x123456789ull;
    row.nFrameWidth = 4000;
    row.nFrameHeight = 3000;
    row.bExistShootingTime = 1;
    row.ftShootingTime = Time(0x01D9000087654321ull);
    row.bExistExifInfo = 1;
    row.strCameraMaker = L"Maker";
    row.strCameraModel = L"Model X";
    row.strSoftware = L"Firmware 1.0";
    row.nISOSpeed = 3200;
    row.nExposureTimeMul = 1;
    row.nExposureTimeDiv = 60;
    row.nFNumberMul = 28;
    row.nFNumberDiv = 10;
    row.nMaxFNumberMul = 18;
    row.nMaxFNumberDiv = 10;
    row.nExposureBiasMul = -2;
    row.nExposureBiasDiv = 3;
    row.nFocalLengthMul = 43;
    row.nFocalLengthDiv = 10;
    std::string bytes = "JPEG of ";
    for (wchar_t c : path)
        bytes += static_cast<char>(c);
    row.pThumbnail = Thumb(bytes, maskBytes);
    return row;
}

// What the sqlite3 command-line tool prints for `sql` on the file; an independent reader.
inline std::string Sqlite3(const std::filesystem::path& path, const std::string& sql)
{
    std::string command = "sqlite3 -readonly '" + path.string() + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace dbtest
