// The upload manager over a recording host: the checks a share goes through before the upload
// dialog (the service-2 limit, the GIF question, missing files), the entries the dialog gets,
// the usage block of a share, and Init with and without a profile.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/gv_object.h"
#include "sharing/upload_account_store.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_library.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

namespace {

// Records what the manager asks of its host; texts of the two warnings contain their counts.
class CRecordingHost : public IUploadMgrHost {
public:
    // Each getter the tests do not need answers E_FAIL, so the checks and the usage report
    // exercised here have to work with the profile, the texts, the message box and the usage call
    // alone.
    HRESULT GetFramework(IAPPFramework**) override { return E_FAIL; }
    HRESULT GetEventServ(Galvane3::IGVEventServ**) override { return E_FAIL; }
    HRESULT GetApplication(PubLumora::Application**) override { return E_FAIL; }
    HRESULT GetMainWindow(PubLumora::Window**) override { return E_FAIL; }
    HRESULT GetResources(PubLumora::Resources**) override { return E_FAIL; }
    HRESULT GetProfile(IAPPProfile** out) override
    {
        if (!m_profile)
            return E_FAIL;
        // The caller gets a reference of its own, as is usual for COM out parameters, so AddRef
        // comes before the pointer is handed over; the fake keeps none for itself.
        m_profile->AddRef();
        *out = m_profile;
        return S_OK;
    }
    CZelStringW* GetString(CZelStringW* out, const char* key) override
    {
        // The first text carries a "%s" and a "100%%" besides its two counts, so that a formatter
        // which treated it as a full printf format would show up. With 10 pictures and a limit of
        // 9 it must become "10 chosen, at most 9; %s stays 100%". An id not listed here gives an
        // empty text.
        std::string id(key);
        *out = id == "IDS_SELECTUPLOADWARN"   ? L"%d chosen, at most %d; %s stays 100%%"
               : id == "IDS_SELECTSHAREWARN2" ? L"GIF among %d (limit %d)?"
                                              : L"";
        return out;
    }
    void NotifyModal(int) override {}
    int MessageBox(PubLumora::Element*, const wchar_t* text, int buttons, int icon,
                   int defaultButton) override
    {
        // The text is copied into the record because the pointer belongs to the caller and may be
        // gone when the test looks at it.
        m_boxes.push_back(Box{text, buttons, icon, defaultButton});
        return m_answer;
    }
    HCURSOR GetCursor(int) override { return nullptr; }
    CZelStringW* GetWebShareLayoutPath(CZelStringW* out) override { return out; }
    CZelStringW* GetWebWinLayoutPath(CZelStringW* out) override { return out; }
    CZelStringW* GetIconsFolder(CZelStringW* out) override { return out; }
    CZelStringW* GetAppTitle(CZelStringW* out) override { return out; }
    HRESULT LoadThumbnail(const wchar_t*, CUploadImageData**) override { return E_FAIL; }
    int CalcDecodeScaleLevel(SIZE, SIZE) override { return 0; }
    HRESULT ResizeDib(const BYTE*, SIZE, BYTE**, DWORD*, int) override { return E_FAIL; }
    int CreatePictureFromDib(const BYTE*, ZELPICTURE**) override { return 0; }
    HRESULT LoadUserDefImg(const wchar_t*, int, const SIZE*, int, bool, Galvane3::GVLoadCallback, void*,
                           Galvane3::IGVImage2**) override
    {
        return E_FAIL;
    }
    HRESULT ReportUsage(int code, int size, const void* data) override
    {
        // The bytes are copied for the same reason as the box text: the block need only live for
        // the length of this call. The size is kept beside the copy, so a test can check both.
        const BYTE* bytes = static_cast<const BYTE*>(data);
        m_usage.push_back(Usage{code, size, std::vector<BYTE>(bytes, bytes + size)});
        return S_OK;
    }
    HRESULT GetAppKey(int, CZelStringW*, CZelStringW*) override { return E_FAIL; }

    struct Box {
        std::wstring text;
        int buttons, icon, defaultButton;
    };
    struct Usage {
        int code, size;
        std::vector<BYTE> data;
    };
    std::vector<Box> m_boxes;
    std::vector<Usage> m_usage;
    // What MessageBox returns. The GIF test sets 2 and 3 for its Yes and No; the default -1 is
    // neither and plays a box that got no answer.
    int m_answer = -1;
    // Not owned by the fake. While it is null GetProfile fails, and that is the state the Init
    // test depends on.
    IAPPProfile* m_profile = nullptr;
};

// One call of the dialog runner. The paths are copies, so they stay valid after the manager's
// entry list is gone.
struct DialogRun {
    CUploadMgr* manager;
    std::vector<std::wstring> paths;
    int service;
};
// Global because the runner is installed as a plain function that is handed no test object. SetUp
// empties it, and tests that loop over cases empty it again for each case.
std::vector<DialogRun> g_runs;

// Stands in for the real dialog: it notes the manager, service and paths, checks that the entries
// arrive without a preview, and returns 1. That 1 is what the tests expect back from
// ShowUploadDialog whenever the dialog ran.
int RecordDialog(CUploadMgr* manager, std::vector<ShareFileEntry>& entries, int service)
{
    DialogRun run{manager, {}, service};
    for (const ShareFileEntry& entry : entries) {
        run.paths.emplace_back(entry.path.GetString());
        EXPECT_EQ(entry.preview.Get(), nullptr);
    }
    g_runs.push_back(run);
    return 1;
}

class UploadMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_runs.clear();
        // The runner is set through a free function and not on the manager, so it outlasts the
        // fixture; TearDown takes it out again to keep it from reaching later tests.
        SharingSetUploadDialogRunner(RecordDialog);
        m_manager.SetHost(&m_host);
        // Both files really exist on disk because ShowUploadDialog looks for them. The capital
        // extension of the second checks that a GIF is recognised whatever its case.
        m_existing = Wide(m_dir.WriteFile("shot.jpg", "jpeg"));
        m_gif = Wide(m_dir.WriteFile("anim.GIF", "gif"));
    }
    void TearDown() override { SharingSetUploadDialogRunner(nullptr); }
    static CZelStringW Wide(const std::filesystem::path& path) { return NrUtf8ToWide(path.string()).c_str(); }
    // The same path many times over. Repeated entries count one by one towards the limit, so a
    // single file on disk is enough to test ten pictures.
    std::vector<CZelStringW> Copies(int count) const { return std::vector<CZelStringW>(count, m_existing); }

    // Members are destroyed in reverse order, so the manager goes before the host it points to,
    // and the directory with the files goes last. Keep the host declared ahead of the manager.
    nrtest::CTempDir m_dir;
    CRecordingHost m_host;
    CUploadMgr m_manager;
    CZelStringW m_existing, m_gif;
};

} // namespace

// Nine pictures pass and ten are stopped, but only for service 2; services 1 and 3 take ten
// without a box. The result is 0 or 1, so it also serves as the expected number of dialog runs.
TEST_F(UploadMgrTest, TheServiceTwoLimitStopsTenPicturesWithItsMessage)
{
    struct Case {
        int count, service, result;
        size_t boxes;
    } cases[] = {{10, 2, 0, 1}, {9, 2, 1, 0}, {10, 1, 1, 0}, {10, 3, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " for service " + std::to_string(c.service));
        m_host.m_boxes.clear();
        g_runs.clear();
        EXPECT_EQ(m_manager.ShowUploadDialog(Copies(c.count), c.service), c.result);
        ASSERT_EQ(m_host.m_boxes.size(), c.boxes);
        EXPECT_EQ(g_runs.size(), size_t(c.result));
        if (c.boxes) {
            const CRecordingHost::Box& box = m_host.m_boxes[0];
            // The counts fill the text's %d in order; nothing else of it is read as a directive.
            EXPECT_EQ(box.text, L"10 chosen, at most 9; %s stays 100%");
            EXPECT_EQ(box.buttons, 1);
            EXPECT_EQ(box.icon, 2);
            EXPECT_EQ(box.defaultButton, 1);
        } else {
            EXPECT_EQ(g_runs[0].service, c.service);
            EXPECT_EQ(g_runs[0].paths.size(), size_t(c.count));
        }
    }
}

TEST_F(UploadMgrTest, OnlyAListWithAGifAndAnotherPictureAsksTheGifQuestion)
{
    // One GIF alone shares without a question.
    EXPECT_EQ(m_manager.ShowUploadDialog({m_gif}, 1), 1);
    EXPECT_TRUE(m_host.m_boxes.empty());

    // Two files, one ".GIF": No (3) or no answer ends the share, Yes (2) runs the dialog.
    struct Case {
        int answer, result;
    } cases[] = {{3, 0}, {-1, 0}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        m_host.m_boxes.clear();
        g_runs.clear();
        m_host.m_answer = c.answer;
        EXPECT_EQ(m_manager.ShowUploadDialog({m_existing, m_gif}, 3), c.result);
        ASSERT_EQ(m_host.m_boxes.size(), 1u);
        // The question names the limit of 9 even for service 3, which the limit test shows taking
        // ten pictures without a warning; here the number is only part of the text.
        EXPECT_EQ(m_host.m_boxes[0].text, L"GIF among 2 (limit 9)?");
        EXPECT_EQ(m_host.m_boxes[0].buttons, 12);
        EXPECT_EQ(m_host.m_boxes[0].icon, 1);
        EXPECT_EQ(m_host.m_boxes[0].defaultButton, 4);
        EXPECT_EQ(g_runs.size(), size_t(c.result));
    }
}

// A list with no existing file returns 0 silently, with neither box nor dialog. One existing file
// is enough to run the dialog, and the missing paths are then passed on too, in their original
// order.
TEST_F(UploadMgrTest, MissingFilesDecideWhetherTheDialogRunsNotWhatItGets)
{
    CZelStringW missing1 = Wide(m_dir / "gone1.jpg"), missing2 = Wide(m_dir / "gone2.jpg");
    EXPECT_EQ(m_manager.ShowUploadDialog({missing1, missing2}, 1), 0);
    EXPECT_EQ(m_manager.ShowUploadDialog({}, 1), 0);
    // A folder is not a file to share.
    EXPECT_EQ(m_manager.ShowUploadDialog({Wide(m_dir.Path())}, 1), 0);
    EXPECT_TRUE(m_host.m_boxes.empty());
    EXPECT_TRUE(g_runs.empty());

    EXPECT_EQ(m_manager.ShowUploadDialog({missing1, m_existing, missing2}, 4), 1);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].manager, &m_manager);
    EXPECT_EQ(g_runs[0].service, 4);
    std::vector<std::wstring> expected = {missing1.GetString(), m_existing.GetString(), missing2.GetString()};
    EXPECT_EQ(g_runs[0].paths, expected);
}

// SetUp has installed the recorder, so it is taken out first. The file exists, which leaves the
// absent runner as the only reason for the 0.
TEST_F(UploadMgrTest, WithoutTheUploadDialogNothingIsShownAndTheAnswerIsZero)
{
    SharingSetUploadDialogRunner(nullptr);
    EXPECT_EQ(m_manager.ShowUploadDialog({m_existing}, 1), 0);
}

// The first byte is not simply the service number less one: 1, 2 and 3 give 0, 1 and 2, but 4
// gives 2 as well. The name follows without a terminator or a length, so an empty name leaves a
// block of one byte.
TEST(ShareUsage, ServiceByteThenTheTrimmedNameAsUtf16LittleEndian)
{
    // Service 3 gives 0x02; "  Ann " loses its blanks and becomes 41 00, 6E 00, 6E 00, seven bytes
    // in all.
    EXPECT_EQ(BuildShareUsageData(3, L"  Ann "),
              (std::vector<uint8_t>{0x02, 0x41, 0x00, 0x6E, 0x00, 0x6E, 0x00}));
    EXPECT_EQ(BuildShareUsageData(1, L"\tA\n"), (std::vector<uint8_t>{0x00, 0x41, 0x00}));
    EXPECT_EQ(BuildShareUsageData(2, L""), (std::vector<uint8_t>{0x01}));
    // A null name counts as an empty one.
    EXPECT_EQ(BuildShareUsageData(4, nullptr), (std::vector<uint8_t>{0x02}));
    // A character outside the basic plane goes as its surrogate pair, each unit low byte first.
    EXPECT_EQ(BuildShareUsageData(1, L"x\U0001F600"),
              (std::vector<uint8_t>{0x00, 0x78, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
    // Both characters fit one unit each: U+00E9 becomes E9 00 and U+4E2D becomes 2D 4E.
    EXPECT_EQ(BuildShareUsageData(1, L"\u00E9\u4E2D"), (std::vector<uint8_t>{0x00, 0xE9, 0x00, 0x2D, 0x4E}));
}

TEST_F(UploadMgrTest, TheShareUsageGoesToTheHostAsCode3101)
{
    CUploadMgr::ReportShareUsage(&m_manager, 3, L"  Ann ");
    // A null manager must be tolerated and send nothing, which is why one record is expected after
    // two calls.
    CUploadMgr::ReportShareUsage(nullptr, 3, L"Ann");
    ASSERT_EQ(m_host.m_usage.size(), 1u);
    EXPECT_EQ(m_host.m_usage[0].code, 3101);
    EXPECT_EQ(m_host.m_usage[0].size, 7);
    EXPECT_EQ(m_host.m_usage[0].data, (std::vector<BYTE>{0x02, 0x41, 0x00, 0x6E, 0x00, 0x6E, 0x00}));
}

TEST_F(UploadMgrTest, InitNeedsAHostWithAProfileAndToleratesAMissingLibrary)
{
    // A new manager is needed because SetUp has already given m_manager its host, so GetHost there
    // would say nothing about Init.
    CUploadMgr fresh;
    EXPECT_EQ(fresh.Init(nullptr, Wide(m_dir.Path())), E_FAIL);

    // No profile: the host stays, nothing else is made.
    EXPECT_EQ(fresh.Init(&m_host, Wide(m_dir.Path())), E_FAIL);
    EXPECT_EQ(fresh.GetHost(), &m_host);
    EXPECT_EQ(fresh.GetAccountStore(), nullptr);
    EXPECT_EQ(fresh.GetLibrary(), nullptr);
}
