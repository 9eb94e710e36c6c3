// The upload dialog with 200 files: the time from asking for the dialog until the twelve entries
// in view show their thumbnails, read in the background around the visible range (the visible
// ones first). The dialog runs in the sharing tests' surroundings (UI application, event
// service, upload manager over the real web-sharing library); the host's thumbnail decodes each
// 1600 x 1200 JPEG whole and fits it into 160 x 120. Counter "visible_first": 1 when the first
// twelve files read were the twelve in view.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "share_ui_fixture.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_thumb_mgr.h"
#include "win/text_convert.h"

namespace fs = std::filesystem;

namespace {

class CUploadListBench : public sharetest::ShareDialogTest {
public:
    void Up()
    {
        SetUp();
        m_host.loadThumbnail = [this](const wchar_t* path, CUploadImageData** out) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_read.push_back(path);
            }
            *out = sharetest::ThumbnailOfFile(path, 160, 120);
            return *out ? S_OK : E_FAIL;
        };
        // No service answers: the sign-in fails, the list is shown all the same.
        m_manager.GetAccountStore()->SaveAccount(0, L"at-1", L"ts-1", L"Ann", L"u-1001", L"");
        fs::path folder = m_dir.Path() / "bench";
        fs::create_directories(folder);
        static const char* const kColours[] = {"navy-orange", "darkgreen-khaki", "purple-pink",
                                               "black-skyblue"};
        for (int i = 0; i < 200; ++i) {
            fs::path base = folder / ("base" + std::to_string(i % 4) + ".jpg");
            if (!fs::exists(base)) {
                std::string command = "convert -size 1600x1200 plasma:" + std::string(kColours[i % 4]) +
                                      " -quality 90 '" + base.string() + "'";
                if (system(command.c_str()) != 0)
                    return;
            }
            fs::path file = folder / ("p" + std::to_string(i) + ".jpg");
            fs::copy_file(base, file, fs::copy_options::overwrite_existing);
            ShareFileEntry entry;
            entry.path = NrUtf8ToWide(file.string()).c_str();
            m_entries.push_back(entry);
        }
    }
    void Down() { TearDown(); }
    void TestBody() override {}
    bool Ready() const { return m_entries.size() == 200; }

    // Seconds until the twelve entries in view show their thumbnails; negative when they never do.
    double OpenOnce(bool* visibleFirst)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_read.clear();
        }
        CQLUpload2WebDlg* dialog = new CQLUpload2WebDlg(&m_manager);
        dialog->AddRef();
        double seconds = -1;
        auto start = std::chrono::steady_clock::now();
        // Polled from the dialog's loop every millisecond (the fixture's PostWhen waits 5).
        std::function<bool()> shownAll = [&] {
            PubLumora::Window* w = FindWindowOf(L"DLG_UPLOAD");
            auto* grid = w ? static_cast<PubLumora::TemplateGrid*>(El(w, "Tmg_SelPic")) : nullptr;
            if (!grid)
                return false;
            for (int i = 0; i < 12; ++i) {
                PubLumora::Element* entry = grid->GetItemElement(i);
                PubLumora::Element* thumb = nullptr;
                if (!entry || !entry->FindName("Img_Thumb", &thumb) || !thumb)
                    return false;
                auto* image = static_cast<PubLumora::Image*>(thumb);
                bool shown = !image->GetSource()[0] && image->GetBitmap();
                thumb->Release();
                if (!shown)
                    return std::chrono::steady_clock::now() - start > std::chrono::seconds(30);
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return true;
        };
        std::function<void()> poll = [&] {
            if (shownAll()) {
                m_driver.Click(FindWindowOf(L"DLG_UPLOAD"), "Btn_Colse");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_actions.Post(poll);
        };
        m_actions.Post(poll);
        dialog->Run(m_entries, 1);
        dialog->Release();
        std::lock_guard<std::mutex> lock(m_mutex);
        *visibleFirst = m_read.size() >= 12;
        for (size_t i = 0; *visibleFirst && i < 12; ++i)
            *visibleFirst = m_read[i] == m_entries[i].path.GetString();
        return seconds;
    }

private:
    std::vector<ShareFileEntry> m_entries;
    std::mutex m_mutex;
    std::vector<std::wstring> m_read;
};

void BM_UploadListFirstThumbnails(benchmark::State& state)
{
    CUploadListBench bench;
    bench.Up();
    if (!bench.Ready()) {
        state.SkipWithError("the pictures could not be made (ImageMagick's convert)");
        bench.Down();
        return;
    }
    bool visibleFirst = true;
    for (auto _ : state) {
        bool first = false;
        double seconds = bench.OpenOnce(&first);
        if (seconds < 0) {
            state.SkipWithError("the visible thumbnails never showed");
            break;
        }
        visibleFirst = visibleFirst && first;
        state.SetIterationTime(seconds);
    }
    state.counters["visible_first"] = visibleFirst ? 1 : 0;
    bench.Down();
}
BENCHMARK(BM_UploadListFirstThumbnails)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

// Like every test program, the benchmark runs in a private home of its own: the dialog's
// settings, profile and temporary files never reach the user's.
int main(int argc, char** argv)
{
    nrtest::MakePrivateHome("nocterra-bench");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nrtest::RemovePrivateHome();
    return 0;
}
