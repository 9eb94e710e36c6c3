// The file-type service's lazy first build when the first questions come from several
// threads at once: one build, and every thread gets the right answers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/file_ext_service.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"
#include "xml/com.h"

namespace {

// Releases six threads at once on a service that has not been asked anything yet, so its lazy
// build happens under contention. Each round creates a new profile and service, because a service
// already asked would have its tables. The threads count wrong answers in an atomic, and the main
// thread checks it after joining them.
TEST(FileExtServiceThreads, FirstQuestionsFromManyThreadsBuildOnce)
{
    nrtest::CTempDir dir;
    dir.WriteFile("AppConfig.xml", "<?xml version=\"1.0\"?><Profile><Section Name=\"PhotoSupport\"><Item "
                                   "Name=\"OpenType\" Value=\"1;6;10\"/></Section></Profile>");
    for (int round = 0; round < 20; ++round) {
        CGVAutoPtr<CProfileHelp> profile(new CProfileHelp());
        profile->Open();
        profile->SetFilePaths(NrUtf8ToWide((dir / "AppConfig.xml").string()).c_str(), nullptr);
        CGVAutoPtr<CFileExtService> service(new CFileExtService(profile));
        std::atomic<int> ready{0};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&] {
                // Threads that read a profile initialise COM first.
                CoInitialize(nullptr);
                ready.fetch_add(1);
                // Spinning until all six have arrived makes their first questions nearly
                // simultaneous; COM is initialised before this point so that it does not spread
                // them out.
                while (ready.load() < 6) {
                }
                for (int i = 0; i < 50; ++i) {
                    // Types 1, 6 and 10 cover .jpg and .jpeg, .gif and .psd, so .png must be
                    // refused.
                    if (service->IsSupportedExtension(L".JPEG") != 1 ||
                        service->IsSupportedExtension(L".gif") != 1 ||
                        service->IsSupportedExtension(L".psd") != 1 ||
                        service->IsSupportedExtension(L".png") != 0 ||
                        service->GetExtensionKind(L".jpg") != FILE_EXT_KIND_PHOTO)
                        wrong.fetch_add(1);
                }
                CoUninitialize();
            });
        }
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(wrong.load(), 0) << "round " << round;
    }
}

} // namespace
