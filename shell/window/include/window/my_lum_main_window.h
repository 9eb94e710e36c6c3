// CMyLumMainWindow: the base of the program's main window. It runs the UI application's own
// loop (closing it ends the program's UI) and offers a snapshot overlay: a picture of a screen
// rectangle shown in an image element of the layout with a mask element over it. Also here:
// the screen-copy routines the overlay uses and the wait-cursor guard.
#pragma once

#include <vector>

#include "window/my_lum_window.h"

class CMyLumMainWindow : public CMyLumWindow {
public:
    CMyLumMainWindow();
    ~CMyLumMainWindow() override;

    // Close without asking: overlay hidden, the loop ended with 0.
    void Close() override;
    void StopAnimation() override;
    // Slots 28 and 29.
    virtual void ShowSnapshotOverlay(const RECT* screenRect, const char* imageName, const char* maskName);
    virtual void HideSnapshotOverlay();

    // The close button and WM_CLOSE: CloseMain when there is a loop to end; without one
    // nothing happens (CanClose is not asked) and the answer is 0.
    int RequestClose() override;
    // The close request of the main window manager (and, through RequestClose, of the close
    // button and WM_CLOSE): 0 without native window or when CanClose refuses; else the loop
    // ends with 0 and the answer is 1.
    int CloseMain();

    PubLumora::Application* GetLoopObject() const { return m_pLoop; }
    void SetLoopObject(PubLumora::Application* loop) { m_pLoop = loop; }
    int GetShowCommand() const { return m_showCommand; }
    void SetShowCommand(int command) { m_showCommand = command; }
    const CZelStringA& GetOverlayImageName() const { return m_overlayImageName; }
    const CZelStringA& GetOverlayMaskName() const { return m_overlayMaskName; }
    // The picture file the overlay shows; empty when none.
    const CZelStringW& GetOverlayFile() const { return m_overlayFile; }

protected:
    PubLumora::Application* GetKeyTarget() const override { return m_pLoop ? m_pLoop : m_pApplication; }
    void DeleteOverlayFile();

    PubLumora::Application* m_pLoop = nullptr; // not held: the owner created it
    int m_showCommand = SW_MAXIMIZE;
    CZelStringA m_overlayImageName;
    CZelStringA m_overlayMaskName;
    CZelStringW m_overlayFile;
};

// Copies the screen rectangle (L, T, R, B) into a new bitmap file of the private temporary
// folder; 1 with its path (260 characters) when written.
int CaptureScreenRect(const RECT* rect, wchar_t* path);
// A bottom-up 32-bit picture as a bitmap file; 1 when written, 0 when the file cannot be
// created. Pixels are 0xAARRGGBB, top row first.
int SaveBitmapToTempFile(wchar_t* path, int width, int height, const uint32_t* pixels);
// The number the next screen-copy file gets (process-wide, from 0).
int PeekScreenCopyCounter();

// Shows the system wait cursor for its lifetime and puts the previous cursor back.
class CWaitCursorGuard {
public:
    CWaitCursorGuard();
    ~CWaitCursorGuard();
    CWaitCursorGuard(const CWaitCursorGuard&) = delete;
    CWaitCursorGuard& operator=(const CWaitCursorGuard&) = delete;

private:
    HCURSOR m_previous;
    HCURSOR m_wait;
};

// Where screen pixels come from: the default draws the UI application's shown windows through
// the UI layer's renderer over a black desktop; tests and a display presenter may install
// their own. Answers false when nothing can be read. `pixels` receives width x height
// 0xAARRGGBB values, top row first.
typedef bool (*NrScreenGrabber)(const RECT& rect, std::vector<uint32_t>* pixels);
// Null puts the default back.
void NrSetScreenGrabber(NrScreenGrabber grabber);
