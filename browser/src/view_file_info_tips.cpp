// The photo tip: its timer, its texts and where it goes.
#include "browser/view_file_info_tips.h"

#include "browser/media_set_mgr.h"
#include "browser/sgv_file_view.h"
#include "browser/view_temp_grid_item.h"
#include "core/gv_exif_picker.h"
#include "core/gv_path.h"
#include "lumora/events.h"
#include "win/date_format.h"
#include "win/desktop.h"
#include "win/wformat.h"
#include "win/window.h"

namespace {

// The routed cases of the panel's 0x20011 that mean its rendered size changed.
constexpr UINT kPanelResized[] = {0x22067u, LUM_ROUTED_SIZE_CHANGED};

// Capacity, in wide characters, of the one text buffer that FillTip reuses for its formatted
// lines.
constexpr int kTextChars = 260;

} // namespace

// Keeps the start and the end of a long text, so a file name still shows its extension. The result
// is exactly most characters long when the text is cut.
std::wstring ShortenMiddle(const std::wstring& text, int most)
{
    // Below 3 there is no room for the dots, and most - 3 would turn negative and become a huge
    // length in the casts below.
    if (most < 3 || static_cast<int>(text.size()) <= most)
        return text;
    // With most = 40 there are 37 characters to share: head gets 18, tail gets 19, and the three
    // dots bring the total back to 40.
    const size_t head = static_cast<size_t>((most - 3) / 2);
    const size_t tail = static_cast<size_t>((most - 3) - (most - 3) / 2);
    return text.substr(0, head) + L"..." + text.substr(text.size() - tail);
}

// Stores only the two links. The panel and canvas stay null until Init, and ShowPanel, FillTip and
// PlaceTip do nothing without the panel.
CViewFileInfoTips::CViewFileInfoTips(CViewGridMgr* manager, CSGVFileView* view)
    : m_pView(view), m_pManager(manager)
{
}

CViewFileInfoTips::~CViewFileInfoTips() = default;

void CViewFileInfoTips::Init(PubLumora::Element* root)
{
    if (!root)
        return;
    root->FindName("Canvas_PicTips", &m_pCanvas);
    // The canvas must not take the pointer from the photo beneath it, because the item would then
    // count as left and hide the tip.
    if (m_pCanvas)
        m_pCanvas->SetHitTestVisible(FALSE);
    root->FindName("Pan_PicTips", &m_pPanel);
    if (m_pPanel)
        m_pPanel->SetVisibility(PubLumora::LUM_HIDDEN);
    SetRootElement(root);
    // Comes after the panel lookup, since the handler is bound to m_pPanel and is skipped when
    // that is null.
    RegisterEventHandlers();
}

void CViewFileInfoTips::UnInit()
{
    // Holds a reference for the whole teardown, in case one of the steps below drops the last
    // outside one.
    CGVAutoPtr<CViewFileInfoTips> self(this);
    // Must run before m_pView is cleared: the framework that owns the timer is reached through the
    // view.
    StopTimer();
    m_pPanel = nullptr;
    m_pCanvas = nullptr;
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    m_pManager = nullptr;
    m_pView = nullptr;
}

void CViewFileInfoTips::RegisterEventHandlers()
{
    if (m_pPanel)
        BindElementHandler(m_pPanel.Get(), LUM_EVT_ROUTED, &CViewFileInfoTips::OnPanelEvent);
}

// StartTimer and StopTimer both build their key here, so the removal names the same object, method
// and id as the registration.
AppTimerInfo CViewFileInfoTips::TimerKey()
{
    return MakeAppTimerInfo(this, &CViewFileInfoTips::OnTimer, 0);
}

void CViewFileInfoTips::StartTimer()
{
    CGVAutoPtr<IAPPFramework> framework;
    if (!m_pView || FAILED(m_pView->GetFramework(&framework)) || !framework)
        return;
    AppTimerInfo key = TimerKey();
    // The flag is set only once the framework has accepted the timer.
    if (SUCCEEDED(framework->AddTimer(&key, TIPS_DELAY_MS)))
        m_bTimerRunning = 1;
}

// Does not look at m_bTimerRunning first, so it may be called when no timer runs; the flag is
// cleared even if the framework cannot be reached.
void CViewFileInfoTips::StopTimer()
{
    m_bTimerRunning = 0;
    CGVAutoPtr<IAPPFramework> framework;
    if (!m_pView || FAILED(m_pView->GetFramework(&framework)) || !framework)
        return;
    AppTimerInfo key = TimerKey();
    framework->RemoveTimer(&key);
}

// Removing first makes the full delay count from the photo entered last, so a pointer sweeping
// across the grid opens no tips on its way.
void CViewFileInfoTips::RestartTimer()
{
    StopTimer();
    StartTimer();
}

void CViewFileInfoTips::ShowPanel(int shown)
{
    if (m_pPanel)
        m_pPanel->SetVisibility(shown ? PubLumora::LUM_VISIBLE : PubLumora::LUM_HIDDEN);
}

void CViewFileInfoTips::OnTimer(UINT, int*)
{
    CGVAutoPtr<CViewFileInfoTips> self(this);
    // Makes the timer fire once per hover; RestartTimer arms it again.
    StopTimer();
    CViewTempGridCtrl* control = m_pManager ? m_pManager->GetGridCtrl() : nullptr;
    PubLumora::TemplateGrid* grid = control ? control->GetGrid() : nullptr;
    // -1 means the pointer left its photo during the delay.
    if (!grid || m_nCurrentIndex == -1)
        return;
    PubLumora::Element* element = grid->GetItemElement(m_nCurrentIndex);
    // The grid may have scrolled or been refilled since the index was stored, so the element at
    // that index must really be under the pointer.
    if (!element || !element->IsMouseOver())
        return;
    // The texts go in before the panel is shown, and placing comes last because it reads the
    // panel's size. If layout changes that size later, OnPanelEvent places the tip again.
    FillTip();
    ShowPanel(1);
    PlaceTip();
}

int CViewFileInfoTips::OnPanelEvent(PubLumora::Element*, PubLumora::EventArgs* args)
{
    // The root is null after UnInit, so a late event is ignored.
    if (!m_pRootElement || !args)
        return 0;
    const UINT id = LumGetRoutedEventId(args);
    for (UINT resized : kPanelResized)
        if (id == resized)
            PlaceTip();
    return 0;
}

// Returns a borrowed pointer, or null if the panel or the name is missing. Callers must not
// release it.
PubLumora::Element* CViewFileInfoTips::PanelChild(const char* name)
{
    PubLumora::Element* found = nullptr;
    if (!m_pPanel || !m_pPanel->FindName(name, &found) || !found)
        return nullptr;
    found->Release(); // the panel keeps it
    return found;
}

// Also makes the element visible, which undoes the collapse FillTip applies to optional lines.
void CViewFileInfoTips::ShowText(PubLumora::Element* element, const wchar_t* text)
{
    if (!element)
        return;
    element->SetText(text);
    element->SetVisibility(PubLumora::LUM_VISIBLE);
}

// Name and size are written for each photo; time, ISO, exposure and aperture are collapsed first
// and come back only with a usable value, so nothing from the previous photo remains.
void CViewFileInfoTips::FillTip()
{
    CViewTempGridCtrl* control = m_pManager ? m_pManager->GetGridCtrl() : nullptr;
    if (!m_pPanel || !control || m_nCurrentIndex == -1 || !m_pView)
        return;
    auto* item = static_cast<CViewTempGridItem*>(control->GetItem(m_nCurrentIndex));
    CMediaInfo* photo = item ? item->GetPhoto() : nullptr;
    if (!photo)
        return;
    const std::wstring path = photo->GetPath().GetString();
    tagPHOTO_INFO info;
    photo->GetPhotoInfo(&info);
    wchar_t text[kTextChars] = {};

    ShowText(PanelChild("Txt_PicName"), ShortenMiddle(GVGetFileName(path.c_str()).GetString(), 40).c_str());
    _snwprintf(text, kTextChars, L"%dX%d", info.nWidth, info.nHeight);
    ShowText(PanelChild("Txt_PicSize"), text);

    if (PubLumora::Element* time = PanelChild("Txt_PicTime")) {
        time->SetVisibility(PubLumora::LUM_COLLAPSED);
        SYSTEMTIME st{};
        wchar_t datePicture[128] = {}, timePicture[128] = {};
        wchar_t date[128] = {}, clock[128] = {};
        // Each call feeds the next, and one failure leaves the line collapsed. The stored time is
        // formatted without a time zone conversion.
        if (info.bHasShootingTime && FileTimeToSystemTime(&info.ftShootingTime, &st) &&
            GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, datePicture, 128) &&
            GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, timePicture, 128) &&
            GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, datePicture, date, 128) &&
            GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, timePicture, clock, 128)) {
            _snwprintf(text, kTextChars, L"%s %s", date, clock);
            ShowText(time, text);
        }
    }

    PubLumora::Element* iso = PanelChild("Txt_PicISO");
    PubLumora::Element* exposure = PanelChild("Txt_PicS");
    PubLumora::Element* aperture = PanelChild("Txt_PicF");
    // The three lines are treated as a group: if the panel lacks one, none is filled.
    if (!iso || !exposure || !aperture)
        return;
    for (PubLumora::Element* e : {iso, exposure, aperture})
        e->SetVisibility(PubLumora::LUM_COLLAPSED);

    LONG exposureTime[2] = {}, fNumber[2] = {};
    UINT isoSpeed = 0;
    // Uses the values already parsed with the photo, and opens the file only when there are none.
    if (info.pExifInfo) {
        exposureTime[0] = info.pExifInfo->ExposureTime[0];
        exposureTime[1] = info.pExifInfo->ExposureTime[1];
        fNumber[0] = info.pExifInfo->FNumber[0];
        fNumber[1] = info.pExifInfo->FNumber[1];
        isoSpeed = info.pExifInfo->nISOSpeed;
    } else {
        Galvane3::GVEXIF_INFO exif;
        MediaSetPrepareExifRecord(exif);
        // On failure the three lines simply stay collapsed.
        if (FAILED(Galvane3::CGVExifMetaDataPicker::GetExifMetaData(
                path.c_str(),
                Galvane3::GVEXIF_EXPOSURE_TIME | Galvane3::GVEXIF_ISO | Galvane3::GVEXIF_FNUMBER, &exif)))
            return;
        exposureTime[0] = static_cast<LONG>(exif.ExposureTime[0]);
        exposureTime[1] = static_cast<LONG>(exif.ExposureTime[1]);
        fNumber[0] = static_cast<LONG>(exif.FNumber[0]);
        fNumber[1] = static_cast<LONG>(exif.FNumber[1]);
        isoSpeed = exif.dwISOSpeed;
    }
    // Both halves of the fraction must be positive, so a missing value is not shown. {1, 125}
    // passes 1 and 125 to the format text.
    if (exposureTime[0] > 0 && exposureTime[1] > 0) {
        _snwprintf(text, kTextChars, m_pView->LoadString("IDS_SGV_VIEW_EXPTIME").GetString(), exposureTime[0],
                   exposureTime[1]);
        ShowText(exposure, text);
    }
    // The test also keeps the division from a zero denominator. {28, 10} gives 2.8; without the
    // cast to double it would give 2.
    if (fNumber[0] > 0 && fNumber[1] > 0) {
        _snwprintf(text, kTextChars, m_pView->LoadString("IDS_SGV_VIEW_FNUMBER").GetString(),
                   static_cast<double>(fNumber[0]) / fNumber[1]);
        ShowText(aperture, text);
    }
    if (isoSpeed != 0) {
        _snwprintf(text, kTextChars, m_pView->LoadString("IDS_SGV_VIEW_ISO").GetString(),
                   static_cast<int>(isoSpeed));
        ShowText(iso, text);
    }
}

// Puts the panel below the pointer, pushed left at the right edge and flipped above the pointer at
// the bottom edge. Edges and pointer are compared in the main window's client coordinates.
void CViewFileInfoTips::PlaceTip()
{
    if (!m_pView || !m_pCanvas || !m_pPanel)
        return;
    PubLumora::Window* window = m_pView->GetMainWindow();
    if (!window)
        return;
    HWND hwnd = window->GetHandle();
    // GetMainWindow hands over a reference; only the handle is needed after this.
    window->Release();
    const double canvasLeft = m_pCanvas->GetCanvasLeft();
    const double canvasTop = m_pCanvas->GetCanvasTop();
    const int right = static_cast<int>(canvasLeft + m_pCanvas->GetActualWidth());
    const int bottom = static_cast<int>(canvasTop + m_pCanvas->GetActualHeight());
    POINT pointer{};
    if (!GetCursorPos(&pointer) || !ScreenToClient(hwnd, &pointer))
        return;
    const int panelWidth = static_cast<int>(m_pPanel->GetActualWidth());
    const int panelHeight = static_cast<int>(m_pPanel->GetActualHeight());
    int x = pointer.x;
    int y = pointer.y + TIPS_POINTER_GAP;
    int edge = x + panelWidth;
    // With right = 1000, pointer x = 950 and a panel 200 wide, edge falls from 1150 to 1000 and x
    // becomes 800.
    if (edge >= right)
        edge = right;
    x = edge - panelWidth;
    // With bottom = 700, pointer y = 680 and a height of 90 the panel cannot fit below, so y
    // becomes 590.
    if (static_cast<int>(y + m_pPanel->GetActualHeight()) > bottom)
        y = pointer.y - panelHeight;
    // Positions on a canvas are relative to it, so its own offset is taken off again.
    m_pPanel->SetCanvasPosition(x - canvasLeft, y - canvasTop);
}
