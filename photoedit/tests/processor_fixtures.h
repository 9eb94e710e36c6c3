// Pictures and parameter blocks for the render processor's tests.
#pragma once

#include <string.h>

#include <vector>

#include "core/gv_image.h"
#include "photoedit/edit_operation.h"
#include "photoedit/image_data.h"
#include "photoedit/raw_edit_param.h"

// A packed bottom-up 24-bit DIB of width x height with a colour ramp.
inline std::vector<BYTE> MakeDib(int width, int height)
{
    const int stride = ((width * 24 + 31) / 32) * 4;
    std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(stride) * height, 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = static_cast<DWORD>(stride * height);
    memcpy(dib.data(), &h, sizeof(h));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* p = dib.data() + 40 + static_cast<size_t>(y) * stride + x * 3;
            p[0] = static_cast<BYTE>(40 + (x * 150) / width);
            p[1] = static_cast<BYTE>(60 + (y * 120) / height);
            p[2] = static_cast<BYTE>(90 + ((x + y) * 100) / (width + height));
        }
    return dib;
}

// A holder of the source picture with the given tag.
inline CGVAutoPtr<CImageData> MakeSource(const std::vector<BYTE>& dib, int tag = 1)
{
    BITMAPINFOHEADER h{};
    if (dib.size() >= sizeof(h))
        memcpy(&h, dib.data(), sizeof(h));
    CGVAutoPtr<CImageData> data(new CImageData);
    data->SetRawData(dib.data(), static_cast<int>(dib.size()), &tag, h.biWidth, h.biHeight);
    return data;
}

// Every group off: the plainest pass.
inline RawEditParamBlock PlainBlock()
{
    RawEditParamBlock b;
    memset(&b, 0, sizeof(b));
    b.nWBMode = 8;
    return b;
}

inline CGVAutoPtr<CEditOperation> MakeOperation(const RawEditParamBlock& block)
{
    CGVAutoPtr<CEditOperation> op(new CEditOperation);
    CGVAutoPtr<CRawEditParam> param(new CRawEditParam(&block));
    op->SetParam(param);
    return op;
}
