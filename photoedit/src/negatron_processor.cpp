// The render processor over negatron: the calls of one pass in the order the library expects,
// the write-back of a measured white balance, and the 24-bit DIB that wraps the output.
#include "photoedit/negatron_processor.h"

#include <string.h>

#include <cmath>
#include <new>

#include "core/gv_image.h"
#include "photoedit/edit_operation.h"
#include "photoedit/image_data.h"

namespace {

// Renders an edit through the negatron library, reached by a table of function pointers that is
// filled by position and so must follow the field order of NegatronApi. Start comes before the
// first pass and Finish after the last. Process checks the source DIB, sets it on the one image
// handle, feeds in the colour, tone and geometry values of the operation's block, converts, and
// copies the rows into a DIB that a new picture object owns. GetPassGeometry decides whether
// rotation and crop apply. A measured white balance is written back into the operation.
const NegatronApi kNegatron = {
    ispStartSDK,
    ispFinishSDK,
    ispSetParamGlobalSetting,
    ispSetParamIsFilllight,
    ispDisposeRawImage,
    ispSetBGR24ImageColorSpace,
    ispSetParamDefault,
    ispSetParamCurrentIndex,
    ispSetParamBackGroundColor,
    ispSetParamWorkColorSpace,
    ispSetParamOutputColorSpace,
    ispSetAbortFunctionForParam,
    ispSetParamBrightness,
    ispSetParamContrast,
    ispSetParamSaturation,
    ispRegionWhiteBalance,
    ispSetParamTemperatureTint,
    ispGetParamTemperatureTint,
    ispSetParamHighlightsShadows,
    ispSetParamRotation,
    ispGetInnerRectByParam,
    ispSetRectRegion,
    ispConvertImageByParam,
};

// Also the offset of the pixels from the start of a DIB, both when reading the source and when
// building the output.
const size_t kHeaderSize = sizeof(BITMAPINFOHEADER);

long long DibStride(long long width)
{
    // Rows are padded to four bytes: a width of 3 is 72 bits, which rounds up to 12 bytes.
    return ((width * 24 + 31) / 32) * 4;
}

// The angle moved by whole turns into [-180, 180), in single precision.
float WrapToHalfTurn(float value)
{
    if (!std::isfinite(value))
        return 0.0f;
    // Large values are reduced first, because the loops below step by one turn at a time and a big
    // enough float no longer changes when 360 is taken from it.
    if (std::fabs(value) > 1.0e6f)
        value = std::fmod(value, 360.0f);
    while (value < -180.0f)
        value += 360.0f;
    // The upper end is excluded: 180 becomes -180, and 270 becomes -90.
    while (value >= 180.0f)
        value -= 360.0f;
    return value;
}

// The source must be what the library reads: a 40-byte header, 24 bits, positive sizes and
// every row present. Anything else would have the library read past the buffer.
bool IsUsableSource(const BYTE* bits, int size, BITMAPINFOHEADER* header)
{
    if (!bits || size < static_cast<int>(kHeaderSize))
        return false;
    memcpy(header, bits, kHeaderSize);
    if (header->biSize != kHeaderSize || header->biBitCount != 24 || header->biWidth <= 0 ||
        header->biHeight <= 0)
        return false;
    // The sum is done in 64 bits so that large sides cannot overflow it and pass as a small size.
    const long long needed =
        static_cast<long long>(kHeaderSize) + DibStride(header->biWidth) * header->biHeight;
    return static_cast<long long>(size) >= needed;
}

// Holds a reference for the length of a pass.
template <class T> struct PassRef {
    explicit PassRef(T* p) : object(p) { object->AddRef(); }
    ~PassRef() { object->Release(); }
    // A copy would release the object a second time without having added a reference.
    PassRef(const PassRef&) = delete;
    PassRef& operator=(const PassRef&) = delete;
    T* object;
};

} // namespace

const NegatronApi& GetNegatronApi()
{
    return kNegatron;
}

// The kinds are bits, and a rectangle is tested only when its bit is set. Both sides must be
// strictly smaller than the reference: a crop 4000 wide out of 4000 is refused even if its height
// is reduced.
bool CropRectIsUsable(const RawEditParamBlock& b, int kinds)
{
    auto usable = [](LONG left, LONG top, LONG right, LONG bottom, LONG refWidth, LONG refHeight) {
        return left < right && top < bottom && right - left < refWidth && bottom - top < refHeight;
    };
    if ((kinds & EDIT_KIND_PREVIEW) && !usable(b.nPreviewCropLeft, b.nPreviewCropTop, b.nPreviewCropRight,
                                               b.nPreviewCropBottom, b.nPreviewRefWidth, b.nPreviewRefHeight))
        return false;
    if ((kinds & EDIT_KIND_FULL) && !usable(b.nFullCropLeft, b.nFullCropTop, b.nFullCropRight,
                                            b.nFullCropBottom, b.nFullRefWidth, b.nFullRefHeight))
        return false;
    return true;
}

// Returns false when the pass should run without rotation or crop. The force flag skips the
// rectangle test, and either output may be null. Kind 1 takes the preview rectangle, other kinds
// the full one.
bool GetPassGeometry(const RawEditParamBlock& block, int kind, float* angle, RECT* crop)
{
    if (block.nGeometryOn == 0 || !(block.nForceGeometry != 0 || CropRectIsUsable(block, kind)))
        return false;
    if (angle)
        *angle = WrapToHalfTurn(static_cast<float>(block.nAngleDegrees + block.fAngleFraction));
    if (crop)
        *crop = kind == 1 ? RECT{block.nPreviewCropLeft, block.nPreviewCropTop, block.nPreviewCropRight,
                                 block.nPreviewCropBottom}
                          : RECT{block.nFullCropLeft, block.nFullCropTop, block.nFullCropRight,
                                 block.nFullCropBottom};
    return true;
}

CNegatronProcessor::CNegatronProcessor(const NegatronApi* api, std::atomic<LONG>* ownerClosed)
    : CEditProcessorBase(ownerClosed), m_api(api ? api : &kNegatron), m_allocate(GVSharedBlockAllocate)
{
    // Process disposes the handle before it sets a picture on it, so the first pass needs it
    // zeroed.
    memset(&m_image, 0, sizeof(m_image));
}

bool CNegatronProcessor::Start()
{
    const int started = m_api->StartSDK();
    const unsigned char settings[3] = {1, 1, 0};
    m_api->SetParamGlobalSetting(settings);
    m_api->SetParamIsFilllight(1);
    // The settings are made whatever StartSDK answered; its zero alone decides the result.
    return started == 0;
}

void CNegatronProcessor::Finish()
{
    // The image goes before the library that made it is finished.
    m_api->DisposeRawImage(&m_image);
    m_api->FinishSDK();
}

bool CNegatronProcessor::Dispose()
{
    return m_api->DisposeRawImage(&m_image) == 0;
}

// Renders one pass and gives the caller a referenced result. The flag behind changed is written
// only when the basic group is on, so the caller must initialise it; 1 means the white balance in
// the operation's block was replaced. The output pointer is stored on full success alone.
HRESULT CNegatronProcessor::Process(CImageData* source, CEditOperation* operation, CImageData** out, int kind,
                                    int* changed, int)
{
    if (!source || !operation || !out || !operation->GetParam())
        return E_FAIL;
    PassRef<CImageData> sourceRef(source);
    PassRef<CEditOperation> operationRef(operation);
    // A reference, not a copy: the white balance written below lands in the operation itself.
    RawEditParamBlock& block = operation->GetParam()->Block();

    const BYTE* dib = source->GetBits();
    BITMAPINFOHEADER header{};
    if (!IsUsableSource(dib, source->GetBitsSize(), &header))
        return E_FAIL;

    void* handle = &m_image;
    const NegatronApi& api = *m_api;
    // A pass that failed in conversion returns with its picture still on the handle, so each pass
    // clears it first.
    api.DisposeRawImage(handle);
    api.SetBGR24ImageColorSpace(handle, dib + kHeaderSize, header.biWidth, header.biHeight, 0, 0);
    api.SetParamDefault(handle);
    api.SetParamCurrentIndex(handle, 0);
    api.SetParamBackGroundColor(228, 228, 228);
    api.SetParamWorkColorSpace(handle, 0);
    api.SetParamOutputColorSpace(handle, 0);
    // The pointer travels untyped, so it is turned into the base class first; the base may lie at
    // another address than this object.
    api.SetAbortFunctionForParam(handle, EditProcessorAbortTrampoline,
                                 static_cast<CEditProcessorBase*>(this));

    if (block.nBasicOn != 0) {
        api.SetParamBrightness(handle, block.nBrightness, 0);
        api.SetParamContrast(handle, block.nContrast, 0);
        api.SetParamSaturation(handle, block.nSaturation);
        if (changed)
            *changed = 0;
        if (block.nPickPoint != 0) {
            // The 5 x 5 square around the picked point; the request stays set for the edit
            // manager to clear. The point is the full picture's pixel: a reduced copy (crop mode
            // renders the display copy alone) measures the same spot at its own scale.
            const int tag = source->GetTag() > 1 ? source->GetTag() : 1;
            // With tag 4 the point (1001, 602) becomes (250, 150), and the square runs from 248 to
            // 252 and from 148 to 152. A tag below 1 counts as 1, which also avoids a division by
            // zero.
            const int x = block.nPointX / tag, y = block.nPointY / tag;
            api.RegionWhiteBalance(handle, x - 2, x + 2, y - 2, y + 2);
            api.GetParamTemperatureTint(handle, 8, &block.nTemperature, &block.nTint);
            block.nWBMode = 8;
            if (changed)
                *changed = 1;
        } else {
            const int temperature = block.nTemperature < 0 ? -block.nTemperature : block.nTemperature;
            api.SetParamTemperatureTint(handle, block.nWBMode, temperature, block.nTint);
            int t = 0, n = 0;
            api.GetParamTemperatureTint(handle, block.nWBMode, &t, &n);
            // The values are read back to see whether the library took them as given. Temperature
            // is compared by magnitude: a stored -5000 is sent as 5000 and stays -5000 if 5000
            // comes back, while 5200 would replace it.
            if ((t < 0 ? -t : t) != temperature || n != block.nTint) {
                block.nTemperature = t;
                block.nTint = n;
                block.nWBMode = 8;
                if (changed)
                    *changed = 1;
            }
        }
    }

    if (block.nToneOn != 0) {
        // The order is fixed by position: the four tone values first, then three constants.
        const int values[7] = {block.nHighlights, block.nLight, block.nDarks, block.nShadows, 25, 50, 75};
        api.SetParamHighlightsShadows(handle, values);
    }

    int left = 0, right = 0, top = 0, bottom = 0;
    float angle = 0.0f;
    RECT crop{0, 0, 0, 0};
    if (GetPassGeometry(block, kind, &angle, &crop)) {
        api.SetParamRotation(handle, angle);
        left = crop.left;
        top = crop.top;
        right = crop.right;
        bottom = crop.bottom;
    } else {
        // Without usable geometry, the library derives the rectangle from the source size at angle
        // zero.
        const IspGeometryParam geometry{header.biWidth, header.biHeight, {0, 0, 0}, 0.0f};
        api.GetInnerRectByParam(&geometry, &left, &right, &top, &bottom);
    }

    int width = right - left, height = bottom - top;
    // The library takes left, right, top, bottom, which is not the order of a RECT. Width and
    // height go by address here and in the conversion, so the later code uses what comes back.
    api.SetRectRegion(handle, left, right, top, bottom, &width, &height);

    unsigned char* bits = nullptr;
    int stride = 0;
    if (api.ConvertImageByParam(handle, 0, &bits, &width, &height, &stride) != 0 || !bits || width <= 0 ||
        height <= 0 || stride < DibStride(width))
        return E_FAIL;

    // Widened before multiplying, so a large picture does not overflow an int.
    const size_t pixelBytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    BYTE* buffer = m_allocate(pixelBytes + kHeaderSize);
    if (!buffer) {
        Dispose();
        return GV_S_EDIT_OUT_OF_MEMORY;
    }
    BITMAPINFOHEADER outHeader{};
    outHeader.biSize = kHeaderSize;
    outHeader.biWidth = width;
    outHeader.biHeight = height;
    outHeader.biPlanes = 1;
    outHeader.biBitCount = 24;
    outHeader.biCompression = 0;
    outHeader.biSizeImage = static_cast<DWORD>(height * DibStride(width));
    memcpy(buffer, &outHeader, kHeaderSize);
    memcpy(buffer + kHeaderSize, bits, pixelBytes);
    // The rows came from a conversion on this handle, so it is disposed only after they are
    // copied.
    Dispose();

    // The picture object takes the buffer; from here on it frees it.
    CGVImageBufferHolder picture;
    picture->width = width;
    picture->height = height;
    picture->dataSize = static_cast<DWORD>(pixelBytes + kHeaderSize);
    GVSharedBlockReset(picture->pixels, buffer);
    CGVImage* image = new (std::nothrow) CGVImage;
    if (!image)
        return GV_S_EDIT_OUT_OF_MEMORY;
    CGVAutoPtr<CGVImage> imageRef(image);
    if (FAILED(image->SetData(GVIMAGE_TYPE_DIB, *picture)))
        return E_FAIL;
    CImageData* result = new (std::nothrow) CImageData;
    if (!result)
        return GV_S_EDIT_OUT_OF_MEMORY;
    CGVAutoPtr<CImageData> resultRef(result);
    // The result keeps the source's tag, the scale by which a picked point is divided.
    const int tag = source->GetTag();
    if (FAILED(result->SetImage(static_cast<Galvane3::IGVImage2*>(image), &tag)))
        return E_FAIL;
    *out = result;
    // This reference is the caller's; resultRef gives up its own on return.
    result->AddRef();
    return S_OK;
}
