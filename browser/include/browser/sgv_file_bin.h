// CSGVFileBin: the photo bin in the browser's right pane. It keeps its own copies of the
// picked photo records, in the order received, shows them in six slots, and from three photos
// on starts the low-light plug-in, which takes them as a new photo set. UI thread only.
#pragma once

#include "browser/media_set.h"
#include "browser/sgv_component_base.h"
#include "browser/sgv_file_bin_app_logic.h"

class CSGVFileBin : public CSGVComponentBase {
public:
    using CSGVComponentBase::CSGVComponentBase;
    ~CSGVFileBin() override;

    int Init() override { return 0; }
    // Tears the view logic down, then releases the photos.
    void UnInit() override;
    // The first showing makes the view logic; its shown flag follows the bin's.
    int SetActive(int shown) override;
    // Enter while shown, with three photos or more and no focused control that takes its own
    // Enter: reports the key and processes; true when it did.
    [[nodiscard]] bool OnKeyMessage(PubLumora::Element* sender, PubLumora::EventArgs* args) override;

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
    // Empties the bin, unselecting each photo in the grid; 0.
    HRESULT ClearAll();
    // Takes the photo out of the bin and out of the selection, and clears its grid mark.
    void RemovePhoto(const wchar_t* path);
    // Reports the start and hands over to the low-light plug-in (which asks for GetMediaSet).
    void ProcessPhotos();

    // Null until the bin is first shown.
    CSGVFileBinAppLogic* GetAppLogic() const { return m_pAppLogic.Get(); }
    // Rebuilds the slots when the view logic exists.
    void RefreshView();

private:
    // The manager's Unselect and the grid's mark, when the browser has a file view.
    void UnselectInView(const wchar_t* path);

    CGVAutoPtr<CSGVFileBinAppLogic> m_pAppLogic;
    CMediaInfoArray m_photos; // the bin's own copies, each referenced
};
