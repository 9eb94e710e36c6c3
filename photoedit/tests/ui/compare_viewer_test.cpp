// The compare viewer over two photo viewers of a real window: the display layer's locks (row
// addresses, refusals, the references they leave), the modes and their factors, the listener
// list, and the halves kept in step while one is panned. The edit window's layout is checked
// for every element its parts name, with the kinds they need.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/gv_tracklog.h"
#include "testing/temp_dir.h"
#include "lumora/photo_viewer.h"
#include "photoedit/compare_photo_viewer.h"
#include "test_windows.h"
#include "win/registry.h"
#include "window/ui_resources.h"
#include "window_test_helpers.h"

namespace {

using PubLumora::Element;
using PubLumora::PhotoViewer;

// A w x h picture of 24 bits with its own DIB; every byte of row y (from the bottom) is y.
CGVAutoPtr<CImageData> MakePicture(int w, int h)
{
    // Each row is padded to a multiple of four bytes, as a DIB needs: width 3 gives (9 + 3) & ~3 =
    // 12 and width 8 gives (24 + 3) & ~3 = 24. The lock test's stride of 12 and its row offsets
    // rest on this.
    int stride = (w * 3 + 3) & ~3;
    // The rows follow the 40-byte header directly, so a 3 x 2 picture takes 40 + 12 * 2 = 64
    // bytes.
    std::vector<BYTE> dib(40 + size_t(stride) * h);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = w;
    // A positive height marks the rows as bottom-up: the first row in memory is the lowest one of
    // the picture.
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 24;
    memcpy(dib.data(), &header, 40);
    // The fill covers the padding bytes too. memset keeps only the low byte of y, so in a picture
    // 400 rows high row 256 starts again at 0.
    for (int y = 0; y < h; ++y)
        memset(dib.data() + 40 + size_t(y) * stride, y, size_t(stride));
    CGVAutoPtr<CImageData> image(new CImageData());
    int tag = 1;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(image->SetRawData(dib.data(), int(dib.size()), &tag, w, h), S_OK);
    return image;
}

// Trace lines go to a file while the test runs.
class TraceCapture {
public:
    // Capturing takes three settings: the output path in the environment, LogLevel in the registry
    // and the nLog switch of this process. The destructor clears them instead of restoring earlier
    // values, so only one capture should live at a time.
    explicit TraceCapture(const std::string& path) : m_path(path)
    {
        setenv("NOCTERRA_DEBUG_OUTPUT", path.c_str(), 1);
        HKEY key = nullptr;
        // RegCreateKeyExW opens the key when it is already there, so an earlier test that left it
        // behind does no harm.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\TrackLog", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr);
        DWORD level = 1;
        RegSetValueExW(key, L"LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
        RegCloseKey(key);
        GVTrackLogSwitches().nLog = 1;
    }
    ~TraceCapture()
    {
        GVTrackLogSwitches().nLog = 0;
        unsetenv("NOCTERRA_DEBUG_OUTPUT");
        HKEY key = nullptr;
        // Opened, not created, so that the cleanup adds no key of its own. Only the value is
        // deleted; the key itself stays.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\TrackLog", 0, KEY_ALL_ACCESS, &key) ==
            ERROR_SUCCESS) {
            RegDeleteValueW(key, L"LogLevel");
            RegCloseKey(key);
        }
    }
    // The file is read from its start on each call, so a later call also sees the lines written
    // since. A file that cannot be opened gives an empty string, and a search in it then fails the
    // test.
    std::string Text() const
    {
        std::ifstream in(m_path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};

// Each rectangle of the table is locked on a 3 x 2 picture, and the reference count is compared
// with the one taken before the loop. A granted lock must add one reference until its unlock, and
// a refused one must add none.
TEST(DispLayerTest, LockRectLendsRowsBottomUpAndRefusesWhatLiesOutside)
{
    nrtest::CTempDir dir;
    TraceCapture trace((dir.Path() / "trace.txt").string());
    CGVAutoPtr<CImageData> image = MakePicture(3, 2);
    // This is the start of the DIB with its header, which is why the granted offsets in the table
    // begin at 40.
    const BYTE* base = image->GetBits();
    CGVAutoPtr<CDispLayer> layer(new CDispLayer(image));
    // Taken after the smart pointer has its own reference, so the checks below count only what the
    // locks add.
    const LONG held = layer->RefCount();

    // A granted lock points at the lowest row of the rectangle, at 40 + (2 - bottom) * 12 + left *
    // 3. For {0, 0, 3, 1} that is 40 + 12 + 0 = 52, and for {1, 1, 3, 2} it is 40 + 0 + 3 = 43.
    struct Case {
        RECT r;
        int result;
        ptrdiff_t offset; // of bits from the DIB's start
    } cases[] = {
        {{0, 0, 3, 2}, 0, 40},      // the bottom row first
        {{0, 0, 3, 1}, 0, 40 + 12}, // the top row is the last in the buffer
        {{1, 1, 3, 2}, 0, 40 + 3},  // one pixel in
        {{0, 0, 4, 2}, -1, 0},      // right beyond the width
        {{0, 0, 3, 3}, -1, 0},      // bottom beyond the height
        {{-1, 0, 2, 2}, -1, 0},     // left before the picture
        {{1, 0, 1, 2}, -1, 0},      // empty
        {{2, 0, 1, 2}, -1, 0},      // inverted
        {{0, 2, 3, 1}, -1, 0},      // inverted rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom);
        PubLumora::LumLockRecord record{};
        record.left = c.r.left;
        record.top = c.r.top;
        record.right = c.r.right;
        record.bottom = c.r.bottom;
        // Fatal on a mismatch, since the row address and the unlock below mean something only when
        // the result is the expected one.
        ASSERT_EQ(layer->LockRect(&record), c.result);
        if (c.result == 0) {
            // The stride is the whole picture's, padding included, even when the rectangle is
            // narrower: {1, 1, 3, 2} covers two pixels, 6 bytes, and still reports 12.
            EXPECT_EQ(record.stride, 12);
            EXPECT_EQ(record.bitCount, 24);
            EXPECT_EQ(record.bits - base, c.offset);
            EXPECT_EQ(layer->RefCount(), held + 1) << "a lock holds the layer";
            // Only a granted lock is unlocked; a refused one took no reference that could be given
            // back.
            EXPECT_EQ(layer->UnlockRect(&record), 0);
        }
        EXPECT_EQ(layer->RefCount(), held) << "nothing is left behind";
    }
    EXPECT_NE(trace.Text().find("---->LockRect Error!\n"), std::string::npos);
    EXPECT_EQ(layer->GetScaleTag(), 1);
    SIZE size{};
    EXPECT_EQ(layer->GetSize(&size)->cx, 3);
    EXPECT_EQ(size.cy, 2);

    // A layer nobody holds lends nothing and is not freed by the refusal.
    CDispLayer* loose = new CDispLayer(image);
    // The rectangle is the whole picture, which the loop above locked with success, so the refusal
    // can only come from the missing reference.
    PubLumora::LumLockRecord record{0, 0, 0, 3, 2, nullptr, 0, 0};
    EXPECT_EQ(loose->LockRect(&record), -1);
    EXPECT_EQ(loose->RefCount(), 0);
    EXPECT_NE(trace.Text().find("---->LockRect nRef is wrong\n"), std::string::npos);
    // Deleted directly, because no reference was ever counted that a Release could give back.
    delete loose;

    // Without picture: nothing.
    CGVAutoPtr<CDispLayer> empty(new CDispLayer(nullptr));
    EXPECT_EQ(empty->LockRect(&record), -1);
    EXPECT_EQ(empty->GetScaleTag(), 0);
}

// The second argument of SetLayerImage chooses where the size comes from: 1 takes the fixed size
// passed in, 0 takes the picture's own. The returns of 0 cover a mode that lacks what it needs,
// and GetSize then shows which source is in use.
TEST(ImgDataProviderTest, FixedOrLayerSizeAndReferencedLayers)
{
    CGVAutoPtr<CImgDataProvider> provider(new CImgDataProvider());
    // Starts at -1 so that a GetSize which wrote nothing would not pass for a size of 0.
    SIZE size{-1, -1};
    EXPECT_EQ(provider->GetSize(&size)->cx, 0) << "fixed at 0 x 0 until set";
    EXPECT_EQ(provider->GetLayer(1), nullptr);
    CGVAutoPtr<CImageData> image = MakePicture(8, 6);
    EXPECT_EQ(provider->SetLayerImage(nullptr, 1, image), 0) << "fixed needs a size";
    EXPECT_EQ(provider->SetLayerImage(nullptr, 0, nullptr), 0);
    EXPECT_EQ(provider->SetLayerImage(nullptr, 0, image), 1);
    provider->GetSize(&size);
    EXPECT_EQ(size.cx, 8);
    // Unlike the picture's 8 x 6, so the size read back tells the fixed size from the layer's.
    SIZE fixed{16, 12};
    EXPECT_EQ(provider->SetLayerImage(&fixed, 1, image), 1);
    provider->GetSize(&size);
    EXPECT_EQ(size.cx, 16);
    EXPECT_EQ(size.cy, 12);
    EXPECT_EQ(provider->GetLayer(0), nullptr);
    PubLumora::IVILayer* layer = provider->GetLayer(1);
    ASSERT_NE(layer, nullptr);
    // One reference is the provider's and the other was added by GetLayer, so the caller must
    // release what it gets.
    EXPECT_EQ(static_cast<CDispLayer*>(layer)->RefCount(), 2) << "referenced for the caller";
    layer->Release();
}

class CompareViewerTest : public shelltest::WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so the failure has to be
        // checked here before its objects are used.
        if (HasFatalFailure())
            return;
        // The left viewer and the centre line start collapsed in a grid that declares a single
        // column, so the window begins with the right half alone. Compare mode has to show both
        // and share the width.
        WriteProgramFile("UI/Test_Compare.xml", R"(<Grid Name="Grd_Viewer" Columns="*">
            <PhotoViewer Name="pv_Ctrl_left" Column="0" Visibility="Collapsed"/>
            <PhotoViewer Name="pv_Ctrl_right" Column="1"/>
            <Border Name="PL_Center_Line" Column="1" Width="2" HorizontalAlignment="Left" Visibility="Collapsed"/>
          </Grid>)");
        m_window = shelltest::NewWindow<shelltest::CTestWindow>();
        // The plug-in's window layer loads layouts by their full path.
        std::wstring layout = NrUtf8ToWide((ProgramFolder() / "UI/Test_Compare.xml").string());
        // The client size sets the widths expected later: 800 for one half alone and 400 for each
        // of two.
        ASSERT_EQ(1, m_window->CreateFromLayout(App(), nullptr, WS_POPUP, layout.c_str(), L"CompareTest",
                                                nullptr, 0, 0, 800, 400));
        m_window->ShowWindow(SW_SHOW);
        m_driver.Pump();
        m_viewer = new CComparePhotoViewer(m_window->GetLayoutRoot());
        ASSERT_EQ(m_viewer->Init(), 1);
        // The halves are looked up by name in the layout, apart from the viewer under test, so the
        // tests read the real controls. The cast gives null for a missing name as well as for an
        // element of another kind.
        m_before = dynamic_cast<PhotoViewer*>(Find(m_window->GetLayoutRoot(), "pv_Ctrl_left"));
        m_after = dynamic_cast<PhotoViewer*>(Find(m_window->GetLayoutRoot(), "pv_Ctrl_right"));
        ASSERT_TRUE(m_before && m_after);
    }
    // TearDown runs even after a fatal failure in SetUp, hence the null checks. The viewer lets go
    // of the window's elements first, while the window still exists; then the window is destroyed
    // and its reference released.
    void TearDown() override
    {
        if (m_viewer)
            m_viewer->UnInit();
        m_viewer = nullptr;
        if (m_window) {
            m_window->DestroyWindow();
            m_window->Release();
        }
        WindowLayerTest::TearDown();
    }

    shelltest::CTestWindow* m_window = nullptr;
    CGVAutoPtr<CComparePhotoViewer> m_viewer;
    // Borrowed pointers: they are never released here and must not be used once the window is
    // destroyed.
    PhotoViewer* m_before = nullptr; // the window's
    PhotoViewer* m_after = nullptr;
};

TEST_F(CompareViewerTest, CompareWhileFittedFitsBothForEqualSizesAndUsesTheAfterFactorOtherwise)
{
    // In a half of about 400 x 400 this photo is limited by its width, at 400 / 600, while the 300
    // x 300 result is square like the half. The two fit factors therefore differ in the second
    // case.
    CGVAutoPtr<CImageData> photo = MakePicture(600, 400);
    struct Case {
        const char* name;
        int afterW, afterH;
    } cases[] = {{"equal sizes", 600, 400}, {"cropped after", 300, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_viewer->SetMode(COMPARE_MODE_AFTER);
        m_viewer->SetImage(COMPARE_HALF_BEFORE, photo);
        CGVAutoPtr<CImageData> result = MakePicture(c.afterW, c.afterH);
        m_viewer->SetImage(COMPARE_HALF_AFTER, result);
        m_viewer->FitToView();
        m_driver.Pump();
        EXPECT_TRUE(m_after->IsVisible());
        EXPECT_FALSE(m_before->IsVisible());
        EXPECT_FALSE(Find(m_window->GetLayoutRoot(), "PL_Center_Line")->IsVisible());

        m_viewer->SetMode(COMPARE_MODE_BOTH);
        m_driver.Pump();
        EXPECT_TRUE(m_before->IsVisible());
        EXPECT_TRUE(Find(m_window->GetLayoutRoot(), "PL_Center_Line")->IsVisible());
        EXPECT_NEAR(m_after->GetActualWidth(), 400, 1) << "two columns of one share";
        EXPECT_TRUE(m_after->IsFitMode());
        // With equal sizes each half can fit itself and both reach the same factor. Otherwise the
        // before half takes over the after half's factor, so that the same detail has the same
        // size on both sides.
        if (c.afterW == 600) {
            EXPECT_TRUE(m_before->IsFitMode());
            EXPECT_NEAR(m_before->GetScale(), m_after->GetScale(), 1e-9);
        } else {
            EXPECT_NEAR(m_before->GetScale(), m_after->GetFitScale(), 1e-9) << "the after half's fit factor";
            // Without this the line above would prove nothing: had both halves the same fit
            // factor, it could not show whose was used.
            EXPECT_NE(m_before->GetFitScale(), m_after->GetFitScale());
        }
        EXPECT_NEAR(m_viewer->GetFitScale(), m_after->GetFitScale(), 1e-9);
        EXPECT_EQ(m_viewer->CanPan(), 0);

        // Back to one half: the whole width again, still fitted.
        m_viewer->SetMode(COMPARE_MODE_AFTER);
        m_driver.Pump();
        EXPECT_NEAR(m_after->GetActualWidth(), 800, 1);
        EXPECT_TRUE(m_after->IsFitMode());
    }

    // A zoomed view keeps its factor and offset into compare mode, on both halves.
    m_viewer->SetScale(2.0);
    // The halves still hold the 600 x 400 photo and the 300 x 300 result of the last case, so a
    // common factor of 2 shows that a zoomed view is not fitted anew on entering compare mode.
    const double offset[2] = {-50, -30};
    m_viewer->SetOffset(offset);
    m_viewer->SetMode(COMPARE_MODE_BOTH);
    double b[2] = {0, 0}, a[2] = {0, 0};
    m_before->GetOffset(b);
    m_after->GetOffset(a);
    EXPECT_DOUBLE_EQ(m_before->GetScale(), 2.0);
    EXPECT_DOUBLE_EQ(m_after->GetScale(), 2.0);
    EXPECT_DOUBLE_EQ(a[0], -50);
    EXPECT_DOUBLE_EQ(b[1], -30);
    EXPECT_DOUBLE_EQ(m_viewer->GetActiveScale(), 2.0);
}

// An owner for two listener methods that count their calls. OnFirst reports whatever stop holds as
// its handled flag, and OnSecond leaves the flag alone, so a test decides through stop whether the
// walk goes on.
class CListenerProbe : public CUIComponentBase {
public:
    CListenerProbe() : CUIComponentBase(nullptr, nullptr) {}
    int OnFirst(PhotoViewer*, PubLumora::EventArgs*, int* handled)
    {
        ++first;
        *handled = stop;
        return 0;
    }
    int OnSecond(PhotoViewer*, PubLumora::EventArgs*, int*)
    {
        ++second;
        return 0;
    }
    int first = 0, second = 0, stop = 0;
};

TEST_F(CompareViewerTest, AListenerAddedTwiceIsKeptOnceAndHandledStopsTheWalk)
{
    CGVAutoPtr<CListenerProbe> probe(new CListenerProbe());
    // The baseline holds the smart pointer's reference, so the later checks see just what the
    // listener list adds.
    const LONG alone = probe->RefCount();
    auto first = MakeCompareViewerListener(probe.Get(), &CListenerProbe::OnFirst, COMPARE_KEY_CHANGED);
    auto second = MakeCompareViewerListener(probe.Get(), &CListenerProbe::OnSecond, COMPARE_KEY_CHANGED);
    m_viewer->AddListener(first);
    m_viewer->AddListener(first);
    m_viewer->AddListener(second);
    EXPECT_EQ(m_viewer->GetListenerCount(), 2);
    // The second add of the same listener must not take a reference either, and the local listener
    // objects are not counted.
    EXPECT_EQ(probe->RefCount(), alone + 2) << "one reference per entry";

    // Starts at -1 to show that the flag is written even when no listener handles the event.
    int handled = -1;
    EXPECT_EQ(m_viewer->Dispatch(COMPARE_KEY_CHANGED, m_after, nullptr, &handled), 0);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(probe->first, 1) << "called once, not once per add";
    EXPECT_EQ(probe->second, 1);
    EXPECT_EQ(m_viewer->Dispatch(COMPARE_KEY_LOADED, m_after, nullptr, &handled), 0);
    EXPECT_EQ(probe->first, 1) << "another key reaches nobody";
    // From now on OnFirst handles the event. It was added first and so is called first, which
    // keeps OnSecond's count at 1.
    probe->stop = 1;
    EXPECT_EQ(m_viewer->Dispatch(COMPARE_KEY_CHANGED, m_after, nullptr, &handled), 1);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(probe->second, 1) << "the walk stopped at the first that handled it";

    m_viewer->RemoveListener(first);
    EXPECT_EQ(m_viewer->GetListenerCount(), 1);
    // One entry is left here, so its reference must go with UnInit. TearDown calls UnInit again,
    // so a second call has to be harmless.
    m_viewer->UnInit();
    EXPECT_EQ(probe->RefCount(), alone) << "UnInit lets every owner go";
}

TEST_F(CompareViewerTest, PanningOneHalfMovesTheOtherInCompareMode)
{
    CGVAutoPtr<CImageData> photo = MakePicture(600, 400);
    // The half values combine as flags, so a single call gives both halves the same picture.
    m_viewer->SetImage(COMPARE_HALF_BEFORE | COMPARE_HALF_AFTER, photo);
    m_viewer->SetMode(COMPARE_MODE_BOTH);
    // At factor 3 the photo is 1800 x 1200, larger than a half of about 400 x 400 both ways, so
    // there is room to pan in either direction.
    m_viewer->SetScale(3.0);
    m_driver.Pump();
    ASSERT_TRUE(m_after->CanPan());
    // Both directions are tried, since either half may lead. The second drag begins at the offset
    // the first one left, which is why the start is read anew in each pass.
    for (const char* dragged : {"pv_Ctrl_right", "pv_Ctrl_left"}) {
        SCOPED_TRACE(dragged);
        PhotoViewer* moved = std::string(dragged) == "pv_Ctrl_right" ? m_after : m_before;
        PhotoViewer* other = moved == m_after ? m_before : m_after;
        double start[2] = {0, 0};
        moved->GetOffset(start);
        // Positions are fractions of the element, so going from 0.5, 0.5 to 0.3, 0.4 is a drag of
        // about 80 pixels left and 40 up in a 400 x 400 half.
        ASSERT_TRUE(m_driver.PressAt(m_window->GetNativeWindow(), dragged, 0.5, 0.5)) << m_driver.LastError();
        ASSERT_TRUE(m_driver.DragTo(m_window->GetNativeWindow(), dragged, 0.3, 0.4)) << m_driver.LastError();
        ASSERT_TRUE(m_driver.ReleaseAt(m_window->GetNativeWindow(), dragged, 0.3, 0.4))
            << m_driver.LastError();
        m_driver.Pump();
        double a[2] = {0, 0}, b[2] = {0, 0};
        moved->GetOffset(a);
        other->GetOffset(b);
        // Two halves that never moved would also have equal offsets, so the drag must first be
        // shown to have had an effect.
        EXPECT_NE(a[0], start[0]) << "the drag panned";
        EXPECT_DOUBLE_EQ(a[0], b[0]);
        EXPECT_DOUBLE_EQ(a[1], b[1]);
    }
    EXPECT_EQ(m_viewer->CanPan(), 1);
}

// The edit window's layout loads with the plug-in's resources and holds every element the
// edit window, view manager, edit manager, panels and crop tool look up, of the kinds they use.
TEST_F(CompareViewerTest, TheEditLayoutHoldsEveryNamedElement)
{
    // The resources are copied into the test's own folder under the path used for the plug-in, so
    // the source tree is not touched.
    std::filesystem::create_directories(m_dir.Path() / "Plugins/Retaska/UI");
    std::filesystem::copy(RETASKA_UI_RESOURCES_TEXT, m_dir.Path() / "Plugins/Retaska/UI",
                          std::filesystem::copy_options::recursive);
    // The trailing slash matters: file names are appended straight to this root below.
    std::wstring root = NrUtf8ToWide((m_dir.Path() / "Plugins/Retaska/UI/").string());
    UiResourceSet resources(App());
    // Set before the loads, which name only a resource kind and a skin or language and so depend
    // on the root.
    resources.SetAbsoluteRoot(root.c_str());
    ASSERT_EQ(resources.LoadResource(UI_RESOURCE_SKIN, L"Normal"), 1);
    ASSERT_EQ(resources.LoadResource(UI_RESOURCE_ANIMATION, L"Normal"), 1);
    ASSERT_EQ(resources.LoadResource(UI_RESOURCE_LANGUAGE, L"en"), 1);
    UiStringFile strings(App());
    ASSERT_EQ(strings.Load(L"ResultEdit_String.xml", root.c_str(), L"en"), 1);
    for (const char* id :
         {"IDS_REMINSAVE", "IDS_MEMORY_ERROR", "IDS_TIPS_ZOOM_FITIN", "IDS_TIPS_ZOOM_11", "IDS_INPUT_WARNING",
          "IDS_ASSHOT", "IDS_AUTO", "IDS_CUSTOM", "IDS_CROPRATIO_ORIGINAL"})
        EXPECT_FALSE(strings.GetString(id).IsEmpty()) << id;

    Element* layout = nullptr;
    ASSERT_EQ(App()->LoadLayoutFile((root + L"App_Edit.xml").c_str(), &layout, resources.GetDictionary()), 1)
        << LumGetLastErrorText();
    // The kind is compared with GetType() and does not follow from the name's prefix: Btn_ColorSel
    // and Btn_Rulers must be 4, like the Chk_ elements, where the other Btn_ entries are 3. With 0
    // only the presence is checked.
    struct Named {
        const char* name;
        int kind; // 0: any
    } names[] = {
        {"Dpn_Main", 0},        {"Dpl_Title", 0},
        {"Btn_Colse", 3},       {"Btn_Save", 3},
        {"Btn_Share", 3},       {"Btn_ToolClose", 3},
        {"Dpn_Disable", 0},     {"Chk_WaitRight", 4},
        {"Grd_Viewer", 8},      {"Can_Crop", 5},
        {"pv_Ctrl_left", 76},   {"pv_Ctrl_right", 76},
        {"PL_Center_Line", 0},  {"Chk_Compare", 4},
        {"Chk_Zoom", 4},        {"Btn_ZoomIn", 3},
        {"Btn_ZoomOut", 3},     {"Pan_LineTools", 0},
        {"Btn_CropApply", 3},   {"Btn_CropCancel", 3},
        {"Chk_Wait", 4},        {"Pan_Before", 0},
        {"Pan_After", 0},       {"Spn_Edit", 22},
        {"Spn_Content", 0},     {"Btn_Reset", 3},
        {"Btn_Undo", 3},        {"Btn_Redo", 3},
        {"Chk_Basic", 4},       {"Chk_BasicSub", 4},
        {"Dpn_Basic", 0},       {"Dpn_BasicTitle", 0},
        {"Btn_ColorSel", 4},    {"Cmb_FileSize", 117},
        {"Scr_Temp", 13},       {"Edt_Temp", 112},
        {"Scr_Tint", 13},       {"Edt_Tint", 112},
        {"Scr_Bri", 13},        {"Edt_Bri", 112},
        {"Scr_Contrast", 13},   {"Edt_Contrast", 112},
        {"Scr_Sat", 13},        {"Edt_Sat", 112},
        {"Chk_Tone", 4},        {"Chk_ToneSub", 4},
        {"Dpn_Tone", 0},        {"Dpn_ToneTitle", 0},
        {"Scr_Highlights", 13}, {"Edt_Highlights", 112},
        {"Scr_Light", 13},      {"Edt_Light", 112},
        {"Scr_Shadows", 13},    {"Edt_Shadows", 112},
        {"Scr_Darks", 13},      {"Edt_Darks", 112},
        {"Chk_Crop", 4},        {"Chk_CropSub", 4},
        {"Dpn_Crop", 0},        {"Dpn_CropTitle", 0},
        {"Chk_DoCrop", 4},      {"Dpn_CropWork", 0},
        {"Btn_Rulers", 4},      {"Chk_Lock", 4},
        {"Txt_TWidth", 2},      {"Txt_THeight", 2},
        {"Btn_Other", 3},       {"Cmb_Proportion", 117},
        {"Scr_Ru", 13},         {"Edt_Ru", 112},
        {"Pan_Crop", 0},        {"Btn_Center", 3},
        {"Btn_LT", 3},          {"Btn_LB", 3},
        {"Btn_RT", 3},          {"Btn_RB", 3},
        {"Btn_T", 3},           {"Btn_B", 3},
        {"Btn_L", 3},           {"Btn_R", 3},
        {"Can_CropLine", 0},    {"Txt_DL", 2},
        {"Txt_DH", 2},          {"Txt_L", 2},
        {"Txt_H", 2},           {"Txt_Sub", 2},
    };
    // Failures here are not fatal, so one run lists every missing or wrong element; the null check
    // keeps a missing one from being used.
    for (const Named& n : names) {
        Element* e = Find(layout, n.name);
        EXPECT_NE(e, nullptr) << n.name;
        if (!e)
            continue;
        if (n.kind) {
            EXPECT_EQ(e->GetType(), n.kind) << n.name;
        }
    }
    PubLumora::Object* turn = nullptr;
    Element* line = Find(layout, "Can_CropLine");
    // Fatal, because the element is used on the next line.
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->FindObject("RT_Angle", &turn)) << "the ruler's rotate transform";
    if (turn)
        turn->Release();
    // The crop overlay lies over the after half: the same grid column.
    Element* crop = Find(layout, "Can_Crop");
    Element* after = Find(layout, "pv_Ctrl_right");
    // Column numbers can be compared only within one grid, so the parents must match first.
    EXPECT_EQ(crop->GetParent(), after->GetParent());
    EXPECT_EQ(crop->GetColumn(), after->GetColumn());

    Element* menu = nullptr;
    ASSERT_EQ(App()->LoadLayoutFile((root + L"Menu_Share.xml").c_str(), &menu, resources.GetDictionary()), 1)
        << LumGetLastErrorText();
    EXPECT_EQ(menu->GetType(), PubLumora::LUM_KIND_MENU);
    for (const char* item : {"Itm_FaceBook", "Itm_Twitter", "Itm_Flickr"}) {
        Element* e = Find(menu, item);
        // The null test comes first, so a missing item fails by name instead of crashing.
        EXPECT_TRUE(e && e->GetType() == PubLumora::LUM_KIND_MENU_ITEM) << item;
    }
    // The two loaded roots and the transform from FindObject are released by the caller; elements
    // returned by Find are not.
    menu->Release();
    layout->Release();
}

} // namespace
