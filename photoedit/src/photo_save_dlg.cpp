// The save dialog: profile-backed choices, the file name, the overwrite question and the
// write of the rendered picture.
#include "photoedit/photo_save_dlg.h"

#include <limits.h>
#include <math.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "core/gv_sysfolder.h"
#include "photoedit/browse_for_folder.h"
#include "photoedit/dib_funcs.h"
#include "photoedit/image_data.h"
#include "photoedit/picture_export.h"
#include "photoedit/retaska_module.h"
#include "win/desktop.h"
#include "win/files.h"
#include "win/messages.h"
#include "win/window.h"
#include "window/message_box.h"
#include "zel/zel_numbers.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// Runs the save dialog and writes the rendered picture. DoModal creates the window, OnInitWindow
// looks up the controls, reads the stored choices and fills the controls, and the handlers then
// keep the name, folder and three indexes in step with the user. Save builds the target path from
// that state, asks the host for the picture and passes its DIB to WriteSavedPicture, which resizes
// it if asked and exports it with the source's metadata. The m_filling flag mutes the handlers
// while code sets the controls.
struct ElementName {
    char name[32];
};
// Position matters: OnInitWindow stores the element found for entry i in m_elements[i], which the
// rest reads by the EL_ indexes.
const ElementName kElements[5] = {
    {"Edt_Name"}, {"Txt_Path"}, {"Cmb_FileSize"}, {"Cmb_Quality"}, {"Cmb_Format"}};

const wchar_t kSection[] = L"Retaska";
// Both slashes are in the set, so a typed name cannot lead into another folder.
const wchar_t kBadNameChars[] = L"\"*/:<>?\\|";

bool FileExists(const CZelStringW& path)
{
    struct stat st;
    // A folder of that name counts as existing too, and a failed query for whatever reason reads
    // as absent.
    return stat(NrNativePath(path.GetString()).c_str(), &st) == 0;
}

// The system's own bounds on a path (PATH_MAX bytes with the terminator, NAME_MAX for each
// name): a longer target could never be written.
bool TargetFitsTheSystem(const CZelStringW& path)
{
    // The limits are in bytes, so the native string is measured and not the wide one, whose
    // characters may take several bytes.
    const std::string native = NrNativePath(path.GetString());
    if (native.size() >= PATH_MAX)
        return false;
    // Walks the names between slashes. The empty piece before a leading slash passes, and the last
    // name ends at the end of the string.
    for (size_t start = 0, slash; start < native.size(); start = slash + 1) {
        slash = native.find('/', start);
        if (slash == std::string::npos)
            slash = native.size();
        if (slash - start > NAME_MAX)
            return false;
    }
    return true;
}

} // namespace

// Takes the file name without folder and last extension and adds a suffix: "/a/b/IMG.01.png" gives
// "IMG.01_NR". A null path, or a name that is just an extension, gives "_NR".
CZelStringW ProposeSaveName(const wchar_t* sourcePath)
{
    CZelStringW path(sourcePath ? sourcePath : L"");
    int slash = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
    CZelStringW name = path.Mid(slash + 1);
    int dot = name.ReverseFind(L'.');
    if (dot >= 0)
        name = name.Left(dot);
    return name + L"_NR";
}

// Returns true when something was removed. Otherwise the name is left untouched, so the caller
// knows whether the edit box needs new text.
bool CleanSaveName(CZelStringW* name)
{
    if (!name)
        return false;
    CZelStringW clean;
    bool removed = false;
    for (int i = 0; i < name->GetLength(); ++i) {
        wchar_t c = name->GetAt(i);
        if (wcschr(kBadNameChars, c))
            removed = true;
        else
            clean += c;
    }
    if (removed)
        *name = clean;
    return removed;
}

// False means that the picture keeps its own size, as for index 0 or an unknown index. The two
// fixed sizes are turned for a picture taller than wide; a square one gets the wide form.
bool SizePresetTarget(int index, int w, int h, SIZE* target)
{
    if (!target)
        return false;
    switch (index) {
    case 1:
        *target = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return target->cx > 0 && target->cy > 0;
    case 2:
        *target = h > w ? SIZE{600, 800} : SIZE{800, 600};
        return true;
    case 3:
        *target = h > w ? SIZE{300, 400} : SIZE{400, 300};
        return true;
    default:
        return false;
    }
}

// Scales to touch the target box and, unlike a plain fit, enlarges small pictures as well. For
// 4000 x 2000 in 800 x 600, 1600000 is below 2400000, so the width binds and the result is 800 x
// 400.
SIZE FitSaveSize(SIZE target, int w, int h)
{
    if (w <= 0 || h <= 0 || target.cx <= 0 || target.cy <= 0)
        return {0, 0};
    int64_t tw = target.cx, th = target.cy;
    // The lower limit of 1 keeps thin pictures alive: 10000 x 2 at width 800 would round to a
    // height of 0.
    if (tw * h < th * w)
        return {LONG(tw), LONG(std::max<int64_t>(1, int64_t(floor(double(h) * double(tw) / w + 0.5))))};
    return {LONG(std::max<int64_t>(1, int64_t(floor(double(w) * double(th) / h + 0.5)))), LONG(th)};
}

int SaveQualityOfIndex(int index)
{
    static const int kQuality[5] = {100, 90, 80, 70, 60};
    // The index may come from the profile or from an empty selection, so one outside the table
    // gives full quality.
    return index >= 0 && index < 5 ? kQuality[index] : 100;
}

bool WritePictureFile(ZELPICTURE* picture, const wchar_t* sourcePath, const wchar_t* path,
                      const wchar_t* title, int formatIndex, int quality)
{
    LONG pw = 0, ph = 0, depth = 24;
    // The size is read before the source's properties are copied over the picture's, since those
    // describe the unedited file.
    zelGetPictureProp(picture, ZEL_PROP_WIDTH, &pw, sizeof pw);
    zelGetPictureProp(picture, ZEL_PROP_HEIGHT, &ph, sizeof ph);
    // The source's metadata when it can still be read; a source gone since the edit began
    // still gives a file, with the export's own items only.
    if (ZELPICTURE* source = OpenPictureForProperties(sourcePath)) {
        zelClonePictureProp(source, picture);
        DestroyPicture(source);
        // Puts back the rendered size and 24-bit depth; without this the picture would carry the
        // source's values over rows of another shape.
        zelSetPictureProp(picture, ZEL_PROP_WIDTH, &pw, sizeof pw);
        zelSetPictureProp(picture, ZEL_PROP_HEIGHT, &ph, sizeof ph);
        zelSetPictureProp(picture, ZEL_PROP_BITS, &depth, sizeof depth);
    }
    // Only format 0 takes a quality; both exports report success as exactly 1.
    return (formatIndex != 0 ? ExportPictureToFile(title, picture, path)
                             : ExportPictureToFileQ(title, picture, path, quality)) == 1;
}

// Writes the DIB to the path, resized first when a target is given. The caller keeps the DIB,
// which must stay alive during the call; a resized copy is freed here on both paths after it is
// made.
bool WriteSavedPicture(const BYTE* dib, const wchar_t* sourcePath, const wchar_t* path, const wchar_t* title,
                       int formatIndex, int quality, const SIZE* target)
{
    if (!dib || !path || !*path)
        return false;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    // A top-down DIB stores a negative height, while the fit needs the magnitude.
    int w = header->biWidth, h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    BYTE* resized = nullptr;
    const BYTE* bits = dib;
    if (target) {
        SIZE size = FitSaveSize(*target, w, h);
        DWORD length = 0;
        if (size.cx <= 0 || FAILED(ResizeDibImage(dib, size, &resized, &length, false)) || !resized)
            return false;
        bits = resized;
    }
    // The encoder reads the DIB's own rows: no copy of the picture is made for it.
    ZELPICTURE* picture = nullptr;
    if (!CreatePictureOnDib(bits, &picture)) {
        FreeDib(resized);
        return false;
    }
    const bool written = WritePictureFile(picture, sourcePath, path, title, formatIndex, quality);
    // The picture reads the rows in place, so it has to go before the resized buffer under it.
    DestroyPicture(picture);
    FreeDib(resized);
    return written;
}

CPhotoSaveDlg::CPhotoSaveDlg(IPhotoSaveHost* host) : m_host(host)
{
    IAPPProfile* profile = nullptr;
    if (m_host && SUCCEEDED(m_host->GetProfile(&profile)) && profile)
        m_profile.Attach(profile);
    m_uiFolder = RetaskaModuleFolder() + L"/UI";
    // The folder chooser is held as a callable, so it can be replaced; OnBrowse uses it only
    // through this member.
    m_browse = [](PubLumora::Window* owner, const wchar_t* start, CZelStringW* chosen) {
        return BrowseForFolder(chosen, owner, start) == 1;
    };
}

CPhotoSaveDlg::~CPhotoSaveDlg()
{
    // Covers a dialog whose window teardown did not run. OnDestroyWindow nulls what it releases,
    // so nothing is released twice.
    for (Element*& e : m_elements)
        if (e) {
            e->Release();
            e = nullptr;
        }
}

// Returns the dialog's result, or DLG_RESULT_CLOSED if the host cannot supply what the window
// needs or creation fails. The three pointers start as null, so the cleanup releases just those
// that were obtained.
int CPhotoSaveDlg::DoModal()
{
    if (!m_host)
        return DLG_RESULT_CLOSED;
    PubLumora::Application* application = nullptr;
    PubLumora::Resources* resources = nullptr;
    PubLumora::Window* main = nullptr;
    int result = DLG_RESULT_CLOSED;
    if (SUCCEEDED(m_host->GetApplication(&application)) && application &&
        SUCCEEDED(m_host->GetResources(&resources)) && resources && SUCCEEDED(m_host->GetMainWindow(&main)) &&
        main) {
        // Must be known before Create, because filling the controls derives the proposed name from
        // it.
        m_host->GetSourcePath(&m_sourcePath);
        CZelStringW layout = m_uiFolder + L"/Dlg_save.xml";
        if (Create(main, 0x80000, layout, L"PhotoSaveDlg", application, resources, 0, 0, SAVE_DLG_WIDTH,
                   SAVE_DLG_HEIGHT))
            result = CMyLumDlg::DoModal();
        else if (m_pLoop) {
            // With no modal run to follow, a loop left by the failed creation is dropped here.
            m_pLoop->Release();
            m_pLoop = nullptr;
        }
    }
    if (main)
        main->Release();
    if (resources)
        resources->Release();
    if (application)
        application->Release();
    return result;
}

void CPhotoSaveDlg::OnInitWindow()
{
    CMyLumWindow::OnInitWindow();
    if (!m_pWindow || !m_pRoot)
        return;
    m_styleFlags &= ~0x1F;
    ApplyWindowStyle();
    HWND parent = m_pParent ? m_pParent->GetHandle() : nullptr;
    if (parent && IsWindow(parent))
        CenterOverWindow(m_pParent);
    else
        CenterWindow(1, nullptr);
    BindControl("Pan_top", WND_ROLE_CAPTION);
    for (int i = 0; i < EL_COUNT; ++i) {
        // FindName writes over the pointer, so a reference from an earlier initialisation is
        // released first.
        if (m_elements[i]) {
            m_elements[i]->Release();
            m_elements[i] = nullptr;
        }
        m_pRoot->FindName(kElements[i].name, &m_elements[i]);
    }
    SetRootElement(m_pRoot);
    // The order counts: FillControls shows the choices that ReadProfile loads, and the handlers
    // are bound after the controls have their first values.
    ReadProfile();
    FillControls();
    RegisterEventHandlers();
    SetFirstFocus("Edt_Name");
}

void CPhotoSaveDlg::RegisterEventHandlers()
{
    BindElementHandler("Edt_Name", LUM_EVT_TEXT_CHANGED, &CPhotoSaveDlg::OnNameChanged);
    BindElementHandler("Cmb_FileSize", LUM_EVT_COMBO_SELECTION_CHANGED, &CPhotoSaveDlg::OnSizeChanged);
    BindElementHandler("Cmb_Quality", LUM_EVT_COMBO_SELECTION_CHANGED, &CPhotoSaveDlg::OnQualityChanged);
    BindElementHandler("Cmb_Format", LUM_EVT_COMBO_SELECTION_CHANGED, &CPhotoSaveDlg::OnFormatChanged);
    BindElementHandler("Btn_Browser", LUM_EVT_CLICK, &CPhotoSaveDlg::OnBrowse);
    BindElementHandler("Btn_Save", LUM_EVT_CLICK, &CPhotoSaveDlg::OnSave);
    BindElementHandler("Btn_Cancel", LUM_EVT_CLICK, &CPhotoSaveDlg::OnCancel);
}

void CPhotoSaveDlg::OnDestroyWindow()
{
    // Handlers are unbound while the elements and the root still exist.
    UnregisterEventHandlers();
    for (Element*& e : m_elements)
        if (e) {
            e->Release();
            e = nullptr;
        }
    SetRootElement(nullptr);
    CMyLumDlg::OnDestroyWindow();
}

void CPhotoSaveDlg::ReadProfile()
{
    // Both folders are read whole: a Linux folder may run far past 260 characters, and a
    // folder dropped for its length would send the photo somewhere the user never chose.
    CZelStringW pictures;
    GetMyPicturesFolderPath(&pictures, FALSE);
    // The pictures folder stands unless the profile holds a non-empty one.
    m_saveFolder = pictures;
    m_sizeIndex = m_qualityIndex = m_formatIndex = 0;
    if (!m_profile)
        return;
    std::wstring folder;
    if (ReadProfileText(m_profile, true, kSection, L"SaveFolder", pictures, &folder) && !folder.empty())
        m_saveFolder = folder.c_str();
    // Stored indexes are taken as they are; SizePresetTarget and SaveQualityOfIndex have answers
    // for values outside their tables.
    m_sizeIndex = m_profile->GetUserInt(kSection, L"PhotoSize", 0);
    m_qualityIndex = m_profile->GetUserInt(kSection, L"Quality", 0);
    m_formatIndex = m_profile->GetUserInt(kSection, L"Format", 0);
}

PubLumora::ComboBox* CPhotoSaveDlg::Combo(int which) const
{
    Element* e = m_elements[which];
    // The kind is checked before the cast, so a layout with another element under this name gives
    // null and callers skip it.
    return e && e->GetType() == PubLumora::LUM_KIND_COMBO ? static_cast<PubLumora::ComboBox*>(e) : nullptr;
}

void CPhotoSaveDlg::FillControls()
{
    // Setting text or a selection can raise the change events; with the flag up, the handlers
    // neither take the values over nor write them to the profile.
    m_filling = true;
    m_fileName = ProposeSaveName(m_sourcePath);
    if (m_elements[EL_NAME])
        m_elements[EL_NAME]->SetText(m_fileName);
    ShowFolder();
    CZelStringW text;
    if (PubLumora::ComboBox* c = Combo(EL_SIZE)) {
        c->ClearItems();
        // The order is tied to SizePresetTarget: original size at 0, then screen, 800 x 600 and
        // 400 x 300.
        for (const char* id :
             {"IDS_SAVE_SIZEORG", "IDS_SAVE_SIZESCREEN", "IDS_SAVE_SIZEWEB", "IDS_SAVE_SIZEEMAIL"}) {
            m_host->GetString(&text, id);
            c->AddItem(text);
        }
        c->SetSelectedIndex(m_sizeIndex);
    }
    if (PubLumora::ComboBox* c = Combo(EL_QUALITY)) {
        c->ClearItems();
        // These entries must stay in step with the table in SaveQualityOfIndex, which is read by
        // the same index.
        for (const wchar_t* item : {L"100%", L"90%", L"80%", L"70%", L"60%"})
            c->AddItem(item);
        c->SetSelectedIndex(m_qualityIndex);
        // The quality is used for format 0 alone, so the box is disabled for the other format.
        c->SetEnabled(m_formatIndex == 0);
    }
    if (PubLumora::ComboBox* c = Combo(EL_FORMAT)) {
        c->ClearItems();
        for (const char* id : {"IDS_SAVE_FORMAT_JPEG", "IDS_SAVE_FORMAT_TIFF"}) {
            m_host->GetString(&text, id);
            c->AddItem(text);
        }
        c->SetSelectedIndex(m_formatIndex);
    }
    UpdateSaveButton();
    m_filling = false;
}

void CPhotoSaveDlg::ShowFolder()
{
    // A folder too long for the line keeps its head and its end; the tip holds it whole.
    if (m_elements[EL_PATH]) {
        m_elements[EL_PATH]->SetText(m_saveFolder);
        m_elements[EL_PATH]->SetToolTip(m_saveFolder);
    }
}

void CPhotoSaveDlg::UpdateSaveButton()
{
    // An empty name would write a hidden ".jpg".
    Element* save = FindElement("Btn_Save");
    if (save) {
        save->SetEnabled(m_fileName.IsEmpty() ? FALSE : TRUE);
        // FindElement hands out a reference of its own, unlike the stored elements, which stay
        // held until the window goes.
        save->Release();
    }
}

int CPhotoSaveDlg::OnNameChanged(Element*, EventArgs*)
{
    Element* edit = m_elements[EL_NAME];
    if (!edit || m_filling)
        return 0;
    CZelStringW text(CZelStringW(edit->GetText()).Left(SAVE_NAME_CHARS));
    if (CleanSaveName(&text)) {
        // Setting the cleaned text would call this handler again, so the flag turns the nested
        // call into a no-op.
        m_filling = true;
        edit->SetText(text);
        m_filling = false;
    }
    m_fileName = text;
    UpdateSaveButton();
    return 0;
}

// Stores a new choice in the member and at once in the profile, so it is remembered even if the
// dialog is then cancelled.
int CPhotoSaveDlg::ComboChanged(int which, int* index, const wchar_t* key)
{
    PubLumora::ComboBox* c = Combo(which);
    if (!c || m_filling)
        return 0;
    *index = c->GetSelectedIndex();
    if (m_profile)
        m_profile->SetUserInt(kSection, key, *index);
    return 0;
}

int CPhotoSaveDlg::OnSizeChanged(Element*, EventArgs*)
{
    return ComboChanged(EL_SIZE, &m_sizeIndex, L"PhotoSize");
}

int CPhotoSaveDlg::OnQualityChanged(Element*, EventArgs*)
{
    return ComboChanged(EL_QUALITY, &m_qualityIndex, L"Quality");
}

int CPhotoSaveDlg::OnFormatChanged(Element*, EventArgs*)
{
    // Has to run first: the line below enables the quality box by the index it has just updated.
    ComboChanged(EL_FORMAT, &m_formatIndex, L"Format");
    if (PubLumora::ComboBox* quality = Combo(EL_QUALITY))
        quality->SetEnabled(m_formatIndex == 0);
    return 0;
}

int CPhotoSaveDlg::OnBrowse(Element*, EventArgs*)
{
    CZelStringW chosen;
    // A cancelled or empty choice leaves the folder and the profile as they were.
    if (m_browse && m_browse(m_pWindow, m_saveFolder, &chosen) && !chosen.IsEmpty()) {
        if (chosen[chosen.GetLength() - 1] != L'/')
            chosen += L'/';
        m_saveFolder = chosen;
        if (m_profile)
            m_profile->SetUserString(kSection, L"SaveFolder", m_saveFolder);
    }
    ShowFolder();
    return 0;
}

int CPhotoSaveDlg::OnCancel(Element*, EventArgs*)
{
    EndDialog(DLG_RESULT_CLOSED);
    return 0;
}

int CPhotoSaveDlg::OnSave(Element*, EventArgs*)
{
    Save();
    return 0;
}

// Joins folder, name and extension: "/home/a", "IMG_NR" and format 0 give "/home/a/IMG_NR.jpg". An
// empty result tells Save that there is no usable folder.
CZelStringW CPhotoSaveDlg::GetTargetPath() const
{
    // Only an absolute folder names where the photo goes: a bare name would be written to
    // whatever folder the program was started from.
    CZelStringW folder = m_saveFolder;
    if (folder.IsEmpty() || folder[0] != L'/')
        return CZelStringW();
    if (folder[folder.GetLength() - 1] != L'/')
        folder += L'/';
    return folder + m_fileName + (m_formatIndex != 0 ? L".tiff" : L".jpg");
}

void CPhotoSaveDlg::ShowMessage(const char* id, int icon)
{
    CZelStringW text;
    m_host->GetString(&text, id);
    m_host->MessageBox(m_pRoot, text, MB_BTN_OK, icon, MB_BTN_OK);
}

void CPhotoSaveDlg::SetCursorOf(int which)
{
    if (HCURSOR cursor = m_host->GetCursor(which))
        SetCursor(cursor);
}

// Checks name, folder, path length and picture in turn, asks before replacing a file, then writes.
// It returns true only after the file is written and the dialog ended; other outcomes leave the
// dialog open for another try.
bool CPhotoSaveDlg::Save()
{
    if (!m_host || m_fileName.IsEmpty())
        return false;
    CZelStringW path = GetTargetPath();
    if (path.IsEmpty()) {
        // No folder to save to (none found, or a stored one that is not absolute): the user
        // chooses one; nothing is written elsewhere.
        ShowMessage("IDS_SAVE_NO_FOLDER", MB_ICON_ERROR);
        return false;
    }
    if (!TargetFitsTheSystem(path)) {
        // Said as it is, rather than as a failed write the user could not make sense of.
        ShowMessage("IDS_SAVE_PATH_TOO_LONG", MB_ICON_ERROR);
        return false;
    }
    CImageData* image = nullptr;
    const BYTE* dib = nullptr;
    // The bits belong to the image, so its reference is held until the write is over, and each
    // exit after this point releases it.
    if (SUCCEEDED(m_host->GetImageData(&image)) && image)
        dib = image->GetBits();
    if (!dib) {
        // The full-size render ran out of memory: say so rather than do nothing.
        if (image)
            image->Release();
        ShowMessage("IDS_MEMORY_ERROR", MB_ICON_ERROR);
        return false;
    }
    // Asked only once there is a picture to write, so the user is not asked to replace a file for
    // nothing.
    if (FileExists(path)) {
        CZelStringW format, file = path.Mid(path.ReverseFind(L'/') + 1);
        m_host->GetString(&format, "IDS_FILE_EXIST");
        // The text's "%s" takes the file; no other directive of it is read.
        CZelStringW message = format;
        int at = message.Find(L"%s");
        if (at >= 0)
            message = message.Left(at) + file + message.Mid(at + 2);
        // Cuts the finished message, file name included, to a fixed length.
        message = message.Left(SAVE_NAME_CHARS - 1);
        if (m_host->MessageBox(m_pRoot, message, MB_BTN_YES | MB_BTN_NO, MB_ICON_QUESTION, MB_BTN_YES) !=
            MB_ANSWER_YES) {
            image->Release();
            // Another name is what the user wants now: the box is ready to be typed over.
            FocusControl(m_elements[EL_NAME]);
            return false;
        }
    }
    // One byte serves the three usage reports and is refilled before each.
    BYTE value = BYTE(m_formatIndex);
    m_host->ReportUsage(USAGE_SAVE_FORMAT, 1, &value);
    int dims[2] = {};
    image->GetDimensions(dims);
    SIZE target{};
    // False here becomes a null target below, and the picture is written at its own size.
    bool resize = SizePresetTarget(m_sizeIndex, dims[0], dims[1], &target);
    value = BYTE(m_sizeIndex);
    m_host->ReportUsage(USAGE_SAVE_SIZE, 1, &value);
    int quality = SaveQualityOfIndex(m_qualityIndex);
    value = BYTE(m_qualityIndex);
    m_host->ReportUsage(USAGE_SAVE_QUALITY, 1, &value);

    SetCursorOf(SAVE_HOST_CURSOR_BUSY);
    CZelStringW title;
    m_host->GetAppTitle(&title);
    // The write blocks the thread: the busy cursor and the dialog as it stands are shown first.
    NrFlushDisplay();
    bool written =
        WriteSavedPicture(dib, m_sourcePath, path, title, m_formatIndex, quality, resize ? &target : nullptr);
    // The DIB has been written by now, so the image can go before the message or the end of the
    // dialog.
    image->Release();
    SetCursorOf(SAVE_HOST_CURSOR_ARROW);
    if (!written) {
        // Nothing was written: the dialog stays open and the edit stays unsaved.
        ShowMessage("IDS_SAVE_FAILED", MB_ICON_ERROR);
        return false;
    }
    // Ends with 1, where cancelling ends with DLG_RESULT_CLOSED, so the caller of DoModal can tell
    // them apart.
    EndDialog(1);
    return true;
}
