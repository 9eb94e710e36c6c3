// The folder source as the owner the enumeration thread reports to: a folder reported gone is
// kept as the pending result by the worker while the UI thread takes it, under the source's lock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "browser/folder_enum_thread.h"
#include "browser/sgv_file_source.h"
#include "folder_test_helpers.h"

namespace {

namespace fs = std::filesystem;

class CThreadedSource : public CSGVFileSource {
public:
    CThreadedSource() : CSGVFileSource(nullptr) {}
    HRESULT GetEventServ(Galvane3::IGVEventServ** out) override
    {
        if (!out)
            return E_FAIL;
        *out = m_events;
        (*out)->AddRef();
        return S_OK;
    }
    CGVAutoPtr<nrtest::CRecordingEventServ> m_events{new nrtest::CRecordingEventServ};
};

} // namespace

TEST(FolderSourceThreads, AFolderReportedGoneIsTakenWhileTheWorkerReports)
{
    nrtest::CFakeHome home;
    CThreadedSource source;
    source.Init();
    ASSERT_NE(source.GetTree(), nullptr);
    std::string gone = home.desktop + "/alpha/";
    fs::remove_all(gone);
    for (int round = 0; round < 10; ++round) {
        source.PostFolderRequest(SGVFT_DESKTOP_SUBFOLDER, nrtest::Wide(gone), L"", 0);
        // The UI thread asks for the pending result while the worker may be storing it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        HRESULT taken = E_FAIL;
        while (FAILED(taken) && std::chrono::steady_clock::now() < deadline) {
            taken = source.OnEnumResult(0, 0, nullptr);
            std::this_thread::yield();
        }
        ASSERT_EQ(taken, S_OK) << "round " << round;
    }
    CSGVFSDataComputerFolder alpha(CZelStringW(), SGVFT_DESKTOP_SUBFOLDER, nrtest::Wide(gone), CZelStringW());
    EXPECT_EQ(SGVFSFindEqualNode(source.GetTree(), &alpha), nullptr) << "the vanished folder left the tree";
    source.UnInit();
}
