// CSGVFileBin: the photo bin in the browser's right pane. It keeps its own copies of the
// picked photo records, in the order received, and hands them to a plug-in as a new photo set.
#pragma once

#include "browser/media_set.h"
#include "browser/sgv_component_base.h"

class CSGVFileBin : public CSGVComponentBase {
public:
    using CSGVComponentBase::CSGVComponentBase;
    ~CSGVFileBin() override;

    int Init() override { return 0; }
    void UnInit() override { ReleaseAll(); }

    int GetPhotoCount() const { return static_cast<int>(m_photos.size()); }
    // Empty for an index out of range or an empty entry.
    CZelStringW GetPhotoPath(int index) const;
    // Appends a copy of every non-null record.
    void SetPhotos(const CMediaInfoArray& photos);
    void ReleaseAll();
    // A new set of the bin's photos in bin order, referenced for the caller.
    HRESULT GetMediaSet(IMediaInfoSet** out);
    // The first photo with exactly this path, referenced; E_FAIL when none.
    HRESULT FindPhoto(const wchar_t* path, CMediaInfo** out);
    // Empties the bin; 0.
    HRESULT ClearAll();

private:
    CMediaInfoArray m_photos; // the bin's own copies, each referenced
};
