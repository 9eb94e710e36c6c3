// The main-window base: closing ends the application's loop; the snapshot overlay and the
// screen copies it shows; the wait-cursor guard.
#include "window/my_lum_main_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "lumora/controls.h"
#include "lumora/render.h"
#include "win/desktop.h"
#include "win/files.h"
#include "win/shell_folders.h"
#include "win/wformat.h"
#include "window/wind_animation.h"

using PubLumora::Element;

namespace {

// Numbers the screen copies. Each one takes its number with fetch_add, so copies made at the same
// time on different threads get different file names.
std::atomic<int> g_screenCopyCounter{0};
// The screen as this process knows it: its shown windows, drawn by the UI layer's renderer
// over a black desktop, later windows over earlier ones.
bool GrabApplicationWindows(const RECT& rect, std::vector<uint32_t>* pixels)
{
    PubLumora::Application* app = PubLumora::Application::GetCurrent();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (!app || width <= 0 || height <= 0)
        return false;
    // Starts as opaque black, which remains wherever no window is drawn.
    pixels->assign(static_cast<size_t>(width) * height, 0xFF000000u);
    for (PubLumora::Window* window : app->GetWindows()) {
        HWND hwnd = window->GetHandle();
        if (!hwnd || !IsWindowVisible(hwnd))
            continue;
        PubLumora::LumBitmap picture;
        std::string error;
        // A window that cannot be rendered is left out, and the grab still succeeds with the
        // others.
        if (!LumRenderWindow(window, &picture, &error))
            continue;
        RECT at{};
        GetWindowRect(hwnd, &at);
        for (int y = 0; y < picture.height; ++y) {
            // Moves a picture row from window to screen to target coordinates. With the window at
            // (100, 50) and the rectangle starting at (80, 40), picture pixel (0, 0) lands at (20,
            // 10). Whatever falls outside the target is skipped, so a window may overlap it
            // partly.
            const int sy = at.top + y - rect.top;
            if (sy < 0 || sy >= height)
                continue;
            for (int x = 0; x < picture.width; ++x) {
                const int sx = at.left + x - rect.left;
                if (sx >= 0 && sx < width)
                    (*pixels)[static_cast<size_t>(sy) * width + sx] =
                        picture.pixels[static_cast<size_t>(y) * picture.width + x];
            }
        }
    }
    return true;
}

// Never holds null: NrSetScreenGrabber puts the built-in grabber back when it is given null.
std::atomic<NrScreenGrabber> g_grabber{&GrabApplicationWindows};

// Screen copies not yet deleted; whatever is left goes when the process ends.
struct CScreenCopyFiles {
    // Guards paths, since copies may be added and removed on different threads.
    std::mutex lock;
    std::set<std::wstring> paths;
    ~CScreenCopyFiles()
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::wstring& p : paths)
            DeleteFileW(p.c_str());
    }
    void Add(const std::wstring& p)
    {
        std::lock_guard<std::mutex> guard(lock);
        paths.insert(p);
    }
    void Remove(const std::wstring& p)
    {
        std::lock_guard<std::mutex> guard(lock);
        paths.erase(p);
    }
};
CScreenCopyFiles& ScreenCopyFiles()
{
    // Created on first use; its destructor, which deletes the remaining files, runs at normal
    // process exit.
    static CScreenCopyFiles files;
    return files;
}

// Writes the low byte first whatever the machine's own byte order: 0x4D42 goes out as 0x42, 0x4D,
// the letters BM that open a bitmap file.
void PutLe16(std::string* out, uint16_t v)
{
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8));
}
void PutLe32(std::string* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

void NrSetScreenGrabber(NrScreenGrabber grabber)
{
    g_grabber.store(grabber ? grabber : &GrabApplicationWindows);
}

int PeekScreenCopyCounter()
{
    return g_screenCopyCounter.load();
}

// Writes the pixels as a 32-bit BMP in the temp folder and answers its name. The path buffer must
// hold MAX_PATH characters; it is filled only on success. The pixels are expected top row first,
// width times height of them.
int SaveBitmapToTempFile(wchar_t* path, int width, int height, const uint32_t* pixels)
{
    if (!path || width <= 0 || height <= 0 || !pixels)
        return 0;
    wchar_t folder[MAX_PATH] = {};
    // GetTempPathW answers 0 on failure and the needed size when the buffer is too small, hence
    // both tests.
    DWORD length = GetTempPathW(MAX_PATH, folder);
    if (!length || length >= MAX_PATH)
        return 0;
    const int counter = g_screenCopyCounter.fetch_add(1);
    wchar_t name[MAX_PATH] = {};
    if (_snwprintf(name, MAX_PATH, L"%s%s_%d.bmp", folder, L"VtrDTrekkaScreenCopyBmpFile", counter) < 0)
        return 0;
    // The display is 32 bits deep here: no palette, pixel data right after the headers.
    const uint32_t bitCount = 32;
    // Rows are rounded up to whole 4-byte units, which at 32 bits adds nothing. For 3 by 2 pixels:
    // (96 + 31) / 32 = 3, times 4 is 12 bytes a row, times 2 is 24, so the file has 54 + 24 = 78
    // bytes.
    const uint32_t imageSize = ((bitCount * width + 31) / 32) * 4 * height;
    // 14 bytes of file header and 40 of info header; the fields written below must add up to this.
    const uint32_t offset = 54;
    std::string bytes;
    bytes.reserve(offset + imageSize);
    PutLe16(&bytes, 0x4D42);
    PutLe32(&bytes, offset + imageSize);
    PutLe16(&bytes, 0);
    PutLe16(&bytes, 0);
    PutLe32(&bytes, offset);
    PutLe32(&bytes, 40);
    PutLe32(&bytes, static_cast<uint32_t>(width));
    PutLe32(&bytes, static_cast<uint32_t>(height));
    PutLe16(&bytes, 1);
    PutLe16(&bytes, static_cast<uint16_t>(bitCount));
    PutLe32(&bytes, 0); // BI_RGB
    PutLe32(&bytes, imageSize);
    for (int i = 0; i < 4; ++i)
        PutLe32(&bytes, 0);
    // A positive height in the header means the bottom row is stored first, so the rows are
    // written backwards. The alpha byte is forced to opaque.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            PutLe32(&bytes, pixels[static_cast<size_t>(y) * width + x] | 0xFF000000u);
    // Created exclusively in the private folder: an existing file of the name (left by an
    // earlier run) is deleted first, and a link planted there is never followed.
    DeleteFileW(name);
    const std::string native = NrNativePath(name);
    int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    size_t written = 0;
    // write may take only part of the data, so it goes on from where it stopped. An error ends the
    // loop, and the size check below then deletes the incomplete file.
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    close(fd);
    if (written != bytes.size()) {
        DeleteFileW(name);
        return 0;
    }
    // Listed only once complete; from here on the file is deleted at process exit unless
    // DeleteOverlayFile does it sooner.
    ScreenCopyFiles().Add(name);
    wcsncpy(path, name, MAX_PATH - 1);
    path[MAX_PATH - 1] = 0;
    return 1;
}

int CaptureScreenRect(const RECT* rect, wchar_t* path)
{
    if (!rect || !path)
        return 0;
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    NrScreenGrabber grabber = g_grabber.load();
    std::vector<uint32_t> pixels;
    // The pixel count is checked because the grabber can be replaced, and SaveBitmapToTempFile
    // reads width times height pixels without knowing how many there are.
    if (width <= 0 || height <= 0 || !grabber || !grabber(*rect, &pixels) ||
        pixels.size() != static_cast<size_t>(width) * height)
        return 0;
    return SaveBitmapToTempFile(path, width, height, pixels.data());
}

CMyLumMainWindow::CMyLumMainWindow()
{
    m_kind = KIND_MAIN;
}

CMyLumMainWindow::~CMyLumMainWindow()
{
    DeleteOverlayFile();
}

// Deletes the current copy and takes it off the exit list. The name is emptied last, as both steps
// need it; with no copy held the call does nothing.
void CMyLumMainWindow::DeleteOverlayFile()
{
    if (m_overlayFile.IsEmpty())
        return;
    DeleteFileW(m_overlayFile);
    ScreenCopyFiles().Remove(m_overlayFile.GetString());
    m_overlayFile.Empty();
}

// Ends the loop with 0 if CanClose agrees; the window itself is not destroyed here.
int CMyLumMainWindow::CloseMain()
{
    if (!m_pWindow || !CanClose())
        return 0;
    if (m_pLoop)
        m_pLoop->Quit(0);
    return 1;
}

int CMyLumMainWindow::RequestClose()
{
    // Without a loop there is nothing to end: asking CanClose (the manager's close query, which
    // may ask the hosted plug-in and the user) would only lead to a window that stays.
    return m_pLoop ? CloseMain() : 0;
}

void CMyLumMainWindow::Close()
{
    // Comes before the base Close because the overlay's elements can be reached only while window
    // and root exist.
    HideSnapshotOverlay();
    CMyLumWindow::Close();
    if (m_pLoop)
        m_pLoop->Quit(0);
}

void CMyLumMainWindow::StopAnimation()
{
    HideSnapshotOverlay();
    CMyLumWindow::StopAnimation();
}

// Covers the window with a picture of the screen area, or of its own client area when screenRect
// is null, and shows the mask element if one is named. Only the names of elements really shown are
// recorded, and HideSnapshotOverlay works from those.
void CMyLumMainWindow::ShowSnapshotOverlay(const RECT* screenRect, const char* imageName,
                                           const char* maskName)
{
    m_overlayImageName.Empty();
    m_overlayMaskName.Empty();
    if (imageName && *imageName) {
        Element* e = FindElement(imageName);
        if (e && e->GetType() == PubLumora::LUM_KIND_IMAGE) {
            RECT rect{};
            bool haveRect = true;
            if (screenRect) {
                rect = *screenRect;
            } else if (HWND hwnd = LiveHandle()) {
                // The client rectangle is in client coordinates: map it to the screen.
                GetClientRect(hwnd, &rect);
                // Both corners are mapped, so the size is kept: an 800 by 600 client area at
                // screen position (100, 50) becomes (100, 50) to (900, 650).
                POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
                ClientToScreen(hwnd, &corners[0]);
                ClientToScreen(hwnd, &corners[1]);
                rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
            } else {
                haveRect = false;
            }
            wchar_t path[MAX_PATH] = {};
            // The copy is taken before the image element is made visible, so the overlay is not in
            // its own picture. The previous file goes only after the new capture has succeeded.
            if (haveRect && CaptureScreenRect(&rect, path)) {
                DeleteOverlayFile();
                m_overlayFile = path;
                m_overlayImageName = imageName;
                e->SetVisibility(PubLumora::LUM_VISIBLE);
                static_cast<PubLumora::Image*>(e)->SetSource(path);
            }
        }
        if (e)
            e->Release();
    }
    // The mask does not depend on the image: it is shown even when the capture failed.
    if (maskName && *maskName) {
        if (Element* e = FindElement(maskName)) {
            m_overlayMaskName = maskName;
            e->SetVisibility(PubLumora::LUM_VISIBLE);
            e->Release();
        }
    }
}

// Collapses what ShowSnapshotOverlay made visible. Names and file are cleared even when the
// elements can no longer be reached, so the copy does not outlive the overlay.
void CMyLumMainWindow::HideSnapshotOverlay()
{
    if (m_pLoop && m_pWindow && m_pRoot) {
        for (const CZelStringA* name : {&m_overlayImageName, &m_overlayMaskName})
            if (Element* e = FindElement(*name)) {
                e->SetVisibility(PubLumora::LUM_COLLAPSED);
                e->Release();
            }
    }
    m_overlayImageName.Empty();
    m_overlayMaskName.Empty();
    DeleteOverlayFile();
}

CWaitCursorGuard::CWaitCursorGuard()
{
    m_wait = LoadCursorW(nullptr, IDC_WAIT);
    // SetCursor answers the cursor it replaces, which the destructor puts back; nested guards
    // therefore unwind in the right order.
    m_previous = SetCursor(m_wait);
}

CWaitCursorGuard::~CWaitCursorGuard()
{
    SetCursor(m_previous);
}
