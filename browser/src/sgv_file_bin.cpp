// The photo bin's photos and the set it hands to a plug-in.
#include "browser/sgv_file_bin.h"

#include "browser/same_path.h"

CSGVFileBin::~CSGVFileBin()
{
    ReleaseAll();
}

CZelStringW CSGVFileBin::GetPhotoPath(int index) const
{
    if (index < 0 || index >= GetPhotoCount() || !m_photos[index])
        return CZelStringW();
    return m_photos[index]->GetPath();
}

void CSGVFileBin::SetPhotos(const CMediaInfoArray& photos)
{
    for (CMediaInfo* photo : photos) {
        if (!photo)
            continue;
        // The bin's own copy keeps its information and thumbnail when the folder changes.
        CMediaInfo* copy = new CMediaInfo(*photo);
        copy->AddRef();
        m_photos.push_back(copy);
    }
}

void CSGVFileBin::ReleaseAll()
{
    ReleaseMediaInfoArray(m_photos);
}

HRESULT CSGVFileBin::GetMediaSet(IMediaInfoSet** out)
{
    if (!out)
        return E_FAIL;
    CMediaSetBase* set = new CMediaSetBase();
    set->AddRef();
    for (CMediaInfo* photo : m_photos)
        set->Add(photo);
    *out = set;
    return S_OK;
}

HRESULT CSGVFileBin::FindPhoto(const wchar_t* path, CMediaInfo** out)
{
    if (!path || !out)
        return E_FAIL;
    for (CMediaInfo* photo : m_photos) {
        if (photo && SGVIsSamePath(photo->GetPath(), path)) {
            photo->AddRef();
            *out = photo;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CSGVFileBin::ClearAll()
{
    ReleaseAll();
    return S_OK;
}
