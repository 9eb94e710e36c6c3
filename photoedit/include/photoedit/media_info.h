// CMediaInfo of the photo-edit plug-in (not the photo browser's class of that name): the
// session's image record. Four slots, each a CImageData under its own lock with a status under
// another, so that the edit threads, the view and the save and share paths swap and read them
// concurrently; a getter hands out a reference, so a picture stays valid while it is used.
#pragma once

#include <atomic>
#include <functional>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "photoedit/image_data.h"
#include "win/types.h"
#include "win/unknown.h"

// A slot's status once its picture is set.
#define MEDIA_SLOT_LOADED 16

// What the session knows of the launched picture: width (word 5), height (word 6) and byte
// size of its bits (word 8); the other words are 0.
struct RetaskaPictureInfo {
    DWORD words[10];
};

class CMediaInfo : public IUnknown, public Galvane3::CGVUnknown {
public:
    explicit CMediaInfo(const RetaskaPictureInfo& info);
    ~CMediaInfo() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // Slot 1, the full decoded photo; null empties it.
    bool GetFullImage(CImageData** out);
    void SetFullImage(CImageData* image);
    // Slot 2, the full-size render result; null empties it.
    bool GetFullResult(CImageData** out);
    void SetFullResult(CImageData* image);
    // Slot 3, the display copy; null is refused (false). A copy given as a maker is made on the
    // first Get, under the slot's lock (every caller gets the one copy, a second waits for it),
    // so that a session that never needs it never holds it.
    bool GetDisplayImage(CImageData** out);
    bool SetDisplayImage(CImageData* image);
    // `size`: the copy's, known before it is made.
    void SetDisplayImageMaker(std::function<CGVAutoPtr<CImageData>()> maker, SIZE size);
    // Whether the display copy is held (made, or set).
    bool HasDisplayImage();
    // The display copy's size, without making it; (0, 0) without one.
    SIZE GetDisplaySize();
    // Slot 4, the preview render result; null empties it, a picture gets the tag.
    bool GetPreviewResult(CImageData** out);
    void SetPreviewResult(CImageData* image, int tag);

    int GetFullImageStatus();
    void SetFullImageStatus(int status);
    int GetFullResultStatus();
    void SetFullResultStatus(int status);
    int GetDisplayImageStatus();
    void SetDisplayImageStatus(int status);
    void SetDisplayImageLoaded() { SetDisplayImageStatus(MEDIA_SLOT_LOADED); }
    int GetPreviewResultStatus();
    void SetPreviewResultStatus(int status);

    // 0 when the display copy is the full photo, else 1, 2 or 3 (1/2, 1/4, 1/8).
    int GetDisplayScaleLevel() const { return m_nDisplayScaleLevel.load(); }
    void SetDisplayScaleLevel(int level) { m_nDisplayScaleLevel.store(level); }
    const RetaskaPictureInfo& GetPictureInfo() const { return m_info; }
    const CZelStringW& GetPath() const { return m_strPath; }
    void SetPath(const wchar_t* path) { m_strPath = path; }

private:
    struct Slot {
        CGVLock lock;
        CGVAutoPtr<CImageData> image;
        CGVLock statusLock;
        int status = 0;
    };
    static bool Get(Slot& slot, CImageData** out);
    static void Set(Slot& slot, CImageData* image);
    static int Status(Slot& slot);
    static void SetStatus(Slot& slot, int status);

    CZelStringW m_strPath;
    RetaskaPictureInfo m_info;
    Slot m_full;
    Slot m_fullResult;
    Slot m_display;
    Slot m_preview;
    CGVLock m_displayMaking;                                // held while the maker runs
    std::function<CGVAutoPtr<CImageData>()> m_displayMaker; // under m_display.lock
    SIZE m_displaySize{0, 0};                               // the maker's, under m_display.lock
    std::atomic<int> m_nDisplayScaleLevel{0};
};
