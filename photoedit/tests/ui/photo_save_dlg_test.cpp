// The save dialog and the folder picker, driven through the UI layer's test driver over a
// test save host: proposed names, name cleaning, combos and their profile keys, sizes and
// qualities of the written files, the overwrite question, failed writes and the picker's OK.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_profile.h"
#include "lumora/render.h"
#include "photoedit/browse_for_folder.h"
#include "photoedit/dib_funcs.h"
#include "photoedit/image_data.h"
#include "photoedit/photo_save_dlg.h"
#include "testing/drawn_focus.h"
#include "testing/env_guard.h"
#include "testing/file_size_limit.h"
#include "test_windows.h"
#include "window/message_box.h"
#include "window/ui_resources.h"
#include "window_test_helpers.h"

namespace {

#define RETASKA_UI_W L"" RETASKA_UI_RESOURCES_TEXT

namespace fs = std::filesystem;
using PubLumora::Element;

const char* kOwnerLayout =
    R"(<StackPanel Name="Root"><Button Name="Btn_Any" Width="60" Height="30"/></StackPanel>)";

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[1024];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

std::string Identify(const fs::path& file, const char* format)
{
    return Shell(std::string("identify -format '") + format + "' '" + file.string() + "' 2>&1");
}

std::string Bytes(const fs::path& file)
{
    return nrtest::ReadFile(file);
}

// The test save host: a rendered picture of a chosen size, the test application and owner,
// an in-memory profile, the plug-in's string table, scripted message-box answers, and records
// of boxes and usage reports in the order they came.
class CTestSaveHost : public IPhotoSaveHost {
public:
    CImageData* image = nullptr; // held
    PubLumora::Application* application = nullptr;
    PubLumora::Window* window = nullptr;
    PubLumora::Resources* resources = nullptr; // held
    CGVAutoPtr<shelltest::CFakeProfile> profile;
    UiStringFile* strings = nullptr;
    std::wstring source;
    std::vector<int> boxAnswers; // taken in order; MB_ANSWER_NO when none left
    std::vector<std::string> events;
    std::vector<std::wstring> boxTexts;

    ~CTestSaveHost() override
    {
        if (image)
            image->Release();
        if (resources)
            resources->Release();
    }
    void SetImage(LONG w, LONG h)
    {
        if (image)
            image->Release();
        image = nullptr;
        if (w <= 0)
            return;
        BITMAPINFOHEADER header;
        DWORD bytes = WriteDibHeader(w, &header, 24, h);
        std::vector<BYTE> dib(sizeof header + bytes);
        memcpy(dib.data(), &header, sizeof header);
        for (size_t i = sizeof header; i < dib.size(); ++i)
            dib[i] = BYTE(i * 13 / 7);
        image = new CImageData;
        image->AddRef();
        int tag = 1;
        image->SetRawData(dib.data(), int(dib.size()), &tag, w, h);
    }
    HRESULT GetImageData(CImageData** out) override
    {
        if (!image)
            return E_FAIL;
        image->AddRef();
        *out = image;
        return S_OK;
    }
    HRESULT GetApplication(PubLumora::Application** out) override
    {
        if (!application)
            return E_FAIL;
        application->AddRef();
        *out = application;
        return S_OK;
    }
    HRESULT GetMainWindow(PubLumora::Window** out) override
    {
        if (!window)
            return E_FAIL;
        window->AddRef();
        *out = window;
        return S_OK;
    }
    HRESULT GetResources(PubLumora::Resources** out) override
    {
        if (!resources)
            return E_FAIL;
        resources->AddRef();
        *out = resources;
        return S_OK;
    }
    HRESULT GetProfile(IAPPProfile** out) override
    {
        if (!profile)
            return E_FAIL;
        profile->AddRef();
        *out = profile;
        return S_OK;
    }
    void GetString(CZelStringW* out, const char* id) override { *out = strings->GetString(id); }
    void GetAppTitle(CZelStringW* out) override { *out = L"Nocterra NR"; }
    void GetSourcePath(CZelStringW* out) override { *out = source.c_str(); }
    int MessageBox(Element*, const wchar_t* text, int, int, int) override
    {
        events.push_back("box");
        boxTexts.push_back(text);
        if (boxAnswers.empty())
            return MB_ANSWER_NO;
        int answer = boxAnswers.front();
        boxAnswers.erase(boxAnswers.begin());
        return answer;
    }
    HRESULT ReportUsage(int code, int size, const void* data) override
    {
        events.push_back(std::to_string(code) + "=" +
                         std::to_string(size == 1 ? *static_cast<const BYTE*>(data) : -1));
        return S_OK;
    }
    HCURSOR GetCursor(int which) override
    {
        events.push_back(which == SAVE_HOST_CURSOR_BUSY ? "busy" : "arrow");
        return LoadCursorW(nullptr, which == SAVE_HOST_CURSOR_BUSY ? IDC_WAIT : IDC_ARROW);
    }
};

// A folder picker that counts the asks to close it, so that a key that should close it and
// did not is seen (and the picker ended) rather than waited on.
struct CClosePicker : CFolderPickerDlg {
    using CFolderPickerDlg::CFolderPickerDlg;
    int closeAsked = 0;
    int CanClose() override
    {
        ++closeAsked;
        return 1;
    }
    void EscapeOrEnd(PubLumora::CLumTestDriver& driver)
    {
        EXPECT_TRUE(driver.Key(GetNativeWindow(), VK_ESCAPE)) << driver.LastError();
        if (!closeAsked) {
            ADD_FAILURE() << "Escape left the picker open";
            EndDialog(DLG_RESULT_CLOSED);
        }
    }
};

class SaveDialogTest : public shelltest::WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        WriteProgramFile("UI/Test_Owner.xml", kOwnerLayout);
        m_owner = shelltest::NewWindow<shelltest::CTestWindow>();
        ASSERT_EQ(1, m_owner->CreateFromLayout(App(), nullptr, 0,
                                               (ProgramFolder() / "UI/Test_Owner.xml").wstring().c_str(),
                                               L"TestOwner", nullptr, 0, 0, 900, 700));
        m_owner->ShowWindow(SW_SHOW);
        m_driver.Pump();
        m_strings = new UiStringFile(App());
        ASSERT_EQ(1, m_strings->Load(L"ResultEdit_String.xml", RETASKA_UI_W, L"en"));
        m_host.application = App();
        m_host.window = m_owner->GetNativeWindow();
        m_host.resources = PubLumora::Resources::Create();
        m_host.profile = new shelltest::CFakeProfile;
        m_host.strings = m_strings;
        m_photos = m_dir.Path() / "photos";
        m_out = m_dir.Path() / "out";
        fs::create_directories(m_photos);
        fs::create_directories(m_out);
        m_host.source = (m_photos / "IMG_0001.JPG").wstring();
        ASSERT_EQ(0, system(("convert -size 64x48 xc:gray '" + (m_photos / "IMG_0001.JPG").string() +
                             "' && exiftool -q -overwrite_original -Make=Lumen -Model='Night Cam 3' "
                             "'-DateTimeOriginal=2024:05:06 21:30:15' '" +
                             (m_photos / "IMG_0001.JPG").string() + "' >/dev/null 2>&1")
                                .c_str()));
        SetProfile(L"SaveFolder", m_out.wstring());
        m_host.SetImage(400, 300);
    }
    void TearDown() override
    {
        m_owner->DestroyWindow();
        m_owner->Release();
        delete m_strings;
        WindowLayerTest::TearDown();
    }
    void SetProfile(const wchar_t* key, const std::wstring& value)
    {
        m_host.profile->user[shelltest::CFakeProfile::Key(L"Retaska", key)] = value;
    }
    std::wstring Profile(const wchar_t* key)
    {
        return m_host.profile->user[shelltest::CFakeProfile::Key(L"Retaska", key)];
    }
    CPhotoSaveDlg* NewDialog()
    {
        auto* d = new CPhotoSaveDlg(&m_host);
        d->AddRef();
        d->m_uiFolder = RETASKA_UI_W;
        return d;
    }
    Element* El(CPhotoSaveDlg* d, const char* name) { return Find(d->GetLayoutRoot(), name); }
    PubLumora::ComboBox* ComboOf(CPhotoSaveDlg* d, const char* name)
    {
        return static_cast<PubLumora::ComboBox*>(El(d, name));
    }
    // Runs the dialog; `inside` acts while it is open and ends it (or leaves it to a save).
    int Run(CPhotoSaveDlg* d, std::function<void()> inside)
    {
        m_actions.Post(std::move(inside));
        return d->DoModal();
    }
    bool Click(CPhotoSaveDlg* d, const char* name)
    {
        bool ok = m_driver.Click(d->GetNativeWindow(), name);
        m_driver.Pump();
        return ok;
    }
    // Chooses a combo's next entry as a user does: a press opens its list, Down moves the
    // highlight, Enter chooses and closes it.
    bool ChooseNext(CPhotoSaveDlg* d, const char* name)
    {
        bool ok = Click(d, name) && m_driver.Key(d->GetNativeWindow(), VK_DOWN) &&
                  m_driver.Key(d->GetNativeWindow(), VK_RETURN);
        m_driver.Pump();
        return ok;
    }

    shelltest::CTestWindow* m_owner = nullptr;
    UiStringFile* m_strings = nullptr;
    CTestSaveHost m_host;
    fs::path m_photos, m_out;
};

TEST_F(SaveDialogTest, ProposesTheNameCleansItAndKeepsChoicesInTheProfile)
{
    CPhotoSaveDlg* d = NewDialog();
    int result = Run(d, [&] {
        EXPECT_STREQ(L"IMG_0001_NR", El(d, "Edt_Name")->GetText());
        EXPECT_EQ(m_out.wstring(), std::wstring(El(d, "Txt_Path")->GetText()));
        EXPECT_EQ(4, ComboOf(d, "Cmb_FileSize")->GetItemCount());
        EXPECT_STREQ(L"Original size", ComboOf(d, "Cmb_FileSize")->GetItemText(0));
        EXPECT_STREQ(L"60%", ComboOf(d, "Cmb_Quality")->GetItemText(4));
        EXPECT_TRUE(ComboOf(d, "Cmb_Quality")->IsEnabled());
        std::string dir = (fs::path(RETASKA_TEST_OUTPUT_DIR)).string();
        fs::create_directories(dir);
        EXPECT_TRUE(m_driver.Snapshot(d->GetNativeWindow(), (dir + "/save_dialog.png").c_str()))
            << m_driver.LastError();
        // The edit appends: Backspace empties it, then a:b*c is typed.
        ASSERT_TRUE(m_driver.Click(d->GetNativeWindow(), "Edt_Name"));
        for (int i = 0; i < 11; ++i)
            m_driver.Key(d->GetNativeWindow(), VK_BACK);
        m_driver.Pump();
        EXPECT_EQ(0, d->GetFileName().GetLength());
        EXPECT_FALSE(El(d, "Btn_Save")->IsEnabled()) << "an empty name saves nothing";
        ASSERT_TRUE(m_driver.Type(d->GetNativeWindow(), L"a:b*c"));
        m_driver.Pump();
        EXPECT_STREQ(L"abc", El(d, "Edt_Name")->GetText());
        EXPECT_STREQ(L"abc", d->GetFileName());
        EXPECT_TRUE(El(d, "Btn_Save")->IsEnabled());
        // Format TIFF, size "screen", each chosen from its list and written at once.
        ASSERT_TRUE(ChooseNext(d, "Cmb_Format")) << m_driver.LastError();
        EXPECT_EQ(1, d->GetFormatIndex());
        EXPECT_EQ(L"1", Profile(L"Format"));
        EXPECT_FALSE(ComboOf(d, "Cmb_Quality")->IsEnabled()) << "TIFF has no quality";
        EXPECT_TRUE(m_driver.Snapshot(d->GetNativeWindow(), (dir + "/save_dialog_tiff.png").c_str()))
            << m_driver.LastError();
        EXPECT_EQ((m_out / "abc.tiff").wstring(), std::wstring(d->GetTargetPath()));
        ASSERT_TRUE(ChooseNext(d, "Cmb_FileSize")) << m_driver.LastError();
        EXPECT_EQ(L"1", Profile(L"PhotoSize"));
        ASSERT_TRUE(Click(d, "Btn_Cancel"));
    });
    EXPECT_EQ(DLG_RESULT_CLOSED, result);
    EXPECT_TRUE(m_host.events.empty()) << "nothing reported without a save";

    // The next run shows the stored choices again, with the name proposed anew.
    result = Run(d, [&] {
        EXPECT_EQ(1, ComboOf(d, "Cmb_Format")->GetSelectedIndex());
        EXPECT_EQ(1, ComboOf(d, "Cmb_FileSize")->GetSelectedIndex());
        EXPECT_FALSE(ComboOf(d, "Cmb_Quality")->IsEnabled());
        EXPECT_STREQ(L"IMG_0001_NR", El(d, "Edt_Name")->GetText());
        // Escape ends the dialog (the loop ends when this action returns).
        EXPECT_TRUE(m_driver.Key(d->GetNativeWindow(), VK_ESCAPE)) << m_driver.LastError();
    });
    EXPECT_EQ(DLG_RESULT_CLOSED, result);
    d->Release();
}

// Every text of the dialog fits its box measured with pango, as the program draws it: the
// name's box was a pixel lower than its text.
TEST_F(SaveDialogTest, EveryTextFitsItsBox)
{
    std::unique_ptr<PubLumora::ITextMeasurer> pango(LumCreatePangoMeasurer());
    App()->SetTextMeasurer(pango.get());
    CPhotoSaveDlg* d = NewDialog();
    int result = Run(d, [&] {
        EXPECT_TRUE(m_driver.TextsFit(d->GetNativeWindow())) << m_driver.LastError();
        ASSERT_TRUE(Click(d, "Btn_Cancel"));
    });
    EXPECT_EQ(DLG_RESULT_CLOSED, result);
    d->Release();
    App()->SetTextMeasurer(nullptr);
}

TEST_F(SaveDialogTest, WrittenSizesQualitiesAndFormats)
{
    struct Case {
        LONG w, h;
        int size, quality, format;
        const char* want; // identify's "%m %wx%h %Q"
    } cases[] = {
        {4000, 3000, 2, 0, 0, "JPEG 800x600 100"}, {3000, 4000, 2, 1, 0, "JPEG 600x800 90"},
        {300, 200, 3, 2, 0, "JPEG 400x267 80"},    {120, 90, 0, 3, 0, "JPEG 120x90 70"},
        {120, 90, 0, 4, 0, "JPEG 120x90 60"},      {120, 90, 9, 4, 1, "TIFF 120x90"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        m_host.SetImage(c.w, c.h);
        SetProfile(L"PhotoSize", std::to_wstring(c.size));
        SetProfile(L"Quality", std::to_wstring(c.quality));
        SetProfile(L"Format", std::to_wstring(c.format));
        m_host.events.clear();
        CPhotoSaveDlg* d = NewDialog();
        std::wstring name = L"case" + std::to_wstring(n++);
        int result = Run(d, [&] {
            for (int i = 0; i < 11; ++i)
                m_driver.Key(d->GetNativeWindow(), VK_BACK);
            ASSERT_TRUE(m_driver.Click(d->GetNativeWindow(), "Edt_Name"));
            for (int i = 0; i < 11; ++i)
                m_driver.Key(d->GetNativeWindow(), VK_BACK);
            m_driver.Type(d->GetNativeWindow(), name.c_str());
            m_driver.Pump();
            Click(d, "Btn_Save");
        });
        EXPECT_EQ(1, result);
        fs::path file = m_out / (std::string(name.begin(), name.end()) + (c.format ? ".tiff" : ".jpg"));
        std::string got = Identify(file, c.format ? "%m %wx%h" : "%m %wx%h %Q");
        EXPECT_EQ(c.want, got);
        std::vector<std::string> want = {"2901=" + std::to_string(c.format), "2902=" + std::to_string(c.size),
                                         "2903=" + std::to_string(c.quality), "busy", "arrow"};
        EXPECT_EQ(want, m_host.events);
        // The source's camera items are carried over.
        EXPECT_NE(Shell("exiftool -s2 -Model '" + file.string() + "'").find("Night Cam 3"),
                  std::string::npos);
        d->Release();
    }
}

// The keys the shortcuts box names: Tab moves a focus that shows through the dialog's controls
// (round from the last to Save and Cancel), and Enter in the name box saves through Save, the
// dialog's default button.
TEST_F(SaveDialogTest, TabMovesTheFocusAndEnterInTheNameBoxSaves)
{
    CPhotoSaveDlg* d = NewDialog();
    int result = Run(d, [&] {
        PubLumora::Window* w = d->GetNativeWindow();
        auto focused = [&] {
            Element* f = App()->GetFocusedElement();
            return std::string(f ? f->GetName() : "");
        };
        EXPECT_TRUE(m_driver.Click(w, "Edt_Name")) << m_driver.LastError();
        for (const char* next : {"Btn_Browser", "Cmb_FileSize", "Cmb_Format", "Cmb_Quality", "Btn_Save"}) {
            EXPECT_TRUE(m_driver.Key(w, VK_TAB)) << m_driver.LastError();
            EXPECT_EQ(next, focused());
        }
        const std::string dir = fs::path(RETASKA_TEST_OUTPUT_DIR).string();
        fs::create_directories(dir);
        EXPECT_TRUE(m_driver.Snapshot(w, (dir + "/save_dialog_tab_focus.png").c_str()))
            << m_driver.LastError();
        for (const char* back : {"Cmb_Quality", "Cmb_Format", "Cmb_FileSize", "Btn_Browser", "Edt_Name"}) {
            EXPECT_TRUE(m_driver.Key(w, VK_TAB, LUM_MOD_SHIFT));
            EXPECT_EQ(back, focused());
        }
        EXPECT_TRUE(m_driver.Type(w, L"keyed"));
        EXPECT_TRUE(m_driver.Key(w, VK_RETURN));
        // Enter that saved nothing leaves the dialog open: Cancel ends the run, and the test fails.
        if (!fs::exists(m_out / "keyed.jpg"))
            Click(d, "Btn_Cancel");
    });
    EXPECT_EQ(1, result);
    EXPECT_TRUE(fs::exists(m_out / "keyed.jpg"));
    d->Release();
}

// The dialog opens with the proposed name taken whole, so that typing replaces it, and Tab
// starts there and goes round the dialog in the order of its rows, both ways.
TEST_F(SaveDialogTest, OpensInTheNameBoxWhereTabStartsAndGoesRound)
{
    CPhotoSaveDlg* d = NewDialog();
    int result = Run(d, [&] {
        PubLumora::Window* w = d->GetNativeWindow();
        auto focused = [&] {
            Element* f = App()->GetFocusedElement();
            return std::string(f ? f->GetName() : "(none)");
        };
        EXPECT_EQ("Edt_Name", focused());
        const std::vector<std::string> order = {"Edt_Name",    "Btn_Browser", "Cmb_FileSize", "Cmb_Format",
                                                "Cmb_Quality", "Btn_Save",    "Btn_Cancel"};
        std::vector<std::string> forward, back;
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_TRUE(m_driver.Key(w, VK_TAB)) << m_driver.LastError();
            forward.push_back(focused());
        }
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_TRUE(m_driver.Key(w, VK_TAB, LUM_MOD_SHIFT));
            back.push_back(focused());
        }
        std::vector<std::string> wantForward(order.begin() + 1, order.end());
        wantForward.push_back(order[0]);
        const std::vector<std::string> wantBack(order.rbegin(), order.rend());
        EXPECT_EQ(wantForward, forward);
        EXPECT_EQ(wantBack, back);
        EXPECT_TRUE(m_driver.Type(w, L"typed at once"));
        EXPECT_STREQ(L"typed at once", El(d, "Edt_Name")->GetText()) << "the proposed name was replaced";
        Click(d, "Btn_Cancel");
    });
    EXPECT_EQ(DLG_RESULT_CLOSED, result);
    d->Release();
}

// Each dialog gives the keys back to the control that opened it: the save dialog to the button
// of its owner, the folder picker to Browse; after No on the overwrite question the name box
// has them, its text taken whole for another name.
TEST_F(SaveDialogTest, TheFocusGoesBackToWhatOpenedEachDialog)
{
    {
        FILE* f = fopen((m_out / "IMG_0001_NR.jpg").c_str(), "wb");
        fputs("old picture", f);
        fclose(f);
    }
    CPhotoSaveDlg* d = NewDialog();
    d->m_browse = [&](PubLumora::Window* owner, const wchar_t* start, CZelStringW*) {
        auto* picker = new CClosePicker(RETASKA_UI_W, start);
        picker->AddRef();
        m_actions.Post([&, picker] { picker->EscapeOrEnd(m_driver); });
        int r = picker->DoModal(App(), nullptr, owner);
        picker->Release();
        return r == 1;
    };
    auto focused = [&] {
        Element* f = App()->GetFocusedElement();
        return std::string(f ? f->GetName() : "(none)");
    };
    shelltest::COpener opener;
    int result = -1;
    opener.open = [&] {
        result = Run(d, [&] {
            PubLumora::Window* w = d->GetNativeWindow();
            EXPECT_TRUE(m_driver.Click(w, "Btn_Browser")) << m_driver.LastError();
            EXPECT_EQ("Btn_Browser", focused()) << "after the picker";
            EXPECT_EQ(w->GetHandle(), GetFocus());
            m_host.boxAnswers = {MB_ANSWER_NO};
            for (int i = 0; i < 8 && focused() != "Btn_Save"; ++i) // to Save, by the keys
                EXPECT_TRUE(m_driver.Key(w, VK_TAB));
            ASSERT_EQ("Btn_Save", focused());
            EXPECT_TRUE(m_driver.Key(w, VK_RETURN));
            EXPECT_EQ(1u, m_host.boxTexts.size()) << "the overwrite question";
            EXPECT_EQ("Edt_Name", focused()) << "after No";
            int start = -1, end = -1;
            static_cast<PubLumora::Edit2*>(El(d, "Edt_Name"))->GetSel(&start, &end);
            EXPECT_EQ(0, start);
            EXPECT_EQ(int(wcslen(El(d, "Edt_Name")->GetText())), end);
            EXPECT_TRUE(m_driver.Click(w, "Btn_Cancel")) << m_driver.LastError();
        });
    };
    Element* button = Find(m_owner->GetLayoutRoot(), "Btn_Any");
    ASSERT_TRUE(button->AddHandler(LUM_EVT_CLICK, &opener, &shelltest::COpener::OnClick));
    SetFocus(m_owner->GetHandle());
    EXPECT_TRUE(m_driver.Click(m_owner->GetNativeWindow(), "Btn_Any")) << m_driver.LastError();
    EXPECT_EQ(DLG_RESULT_CLOSED, result);
    EXPECT_EQ("Btn_Any", focused()) << "after the save dialog";
    EXPECT_EQ(m_owner->GetHandle(), GetFocus());
    button->RemoveHandler(LUM_EVT_CLICK, &opener, &shelltest::COpener::OnClick);
    d->Release();
}

// The picker opens with the keys in its tree, on the folder chosen now, and the tree's ring
// drawn, so that a user sees where the keys are and the arrows act at once (it opened with its
// root focused and no ring anywhere).
TEST_F(SaveDialogTest, ThePickerOpensWithTheKeysInItsTreeAndShowsIt)
{
    auto* picker = new CClosePicker(RETASKA_UI_W, (m_out.wstring() + L"/").c_str());
    picker->AddRef();
    picker->SetRootFolders({m_dir.Path().wstring()});
    m_actions.Post([&] {
        PubLumora::Window* w = picker->GetNativeWindow();
        Element* tree = Find(picker->GetLayoutRoot(), "Tree_Folder");
        EXPECT_EQ(tree, App()->GetFocusedElement());
        EXPECT_EQ(w->GetHandle(), GetFocus());
        EXPECT_EQ(m_out.wstring(), std::wstring(picker->GetSelectedPath()));
        // The arrows act at once, from the folder chosen now ("out", then "photos").
        EXPECT_TRUE(m_driver.Key(w, VK_DOWN)) << m_driver.LastError();
        m_driver.Pump();
        EXPECT_EQ(m_photos.wstring(), std::wstring(picker->GetSelectedPath()));
        const PubLumora::LumBitmap shown = nrtest::Drawn(w);
        const std::string dir = fs::path(RETASKA_TEST_OUTPUT_DIR).string();
        fs::create_directories(dir);
        EXPECT_TRUE(m_driver.Snapshot(w, (dir + "/folder_picker_first_focus.png").c_str()))
            << m_driver.LastError();
        // The same focus as a press gives it draws no ring: the tree's box differs.
        App()->SetFocusedElement(picker->GetLayoutRoot());
        App()->SetFocusedElement(tree);
        EXPECT_GT(nrtest::DifferInBox(tree, shown, nrtest::Drawn(w)), 0) << "the tree's ring is drawn";
        picker->EscapeOrEnd(m_driver);
    });
    EXPECT_EQ(0, picker->DoModal(App(), nullptr, m_owner->GetNativeWindow()));
    picker->Release();
}

// Escape cancels the folder picker wherever its focus is: the tree, the path line (a typed path
// included), OK or Cancel.
TEST_F(SaveDialogTest, EscapeCancelsThePickerWhereverItsFocusIs)
{
    for (const char* focus : {"Tree_Folder", "Edt_Path", "Btn_OK", "Btn_Cancel"}) {
        SCOPED_TRACE(focus);
        auto* picker = new CClosePicker(RETASKA_UI_W, (m_out.wstring() + L"/").c_str());
        picker->AddRef();
        picker->SetRootFolders({m_dir.Path().wstring()});
        m_actions.Post([&] {
            PubLumora::Window* w = picker->GetNativeWindow();
            Element* target = Find(picker->GetLayoutRoot(), focus);
            if (target->GetType() == PubLumora::LUM_KIND_BUTTON) {
                App()->SetFocusedElement(target); // a click would press it
            } else {
                EXPECT_TRUE(m_driver.Click(w, focus)) << m_driver.LastError();
            }
            EXPECT_EQ(target, App()->GetFocusedElement());
            if (std::string(focus) == "Edt_Path") {
                EXPECT_TRUE(m_driver.Type(w, L"/tmp"));
            }
            picker->EscapeOrEnd(m_driver);
        });
        EXPECT_EQ(0, picker->DoModal(App(), nullptr, m_owner->GetNativeWindow()));
        EXPECT_EQ(0, picker->GetChosen().GetLength());
        picker->Release();
    }
}

// A photo listed as "DCIM\IMG_0001.JPG" (its '\' escaped) proposes "DCIM\IMG_0001_NR": that
// file too is found and replaced only after Yes, not after No or a box closed unanswered.
TEST_F(SaveDialogTest, OverwriteOnlyAfterYesAndReportsAfterTheQuestion)
{
    fs::copy_file(m_photos / "IMG_0001.JPG", m_photos / "DCIM\\IMG_0001.JPG");
    struct Case {
        std::wstring source;
        const char* target;
        const wchar_t* question;
    } cases[] = {
        {m_host.source, "IMG_0001_NR.jpg", L"IMG_0001_NR.jpg already exists. Do you want to replace it?"},
        {m_photos.wstring() + L"/DCIM\xDC5CIMG_0001.JPG", "DCIM\\IMG_0001_NR.jpg",
         L"DCIM\xDC5CIMG_0001_NR.jpg already exists. Do you want to replace it?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        m_host.source = c.source;
        m_host.events.clear();
        m_host.boxTexts.clear();
        fs::path target = m_out / c.target;
        {
            FILE* f = fopen(target.c_str(), "wb");
            fputs("old picture", f);
            fclose(f);
        }
        CPhotoSaveDlg* d = NewDialog();
        int result = Run(d, [&] {
            // No, and the box closed with no answer (Escape, its close button), keep the file.
            for (int refusal : {MB_ANSWER_NO, MB_ANSWER_NONE}) {
                m_host.boxAnswers = {refusal};
                Click(d, "Btn_Save");
                EXPECT_TRUE(d->GetNativeWindow() != nullptr) << refusal << " keeps the dialog open";
                EXPECT_EQ("old picture", Bytes(target)) << refusal;
            }
            m_host.boxAnswers = {MB_ANSWER_YES};
            Click(d, "Btn_Save");
        });
        EXPECT_EQ(1, result);
        ASSERT_EQ(3u, m_host.boxTexts.size());
        EXPECT_EQ(c.question, m_host.boxTexts[0]);
        std::vector<std::string> want = {"box", "box", "box", "2901=0", "2902=0", "2903=0", "busy", "arrow"};
        EXPECT_EQ(want, m_host.events);
        EXPECT_EQ("JPEG 400x300", Identify(target, "%m %wx%h"));
        d->Release();
    }
}

TEST_F(SaveDialogTest, TheBusyCursorAndTheDialogAreDrawnBeforeTheWrite)
{
    // The display's flush, as a presenter would do it: what it found current, and whether the
    // file was already there.
    struct Flush {
        std::vector<std::string>* events;
        PubLumora::CLumTestDriver* driver;
        CPhotoSaveDlg* dialog;
        fs::path target;
        int calls = 0;
        HCURSOR cursor = nullptr;
        bool dialogShown = false;
        bool fileThere = true;
        bool snapshot = false;
    } flush{&m_host.events, &m_driver, nullptr, m_out / "IMG_0001_NR.jpg"};
    NrSetDisplayFlushHook(
        [](void* context) {
            auto* f = static_cast<Flush*>(context);
            ++f->calls;
            f->events->push_back("flush");
            f->cursor = GetCursor();
            f->dialogShown = f->dialog->GetNativeWindow() && f->dialog->GetNativeWindow()->IsShown();
            f->fileThere = fs::exists(f->target);
            std::string dir = fs::path(RETASKA_TEST_OUTPUT_DIR).string();
            fs::create_directories(dir);
            f->snapshot =
                f->driver->Snapshot(f->dialog->GetNativeWindow(), (dir + "/save_dialog_writing.png").c_str());
        },
        &flush);
    CPhotoSaveDlg* d = NewDialog();
    flush.dialog = d;
    int result = Run(d, [&] { Click(d, "Btn_Save"); });
    NrSetDisplayFlushHook(nullptr, nullptr);
    EXPECT_EQ(1, result);
    EXPECT_EQ(1, flush.calls);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), flush.cursor) << "the busy cursor is current when drawn";
    EXPECT_TRUE(flush.dialogShown);
    EXPECT_FALSE(flush.fileThere) << "drawn before the write, not after it";
    EXPECT_TRUE(flush.snapshot) << m_driver.LastError();
    EXPECT_TRUE(fs::exists(flush.target));
    std::vector<std::string> want = {"2901=0", "2902=0", "2903=0", "busy", "flush", "arrow"};
    EXPECT_EQ(want, m_host.events);
    d->Release();
}

TEST_F(SaveDialogTest, AFailedWriteKeepsTheDialogAndTheOldFile)
{
    fs::path target = m_out / "IMG_0001_NR.jpg";
    std::string old(5000, 'o');
    {
        FILE* f = fopen(target.c_str(), "wb");
        fwrite(old.data(), 1, old.size(), f);
        fclose(f);
    }
    m_host.SetImage(1200, 900);
    CPhotoSaveDlg* d = NewDialog();
    m_host.boxAnswers = {MB_ANSWER_YES, MB_ANSWER_OK};
    int result = Run(d, [&] {
        // A full disk: the file-size limit fails the write as one would.
        EXPECT_TRUE(nrtest::WithFileSizeLimit(8192, [&] { Click(d, "Btn_Save"); }));
        EXPECT_TRUE(d->GetNativeWindow() != nullptr) << "the dialog stays open";
        EXPECT_EQ(old, Bytes(target)) << "the old file byte for byte";
        ASSERT_EQ(2u, m_host.boxTexts.size());
        EXPECT_EQ(std::wstring(m_strings->GetString("IDS_SAVE_FAILED")), m_host.boxTexts[1]);
        // The source is deleted before the next save: the picture is still written.
        fs::remove(m_photos / "IMG_0001.JPG");
        m_host.boxAnswers = {MB_ANSWER_YES};
        Click(d, "Btn_Save");
    });
    EXPECT_EQ(1, result);
    EXPECT_EQ("JPEG 1200x900", Identify(target, "%m %wx%h"));
    d->Release();
}

TEST_F(SaveDialogTest, WithoutRenderResultTheMemoryErrorIsShown)
{
    m_host.SetImage(0, 0);
    m_host.boxAnswers = {MB_ANSWER_OK};
    CPhotoSaveDlg* d = NewDialog();
    int result = Run(d, [&] {
        Click(d, "Btn_Save");
        EXPECT_TRUE(d->GetNativeWindow() != nullptr);
        ASSERT_EQ(1u, m_host.boxTexts.size());
        EXPECT_EQ(std::wstring(m_strings->GetString("IDS_MEMORY_ERROR")), m_host.boxTexts[0]);
        Click(d, "Btn_Cancel");
    });
    EXPECT_EQ(DLG_RESULT_CLOSED, result);
    EXPECT_TRUE(fs::is_empty(m_out));
    d->Release();
}

TEST_F(SaveDialogTest, WithoutUiObjectsNothingRuns)
{
    m_host.resources->Release();
    m_host.resources = nullptr;
    CPhotoSaveDlg* d = NewDialog();
    EXPECT_EQ(DLG_RESULT_CLOSED, d->DoModal());
    EXPECT_EQ(nullptr, d->GetNativeWindow());
    d->Release();
}

TEST_F(SaveDialogTest, ChosenFolderIsStoredWithASlashAndShownAgain)
{
    fs::path chosen = m_dir.Path() / "chosen";
    fs::create_directories(chosen);
    CPhotoSaveDlg* d = NewDialog();
    d->m_browse = [&](PubLumora::Window* owner, const wchar_t* start, CZelStringW* out) {
        EXPECT_EQ(m_out.wstring(), std::wstring(start));
        auto* picker = new CFolderPickerDlg(RETASKA_UI_W, start);
        picker->AddRef();
        picker->SetRootFolders({m_dir.Path().wstring()});
        m_actions.Post([&, picker] {
            EXPECT_EQ(m_out.wstring(), std::wstring(picker->GetSelectedPath()));
            ASSERT_TRUE(picker->SelectPath(chosen.wstring().c_str()));
            m_driver.Pump();
            m_driver.Click(picker->GetNativeWindow(), "Btn_OK");
            m_driver.Pump();
        });
        int r = picker->DoModal(App(), nullptr, owner);
        *out = picker->GetChosen();
        picker->Release();
        return r == 1;
    };
    int result = Run(d, [&] {
        Click(d, "Btn_Browser");
        EXPECT_EQ(chosen.wstring() + L"/", std::wstring(El(d, "Txt_Path")->GetText()));
        Click(d, "Btn_Cancel");
    });
    EXPECT_EQ(DLG_RESULT_CLOSED, result);
    EXPECT_EQ(chosen.wstring() + L"/", Profile(L"SaveFolder"));
    result = Run(d, [&] {
        EXPECT_EQ(chosen.wstring() + L"/", std::wstring(El(d, "Txt_Path")->GetText()));
        Click(d, "Btn_Save");
    });
    EXPECT_EQ(1, result);
    EXPECT_TRUE(fs::exists(chosen / "IMG_0001_NR.jpg"));
    d->Release();
}

namespace {

// A folder of `length` characters below `base` (levels of at most 200), created when the
// system can make it.
fs::path LongFolder(const fs::path& base, size_t length)
{
    std::string folder = base.string() + "/";
    while (folder.size() < length) {
        folder += std::string(std::min<size_t>(200, length - folder.size()), 'f');
        if (folder.size() < length)
            folder += '/';
    }
    std::error_code error;
    fs::create_directories(folder, error);
    return folder;
}

// The working folder of the test moved to an empty folder of its own, so that a bare name
// written relative to it is seen; put back at the end of the scope.
class CWorkingFolder {
public:
    CWorkingFolder() : m_old(fs::current_path()) { fs::current_path(m_dir.Path()); }
    ~CWorkingFolder() { fs::current_path(m_old); }
    bool Empty() const { return fs::is_empty(m_dir.Path()); }

private:
    nrtest::CTempDir m_dir;
    fs::path m_old;
};

} // namespace

// Where a save goes when its folder is long: a Pictures folder (XDG user-dirs) of 322 and 340
// characters with no stored folder, and stored folders at the old 260-character buffer's bound,
// one over and far over. "Save to" shows the folder (its tip whole) and the photo is written
// into it, never as a bare name into the working folder.
TEST_F(SaveDialogTest, ALongFolderIsShownAndSavedIntoWhateverItsLength)
{
    const fs::path dirs = fs::path(getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
    const struct {
        const char* what;
        size_t pictures;
        size_t stored;
    } cases[] = {
        {"pictures 322", 322, 0}, {"pictures 340", 340, 0}, {"stored 258", 200, 258},
        {"stored 259", 200, 259}, {"stored 300", 200, 300}, {"stored 3000", 200, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CWorkingFolder working;
        nrtest::CTempDir base;
        const fs::path pictures = LongFolder(base / "pictures", c.pictures);
        std::ofstream(dirs) << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n";
        m_host.profile->user.erase(shelltest::CFakeProfile::Key(L"Retaska", L"SaveFolder"));
        fs::path expected = pictures;
        if (c.stored) {
            // Stored as the picker stores it: with its trailing '/'.
            expected = LongFolder(base / "stored", c.stored - 1);
            SetProfile(L"SaveFolder", expected.wstring() + L"/");
        }
        CPhotoSaveDlg* d = NewDialog();
        std::wstring shown, tip;
        int result = Run(d, [&] {
            Element* path = nrtest::Found(El(d, "Txt_Path"));
            shown = path->GetText();
            tip = path->GetToolTip();
            Click(d, "Btn_Save");
        });
        EXPECT_EQ(1, result);
        std::wstring want = expected.wstring() + (c.stored ? L"/" : L"");
        EXPECT_EQ(want, shown);
        EXPECT_EQ(want, tip);
        EXPECT_TRUE(fs::exists(expected / "IMG_0001_NR.jpg"));
        EXPECT_TRUE(working.Empty()) << "nothing written to the working folder";
        EXPECT_TRUE(m_host.boxTexts.empty());
        d->Release();
    }
    fs::remove(dirs);
}

// The system's own bounds stay: a target path at PATH_MAX - 1 bytes or a name at NAME_MAX
// bytes is written; one byte over, or far over, is refused with a message that says why,
// and nothing is written.
TEST_F(SaveDialogTest, ATargetPastTheSystemsBoundsIsRefusedWithAMessage)
{
    nrtest::CTempDir base;
    const std::string stem(20, 's');
    const struct {
        const char* what;
        size_t path; // the target's length (0: a short folder)
        size_t name; // the proposed name's stem (0: "IMG_0001")
        bool written;
    } cases[] = {
        {"path at the bound", 4095, 0, true}, {"path one over", 4096, 0, false},
        {"path far over", 9000, 0, false},    {"name at the bound", 0, 248, true},
        {"name one over", 0, 249, false},     {"name far over", 0, 1000, false},
    };
    const std::wstring source = m_host.source;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = c.name ? std::string(c.name, 'n') : "IMG_0001";
        m_host.source = (m_photos / (name + ".JPG")).wstring();
        std::string target = name + "_NR.jpg";
        fs::path folder = m_out;
        if (c.path) {
            // A folder past what the system can make is stored only.
            folder = LongFolder(base / std::to_string(c.path), c.path - 1 - target.size());
            ASSERT_EQ((folder / target).string().size(), c.path);
        }
        SetProfile(L"SaveFolder", folder.wstring());
        m_host.boxTexts.clear();
        m_host.boxAnswers = {MB_ANSWER_OK};
        CPhotoSaveDlg* d = NewDialog();
        int result = Run(d, [&] {
            Click(d, "Btn_Save");
            if (!c.written) // a refused save leaves the dialog open
                Click(d, "Btn_Cancel");
        });
        EXPECT_EQ(c.written ? 1 : DLG_RESULT_CLOSED, result);
        std::error_code error;
        EXPECT_EQ(c.written, fs::exists(folder / target, error));
        if (!c.written) {
            ASSERT_EQ(1u, m_host.boxTexts.size());
            EXPECT_EQ(std::wstring(m_strings->GetString("IDS_SAVE_PATH_TOO_LONG")), m_host.boxTexts[0]);
        } else {
            EXPECT_TRUE(m_host.boxTexts.empty());
        }
        d->Release();
    }
    m_host.source = source;
}

// A long folder chosen in the picker is the folder of the next save in the same editor too:
// the second dialog reads it back whole rather than falling back to Pictures.
TEST_F(SaveDialogTest, ALongFolderChosenInThePickerStaysForTheNextSave)
{
    nrtest::CTempDir base;
    const fs::path chosen = LongFolder(base.Path(), 300);
    CWorkingFolder working;
    CPhotoSaveDlg* d = NewDialog();
    d->m_browse = [&](PubLumora::Window*, const wchar_t*, CZelStringW* out) {
        *out = chosen.wstring().c_str();
        return true;
    };
    int result = Run(d, [&] {
        Click(d, "Btn_Browser");
        EXPECT_EQ(chosen.wstring() + L"/", std::wstring(nrtest::Found(El(d, "Txt_Path"))->GetText()));
        Click(d, "Btn_Save");
    });
    EXPECT_EQ(1, result);
    EXPECT_TRUE(fs::exists(chosen / "IMG_0001_NR.jpg"));
    fs::remove(chosen / "IMG_0001_NR.jpg");
    d->Release();

    CPhotoSaveDlg* second = NewDialog();
    std::wstring shown;
    result = Run(second, [&] {
        shown = nrtest::Found(El(second, "Txt_Path"))->GetText();
        Click(second, "Btn_Save");
    });
    EXPECT_EQ(1, result);
    EXPECT_EQ(chosen.wstring() + L"/", shown);
    EXPECT_TRUE(fs::exists(chosen / "IMG_0001_NR.jpg")) << "the second save goes to the chosen folder";
    EXPECT_TRUE(working.Empty());
    second->Release();
}

// No folder to save to: none found (no home to find Pictures in) or a stored one that is not
// absolute. Save says so and writes nothing, least of all a bare name into the working folder.
TEST_F(SaveDialogTest, WithoutAnAbsoluteFolderSaveSaysSoAndWritesNothing)
{
    const struct {
        const char* what;
        const wchar_t* stored; // null: none stored
    } cases[] = {
        {"no pictures folder", nullptr},
        {"a stored relative folder", L"photos/"},
        {"a stored bare name", L"photos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CWorkingFolder working;
        fs::create_directory("photos");
        nrtest::CEnvGuard home("HOME", nullptr);
        if (c.stored)
            SetProfile(L"SaveFolder", c.stored);
        else
            m_host.profile->user.erase(shelltest::CFakeProfile::Key(L"Retaska", L"SaveFolder"));
        m_host.boxTexts.clear();
        m_host.boxAnswers = {MB_ANSWER_OK};
        CPhotoSaveDlg* d = NewDialog();
        bool open = false;
        int result = Run(d, [&] {
            EXPECT_TRUE(d->GetTargetPath().IsEmpty());
            Click(d, "Btn_Save");
            open = d->GetNativeWindow() != nullptr;
            Click(d, "Btn_Cancel");
        });
        EXPECT_EQ(DLG_RESULT_CLOSED, result);
        EXPECT_TRUE(open) << "the dialog stays open for another folder";
        ASSERT_EQ(1u, m_host.boxTexts.size());
        EXPECT_EQ(std::wstring(m_strings->GetString("IDS_SAVE_NO_FOLDER")), m_host.boxTexts[0]);
        EXPECT_TRUE(fs::is_empty("photos"));
        size_t entries = 0;
        for (auto it = fs::directory_iterator(fs::current_path()); it != fs::directory_iterator(); ++it)
            ++entries;
        EXPECT_EQ(1u, entries) << "only the folder made here";
        d->Release();
    }
}

TEST_F(SaveDialogTest, PickerEnablesOkOnlyForAWritableFolder)
{
    struct {
        const wchar_t* folder;
        bool writable;
    } cases[] = {{L"/proc/self", false}, {L"", false}, {L"/no/such/folder", false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.writable, IsFolderWritable(c.folder)) << fs::path(c.folder);
    EXPECT_FALSE(IsFolderWritable(nullptr));
    EXPECT_TRUE(IsFolderWritable(m_out.wstring().c_str()));
    EXPECT_TRUE(fs::is_empty(m_out)) << "the test file is deleted";

    auto* picker = new CFolderPickerDlg(RETASKA_UI_W, (m_out.wstring() + L"/").c_str());
    picker->AddRef();
    picker->SetRootFolders({m_dir.Path().wstring(), L"/proc/self"});
    fs::create_directories(m_dir.Path() / ".hidden");
    m_actions.Post([&] {
        EXPECT_EQ(m_out.wstring(), std::wstring(picker->GetSelectedPath()));
        Element* ok = Find(picker->GetLayoutRoot(), "Btn_OK");
        EXPECT_TRUE(ok->IsEnabled());
        EXPECT_EQ(m_out.wstring(), std::wstring(Find(picker->GetLayoutRoot(), "Edt_Path")->GetText()));
        std::string dir = fs::path(RETASKA_TEST_OUTPUT_DIR).string();
        fs::create_directories(dir);
        EXPECT_TRUE(m_driver.Snapshot(picker->GetNativeWindow(), (dir + "/folder_picker.png").c_str()))
            << m_driver.LastError();
        // The first root, expanded on the way to the start folder, shows visible folders only.
        PubLumora::TreeItem* root = picker->GetTree()->GetRootItem(0);
        EXPECT_TRUE(root->IsExpanded());
        std::string dump = m_driver.DumpTree(picker->GetNativeWindow());
        EXPECT_NE(std::string::npos, dump.find("photos")) << dump;
        EXPECT_EQ(std::string::npos, dump.find(".hidden")) << dump;
        ASSERT_TRUE(picker->SelectPath(L"/proc/self"));
        m_driver.Pump();
        EXPECT_FALSE(ok->IsEnabled()) << "nothing can be made under /proc";
        m_driver.Click(picker->GetNativeWindow(), "Btn_OK");
        m_driver.Pump();
        EXPECT_TRUE(picker->GetNativeWindow() != nullptr) << "a disabled OK does nothing";
        m_driver.Click(picker->GetNativeWindow(), "Btn_Cancel");
    });
    EXPECT_EQ(0, picker->DoModal(App(), nullptr, m_owner->GetNativeWindow()));
    EXPECT_EQ(0, picker->GetChosen().GetLength());
    picker->Release();
}

// Enter while the tree has the focus takes the folder chosen there, as OK would: OK is the
// picker's default button.
TEST_F(SaveDialogTest, PickerTakesTheFolderChosenInTheTreeOnEnter)
{
    const fs::path chosen = m_dir.Path() / "chosen";
    fs::create_directories(chosen);
    auto* picker = new CFolderPickerDlg(RETASKA_UI_W, (m_out.wstring() + L"/").c_str());
    picker->AddRef();
    picker->SetRootFolders({m_dir.Path().wstring()});
    m_actions.Post([&] {
        PubLumora::Window* w = picker->GetNativeWindow();
        EXPECT_TRUE(m_driver.ClickTreeRow(w, "Tree_Folder", L"chosen")) << m_driver.LastError();
        m_driver.Pump();
        EXPECT_EQ(chosen.wstring(), std::wstring(picker->GetSelectedPath()));
        EXPECT_NE(Find(picker->GetLayoutRoot(), "Edt_Path"), App()->GetFocusedElement())
            << "the path line would take Enter itself";
        EXPECT_TRUE(m_driver.Key(w, VK_RETURN));
        m_driver.Pump();
        // Enter that took nothing leaves the picker open: Cancel ends it for the checks below.
        if (picker->GetChosen().IsEmpty())
            m_driver.Click(w, "Btn_Cancel");
    });
    EXPECT_EQ(1, picker->DoModal(App(), nullptr, m_owner->GetNativeWindow()));
    EXPECT_EQ(chosen.wstring() + L"/", std::wstring(picker->GetChosen()));
    picker->Release();
}

// On a machine without extra mounts a folder outside home is still reachable: the tree holds
// the root folder and the current folder beside home and Pictures, and the path line takes a
// typed path (Enter, or OK itself); a path that names no folder chooses nothing.
TEST_F(SaveDialogTest, PickerOffersTheRootAndTheCurrentFolderAndTakesATypedPath)
{
    const fs::path outside = m_dir.Path() / "outside home";
    const fs::path typed = m_dir.Path() / "typed";
    fs::create_directories(outside);
    fs::create_directories(typed / ".hidden" / "inner");
    ASSERT_NE(outside.string().rfind(getenv("HOME"), 0), 0u) << "the folder lies outside home";
    auto* picker = new CFolderPickerDlg(RETASKA_UI_W, (outside.wstring() + L"/").c_str());
    picker->AddRef();
    m_actions.Post([&] {
        PubLumora::Window* w = picker->GetNativeWindow();
        const std::string dump = m_driver.DumpTree(w);
        EXPECT_NE(std::string::npos, dump.find("File system (/)")) << dump;
        EXPECT_NE(std::string::npos, dump.find("Current folder")) << dump;
        EXPECT_EQ(outside.wstring(), std::wstring(picker->GetSelectedPath()))
            << "the current folder is selected";
        Element* ok = Find(picker->GetLayoutRoot(), "Btn_OK");
        EXPECT_TRUE(ok->IsEnabled());
        std::string dir = fs::path(RETASKA_TEST_OUTPUT_DIR).string();
        fs::create_directories(dir);
        EXPECT_TRUE(m_driver.Snapshot(w, (dir + "/folder_picker_outside_home.png").c_str()));
        // The selected row shows: the tree draws no selection, the picker's rows do.
        PubLumora::TreeItem* first = picker->GetTree()->GetSelectedItem();
        ASSERT_TRUE(first && first->GetElement());
        EXPECT_NE(0u, first->GetElement()->GetBackground());

        auto type = [&](const std::wstring& text) {
            EXPECT_TRUE(m_driver.Click(w, "Edt_Path")) << m_driver.LastError();
            EXPECT_TRUE(m_driver.Key(w, 'A', LUM_MOD_CTRL));
            EXPECT_TRUE(m_driver.Type(w, text.c_str()));
            EXPECT_TRUE(m_driver.Key(w, VK_RETURN));
            m_driver.Pump();
        };
        const struct {
            std::wstring text;
            std::wstring selected;
            bool inTree; // the tree's selection is the typed folder (a hidden one it does not show)
        } cases[] = {
            {L"/no/such/folder", L"", false},
            {L"relative/path", L"", false},
            {typed.wstring() + L"/", typed.wstring(), true},
            {L"  " + (typed / ".hidden" / "inner").wstring(), (typed / ".hidden" / "inner").wstring(), false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(NrWideToUtf8(c.text));
            type(c.text);
            EXPECT_EQ(c.selected, std::wstring(picker->GetSelectedPath()));
            EXPECT_EQ(!c.selected.empty(), ok->IsEnabled() != 0);
            if (c.inTree) {
                PubLumora::TreeItem* shown = picker->GetTree()->GetSelectedItem();
                ASSERT_TRUE(shown && shown->GetElement());
                EXPECT_STREQ(L"typed", Find(shown->GetElement(), "Txt_Folder")->GetText())
                    << "the tree shows the typed folder, not a root above it";
                EXPECT_EQ(picker->GetTree()->GetCurrentItem(), shown);
                EXPECT_NE(0u, shown->GetElement()->GetBackground()) << "the typed folder's row shows it";
                EXPECT_EQ(0u, first->GetElement() ? first->GetElement()->GetBackground() : 0u);
                m_driver.Pump();
                EXPECT_TRUE(m_driver.Snapshot(w, (dir + "/folder_picker_typed_path.png").c_str()));
            }
        }
        // Typed and chosen with OK at once, without Enter.
        EXPECT_TRUE(m_driver.Click(w, "Edt_Path"));
        EXPECT_TRUE(m_driver.Key(w, 'A', LUM_MOD_CTRL));
        EXPECT_TRUE(m_driver.Type(w, typed.wstring().c_str()));
        m_driver.Click(w, "Btn_OK");
    });
    EXPECT_EQ(1, picker->DoModal(App(), nullptr, m_owner->GetNativeWindow()));
    EXPECT_EQ(typed.wstring() + L"/", std::wstring(picker->GetChosen()));
    picker->Release();
}

} // namespace
