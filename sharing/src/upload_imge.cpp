// The picture provider of one file of the upload list.
#include "sharing/upload_imge.h"

#include "core/gv_image.h"
#include "sharing/share_payloads.h"

using namespace Galvane3;

// Answers 1 for a DIB, 0 for a file image and 2 when there is no picture or its kind is neither.
// Raw data is judged by HasRaw, other pictures by their own type.
int CUploadImge::GetFormat()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (!m_image)
        return 2;
    int kind = 0;
    if (m_image->IsFromRaw())
        kind = m_image->HasRaw() ? 1 : 0;
    else if (m_image->GetImage())
        kind = m_image->GetImage()->GetType();
    if (kind == GVIMAGE_TYPE_DIB)
        return 1;
    if (kind == GVIMAGE_TYPE_FILE)
        return 0;
    return 2;
}

const void* CUploadImge::GetData()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    return m_image ? m_image->GetBits() : nullptr;
}

int CUploadImge::GetDataSize()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    return m_image ? m_image->GetBitsSize() : 0;
}

// Without a picture, or when its size cannot be read, neither value is written, so callers should
// set them beforehand. Either pointer may be null.
void CUploadImge::GetSize(int* width, int* height)
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    int size[2] = {0, 0};
    if (!m_image || FAILED(m_image->GetDimensions(size)))
        return;
    if (width)
        *width = size[0];
    if (height)
        *height = size[1];
}

void CUploadImge::SetImage(CUploadImageData* image, const wchar_t* path)
{
    CGVAutoPtr<CUploadImageData> old;
    {
        CGVAutoLock_<CGVLock> guard(m_lock);
        // The local pointer takes its own reference, so clearing the member cannot destroy the old
        // picture while the lock is held. Picture and path change under one lock and therefore
        // always match.
        old = m_image.Get();
        m_image = nullptr;
        m_image = image;
        m_path = ShareTextCopy(CZelStringW(path));
    }
    // `old` is released here, outside the lock.
}

CZelStringW CUploadImge::GetPath()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    return ShareTextCopy(m_path);
}
