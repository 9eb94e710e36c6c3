// The upload dialog's run through the UI layer's test driver against the tests' photo service
// and the real web-sharing library: items uploaded one after the other, the first failure's
// report and the retry, cancelling at each point of a run, service 3's new album around the
// first photo, service 2 waiting for its merged picture, and the progress figures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "share_ui_fixture.h"
#include "sharing/merge_photo_thread.h"
#include "sharing/share_events.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_login_dlg.h"
#include "sharing/web_share_connection.h"
#include "sharing/web_share_library.h"
#include "testing/env_guard.h"
#include "testing/found.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

using namespace sharetest;
using PubLumora::Element;
using PubLumora::Window;

namespace {

// Each item takes an equal share of the hundred, and its bytes move the figure within that share.
// Index 1 of 4 with half its bytes sent is 1.5 / 4 = 37.5 percent, shown as 37. Cutting must
// happen once, at the end: 100 / 3 cut first to 33 would make three finished items 99.
TEST(UploadProgress, ExactIntegersTruncatedOnceAndCappedAtAHundred)
{
    const uint64_t kT = 1000;
    // `index` is the number of items already finished, so index equal to count means the whole run
    // is done; `done` and `total` are bytes of the item being sent.
    struct Case {
        int index, count;
        uint64_t done, total;
        int percent;
    };
    for (Case c : {// four items: each start, the end, and halfway through index 1
                   Case{0, 4, 0, 0, 0}, Case{1, 4, 0, 0, 25}, Case{2, 4, 0, 0, 50}, Case{3, 4, 0, 0, 75},
                   Case{4, 4, 0, 0, 100}, Case{1, 4, kT / 2, kT, 37}, Case{1, 4, kT, kT, 50},
                   // more bytes reported than the file has: a completed file
                   Case{1, 4, 5 * kT, kT, 50}, Case{3, 4, kT + 1, kT, 100},
                   // 97 items end at 100 (a float run shows 99); 3 items, not 100 / 3 first
                   Case{97, 97, 0, 0, 100}, Case{96, 97, kT, kT, 100}, Case{96, 97, kT - 1, kT, 99},
                   Case{1, 3, 0, 0, 33}, Case{2, 3, 0, 0, 66}, Case{3, 3, 0, 0, 100}, Case{2, 3, kT, kT, 100},
                   // a total of 0 shows the item's start value
                   Case{1, 4, 0, 0, 25}, Case{1, 4, 777, 0, 25}, Case{2, 3, 5, 0, 66},
                   // files of many gigabytes in a long run do not overflow
                   Case{999, 1000, uint64_t(1) << 62, uint64_t(1) << 62, 100},
                   Case{500, 1000, uint64_t(1) << 61, uint64_t(1) << 62, 50},
                   // nothing to send, or an index past the end
                   Case{0, 0, 0, 0, 0}, Case{5, 4, 0, 0, 100}, Case{-1, 4, 0, 0, 0}}) {
        EXPECT_EQ(UploadProgressPercent(c.index, c.count, c.done, c.total), c.percent)
            << c.index << " of " << c.count << ", " << c.done << "/" << c.total;
    }
}

// The user's browser for the service's pages: an "xdg-open" first on the path that writes the
// address it was given into a file.
class CPageRecorder {
public:
    // The recorder's directory comes first so its script is found before a real browser opener.
    // The system directories stay on the path because the script itself needs mv.
    CPageRecorder() : m_path("PATH", (m_dir.Path() / "bin").string() + ":/usr/bin:/bin")
    {
        std::string page = (m_dir.Path() / "page").string();
        // The address is written to a ".part" file and then renamed. A rename within one directory
        // happens in one step, so Take can't find the page file while it is still half written.
        std::filesystem::path script =
            m_dir.WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + page + ".part\"\nmv \"" +
                                                page + ".part\" \"" + page + "\"\n");
        // A script without the execute bit would not be run from the path.
        chmod(script.c_str(), 0755);
    }
    // The address opened (five seconds at most), taken away.
    std::string Take()
    {
        std::filesystem::path page = m_dir.Path() / "page";
        // The script runs in a process of its own, so sleeping here does not hold it up, and no
        // window messages are needed for the page to appear.
        for (int i = 0; i < 500 && !std::filesystem::exists(page); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // If no page came, the empty string makes the caller's comparison fail instead of leaving
        // the test waiting.
        std::string address = std::filesystem::exists(page) ? nrtest::ReadFile(page) : std::string();
        // Removed so that the next call waits for a new address and does not return this one
        // again.
        std::filesystem::remove(page);
        return address;
    }

private:
    // Declared ahead of m_path, whose initialiser already uses this directory; swapping the two
    // would read it before it is constructed.
    nrtest::CTempDir m_dir;
    nrtest::CEnvGuard m_path;
};

// Adds to the shared dialog fixture what a run needs: sign-in, held upload bodies, large files,
// and readers for the items' states and marks. A typical test signs in, sets how the service
// answers, and then acts and checks inside Run's callback while the window is open.
class UploadRunTest : public UploadDialogFixture {
protected:
    void TearDown() override
    {
        // A test that ended early on a failed assertion may have left bodies held, so they are
        // released before the base fixture shuts down. The provider is null when the test never
        // got as far as Serve.
        if (m_provider)
            m_provider->HoldBodies(false);
        UploadDialogFixture::TearDown();
    }
    void SignIn(int service)
    {
        // The service has to be up before the sign-in, which goes through its pages.
        Serve(service);
        SignInThroughBrowser(service);
    }
    // Runs the dialog; `inside` acts on its window. A window still open afterwards is closed
    // (m_closedByTest) on the loop's next turn, which a dialog that ended itself never takes.
    bool Run(int service, std::vector<ShareFileEntry> entries, std::function<void(Window*)> inside)
    {
        m_closedByTest = false;
        // Counted up before the dialog opens, so that a close posted by an earlier run finds a
        // different number and does nothing.
        ++m_runs;
        return UploadDialogFixture::Run(service, std::move(entries), std::move(inside));
    }
    bool Ready(Window* w) override
    {
        // The tests click Share or check its effects at once, so the window counts as ready only
        // when that button is enabled.
        return WaitUntil([&] { return nrtest::Found(El(w, "Btn_Share"))->IsEnabled(); });
    }
    void Close(Window*) override
    {
        // The close is posted, not done here, so that a dialog already ending by itself can finish
        // first. The condition is true from the start; the only delay is the turn of the loop. The
        // run number is captured by value, as m_runs may have moved on by then.
        PostWhen([] { return true; },
                 [this, run = m_runs] {
                     // All three must hold: the same run, a window still on screen and a dialog
                     // object. Otherwise a dialog that had ended itself would be reported as
                     // closed by the test.
                     if (run == m_runs && FindWindowOf(L"DLG_UPLOAD") && m_dialog) {
                         m_closedByTest = true;
                         m_dialog->EndDialog(DLG_RESULT_CLOSED);
                     }
                 });
    }
    // A photo as large as a camera's (16 MB, more than the loopback socket buffers take): a
    // small JPEG with padding after its end, which readers stop before. A body held by the
    // service has then not gone out whole when the upload is cancelled.
    ShareFileEntry LargeEntry(const char* name)
    {
        std::filesystem::path file = Picture(name);
        // A file that already has its padding is left alone, so asking for the same name in every
        // round of a loop does not add another 16 MB each time.
        if (std::filesystem::file_size(file) < 1024 * 1024) {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            std::string padding(16 * 1024 * 1024, '\0');
            out.write(padding.data(), std::streamsize(padding.size()));
        }
        ShareFileEntry entry;
        entry.path = NrUtf8ToWide(file.string()).c_str();
        return entry;
    }
    std::vector<int> States()
    {
        // As the tests below show, 0 is an item not uploaded yet, 1 one that was uploaded, and 2
        // one that failed or was cancelled while being sent.
        std::vector<int> states;
        for (int i = 0; i < m_dialog->GetItemCount(); ++i)
            states.push_back(m_dialog->GetItem(i)->state);
        return states;
    }
    std::string Text(const char* key)
    {
        // Looked up through the manager, so an expectation built on it follows the string table
        // and not a copy of the wording.
        CZelStringW text;
        m_manager.GetString(&text, key);
        return U8(text);
    }
    // Queues a click on the element without dispatching it: it is handled after what is queued
    // already and before anything posted later.
    void QueueClick(Window* w, const char* name)
    {
        Element* e = El(w, name);
        ASSERT_TRUE(Shown(e) && e->IsEnabled()) << name;
        // The middle of the element, turned from its own coordinates into the window's, because
        // the mouse messages posted below carry window positions.
        PubLumora::LumPoint c = e->PointToWindow(
            {e->GetCanvasLeft() + e->GetActualWidth() / 2, e->GetCanvasTop() + e->GetActualHeight() / 2});
        LPARAM at = MAKELPARAM(int(c.x), int(c.y));
        PostMessageW(w->GetHandle(), WM_MOUSEMOVE, 0, at);
        PostMessageW(w->GetHandle(), WM_LBUTTONDOWN, 0x0001, at);
        PostMessageW(w->GetHandle(), WM_LBUTTONUP, 0, at);
    }
    // Pumps until the service holds one more upload body than before (the run goes on meanwhile).
    bool Held()
    {
        // The target grows by one with each call and is not reset between runs: the first call
        // waits for one held body, the second for two. Call it once for every upload that is
        // expected to be held.
        int count = ++m_holds;
        // The service is asked with a wait of zero so that this thread keeps pumping. The run
        // moves from item to item through messages, and a blocking wait would stop it before the
        // held file is reached.
        return WaitUntil([&] { return m_provider->WaitHeld(count, std::chrono::milliseconds(0)); }, 30);
    }
    // The marks of the entries: 1 "Img_Done", 2 "Img_Fail", 0 neither, 3 both.
    std::vector<int> Marks(Window* w)
    {
        std::vector<int> marks;
        for (int i = 0; i < m_dialog->GetItemCount(); ++i)
            marks.push_back((Shown(InEntry(w, i, "Img_Done")) ? 1 : 0) +
                            (Shown(InEntry(w, i, "Img_Fail")) ? 2 : 0));
        return marks;
    }
    bool Finished(Window* w)
    {
        return WaitUntil([&] { return Shown(El(w, "Dpl_Finished")); }, 30);
    }

    // Tells the two endings apart: false after Run means the dialog ended itself, true means its
    // window was still open and had to be closed.
    bool m_closedByTest = false;
    int m_runs = 0;  // a late close from an earlier run leaves this one alone
    int m_holds = 0; // bodies the service held so far
};

// Follows three items through a failure at the second: a run that stops there, a retry that starts
// again at the failed item, and the finished panel with its link. The provider's list of attempts
// is what proves that the first item is not sent twice.
TEST_F(UploadRunTest, TheFirstFailureStopsTheRunAndRetrySendsOnlyTheItemsNotUploaded)
{
    SignIn(1);
    m_provider->SetFileStatus("b.jpg", 500);
    // Only the difference is compared later, so albums the service already has do not matter.
    size_t albumsBefore = m_provider->Albums().size();
    Run(1, Entries({"a.jpg", "b.jpg", "c.jpg"}), [&](Window* w) {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Shown(InEntry(w, i, "Chk_Edit"))) << i;
        ASSERT_TRUE(m_driver.Click(w, "Btn_Share")) << m_driver.LastError();
        EXPECT_TRUE(m_dialog->GetFlags() & UPLOAD_FLAG_SHARED);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(Shown(InEntry(w, i, "Chk_Edit"))) << "no edit button once sharing started: " << i;
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_Error")); }, 30));
        // The third item stays at 0, neither sent nor failed, because the run stops at the first
        // failure.
        EXPECT_EQ(States(), (std::vector<int>{1, 2, 0}));
        EXPECT_EQ(Marks(w), (std::vector<int>{1, 2, 0}));
        EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Error"))->GetText()),
                  "Shared: 1. Not shared: 2. Retry to share the rest.");
        EXPECT_EQ(m_provider->Attempts(), (std::vector<std::string>{"a.jpg", "b.jpg"}))
            << "item 3 is not tried";
        for (const char* name : {"Dpl_Wait", "Btn_Retry", "Btn_Cancel"})
            EXPECT_TRUE(Shown(El(w, name))) << name;
        for (const char* name : {"Txt_Process", "Btn_Share", "Chk_Wait"})
            EXPECT_FALSE(Shown(El(w, name))) << name;
        EXPECT_FALSE(m_dialog->GetFlags() & UPLOAD_FLAG_RUNNING);
        // The current item stays on the failed one, index 1, which is where the retry goes on.
        EXPECT_EQ(m_dialog->GetCurrentItem(), 1);
        Snap(w, "upload_run_failure.png");

        // A status of 0 takes the forced failure away, so the same file is accepted on the retry.
        m_provider->SetFileStatus("b.jpg", 0);
        ASSERT_TRUE(m_driver.Click(w, "Btn_Retry")) << m_driver.LastError();
        EXPECT_EQ(Marks(w), (std::vector<int>{1, 0, 0})) << "the retried item's mark goes";
        EXPECT_TRUE(Shown(El(w, "Txt_Process")));
        EXPECT_FALSE(Shown(El(w, "Txt_Error")));
        ASSERT_TRUE(Finished(w));
        EXPECT_EQ(States(), (std::vector<int>{1, 1, 1}));
        // "b.jpg" appears twice, once refused and once accepted, while "a.jpg" appears once.
        EXPECT_EQ(m_provider->Attempts(), (std::vector<std::string>{"a.jpg", "b.jpg", "b.jpg", "c.jpg"}));
        EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Process"))->GetText()), "100%");
        EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Finish"))->GetText()), "Your pictures were shared.");
        for (const char* name : {"Btn_OK", "Dpl_Finished"})
            EXPECT_TRUE(Shown(El(w, name))) << name;
        for (const char* name : {"Btn_Cancel", "Btn_Share", "Dpl_Wait", "Dpl_Mul", "Txt_UserName"})
            EXPECT_FALSE(Shown(El(w, name))) << name;
        Snap(w, "upload_run_finished.png");
        // The page of the first photo the service gave.
        CPageRecorder browser;
        // The recorder must exist before the click, since it is what puts the script on the path.
        ASSERT_TRUE(m_driver.Click(w, "Btn_Link")) << m_driver.LastError();
        EXPECT_EQ(browser.Take(), m_provider->Base() + "/photos/" + m_provider->Photos()[0].id);
    });
    // One new album, made when sharing started; the retry kept it.
    std::vector<nrtest::CShareProvider::Album> albums = m_provider->Albums();
    ASSERT_EQ(albums.size(), albumsBefore + 1);
    std::vector<nrtest::CShareProvider::Photo> photos = m_provider->Photos();
    ASSERT_EQ(photos.size(), 3u);
    // Photos from before and after the retry must name the same album; a retry that made its own
    // would also break the count above.
    for (const nrtest::CShareProvider::Photo& photo : photos)
        EXPECT_EQ(photo.fields.at("album"), albums.back().id) << photo.fileName;
}

// The keys the shortcuts box names: Tab moves a focus that shows, and Enter in the message box
// presses Share, the dialog's default button.
TEST_F(UploadRunTest, TabMovesTheFocusAndEnterInTheMessageShares)
{
    SignIn(2);
    Run(2, Entries({"a.jpg"}), [&](Window* w) {
        ASSERT_TRUE(nrtest::Found(El(w, "Edt_Info"))->IsFocused());
        ASSERT_TRUE(m_driver.Key(w, VK_TAB)) << m_driver.LastError();
        EXPECT_FALSE(nrtest::Found(El(w, "Edt_Info"))->IsFocused());
        Snap(w, "upload_tab_focus.png");
        // Shift+Tab brings the focus back to the message box, where the Enter below has to arrive.
        ASSERT_TRUE(m_driver.Key(w, VK_TAB, LUM_MOD_SHIFT));
        ASSERT_TRUE(nrtest::Found(El(w, "Edt_Info"))->IsFocused());
        // Checked before Enter, so that the flag seen afterwards can only come from that key and
        // not from the two Tabs.
        EXPECT_FALSE(m_dialog->GetFlags() & UPLOAD_FLAG_SHARED);
        ASSERT_TRUE(m_driver.Key(w, VK_RETURN));
        EXPECT_TRUE(m_dialog->GetFlags() & UPLOAD_FLAG_SHARED);
        ASSERT_TRUE(Finished(w));
    });
    EXPECT_EQ(m_provider->Photos().size(), 1u);
}

// With a single item the report is a text of its own, without the counts of shared and failed
// pictures.
TEST_F(UploadRunTest, OneItemThatFailsShowsTheSingleReportAndCancelThenCloses)
{
    SignIn(1);
    m_provider->SetFileStatus("a.jpg", 500);
    Run(1, Entries({"a.jpg"}), [&](Window* w) {
        ASSERT_TRUE(m_driver.Click(w, "Btn_Share"));
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_Error")); }, 30));
        EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Error"))->GetText()), Text("IDS_UPLOAD_REPORT_3"));
        EXPECT_EQ(States(), std::vector<int>{2});
        // Nothing was uploaded: cancelling ends the dialog.
        ASSERT_TRUE(m_driver.Click(w, "Btn_Cancel"));
    });
    // This is the counterpart of cancelling after one picture was shared, where the window stays
    // open with a panel. Here there is nothing to report.
    EXPECT_FALSE(m_closedByTest) << "the dialog ended itself";
}

// The first file is held part way, so the button is pressed during a real transfer. All three ways
// out must end the dialog, stop the upload thread and leave no photo behind.
TEST_F(UploadRunTest, ClosingDuringTheFirstItemEndsTheDialogAndLeavesNothingAtTheService)
{
    SignIn(1);
    for (const char* button : {"Btn_Cancel", "Btn_Colse", "Btn_OK"}) {
        SCOPED_TRACE(button);
        // Switched on again in each round, as the end of the round releases the bodies.
        m_provider->HoldBodies(true);
        Run(1, {LargeEntry("large.jpg"), Entries({"b.jpg"})[0]}, [&](Window* w) {
            ASSERT_TRUE(m_driver.Click(w, "Btn_Share"));
            ASSERT_TRUE(Held());
            ASSERT_TRUE(m_driver.Click(w, button)) << m_driver.LastError();
        });
        EXPECT_FALSE(m_closedByTest) << "the dialog ended itself";
        // Read after Run has returned, so the dialog object has to outlive its window.
        EXPECT_EQ(m_dialog->GetUploadThread(), nullptr) << "the window's end stopped the upload thread";
        m_provider->HoldBodies(false);
        // Gives a body that was wrongly still on its way time to arrive. Without the pause the two
        // checks below could pass too early.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(m_provider->Photos().empty());
        EXPECT_TRUE(m_provider->Attempts().empty());
    }
}

// The third of five is the large file, so the run stops there with two pictures already shared.
// Unlike a cancel during the first item, the dialog stays open and shows how many went out and a
// link to the first of them.
TEST_F(UploadRunTest, CancelOrCloseDuringTheThirdOfFiveStopsAfterItAndReportsTwo)
{
    SignIn(1);
    std::vector<ShareFileEntry> entries = Entries({"a.jpg", "b.jpg"});
    entries.push_back(LargeEntry("large.jpg"));
    for (const ShareFileEntry& e : Entries({"d.jpg", "e.jpg"}))
        entries.push_back(e);
    for (const char* button : {"Btn_Cancel", "Btn_Colse", "Btn_OK"}) {
        SCOPED_TRACE(button);
        // The service keeps its lists over the three rounds, and each round adds two attempts and
        // two photos. This count is therefore also the index of the round's first photo, used for
        // the link below.
        size_t attemptsBefore = m_provider->Attempts().size();
        m_provider->HoldBodies(true);
        Run(1, entries, [&](Window* w) {
            ASSERT_TRUE(m_driver.Click(w, "Btn_Share"));
            ASSERT_TRUE(Held()) << ::testing::PrintToString(States())
                                << U8(nrtest::Found(El(w, "Txt_Error"))->GetText());
            // The result is ignored on purpose: the figure may still be at 40 when the wait ends,
            // and the checks below accept that.
            WaitUntil([&] { return U8(nrtest::Found(El(w, "Txt_Process"))->GetText()) != "40%"; }, 5);
            EXPECT_EQ(m_dialog->GetCurrentItem(), 2);
            EXPECT_EQ(States(), (std::vector<int>{1, 1, 0, 0, 0}));
            // Part of the held file went out: between the item's start and its end.
            int percent = std::stoi(U8(nrtest::Found(El(w, "Txt_Process"))->GetText()));
            // Two of five items done is 40 percent and three would be 60, so a partly sent third
            // item lies from 40 up to, but not including, 60.
            EXPECT_GE(percent, 40);
            EXPECT_LT(percent, 60);
            EXPECT_TRUE(static_cast<PubLumora::CheckBox*>(nrtest::Found(El(w, "Chk_Wait")))->IsChecked());
            EXPECT_FALSE(nrtest::Found(El(w, "Dpl_MEdtAlbum"))->IsEnabled());
            EXPECT_FALSE(nrtest::Found(El(w, "Btn_Change"))->IsEnabled());
            if (std::string(button) == "Btn_Cancel")
                Snap(w, "upload_run_progress.png");

            ASSERT_TRUE(m_driver.Click(w, button)) << m_driver.LastError();
            ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Dpl_Canceled")); }, 10));
            EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Cancel"))->GetText()),
                      "Sharing was stopped. Pictures shared: 2.");
            // The item that was being sent is marked 2, the same as a failure; the two after it
            // were not started and stay 0.
            EXPECT_EQ(States(), (std::vector<int>{1, 1, 2, 0, 0}));
            EXPECT_TRUE(Shown(El(w, "Btn_OK")));
            for (const char* name : {"Btn_Cancel", "Btn_Share", "Dpl_Wait", "Dpl_Finished"})
                EXPECT_FALSE(Shown(El(w, name))) << name;
            if (std::string(button) == "Btn_Cancel")
                Snap(w, "upload_run_cancelled.png");
            CPageRecorder browser;
            ASSERT_TRUE(m_driver.Click(w, "Btn_Link_Cancel")) << m_driver.LastError();
            // The link leads to the first photo of this round, not the first the service ever
            // received.
            EXPECT_EQ(browser.Take(),
                      m_provider->Base() + "/photos/" + m_provider->Photos()[attemptsBefore].id);
        });
        m_provider->HoldBodies(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<std::string> attempts = m_provider->Attempts();
        // Only the attempts added in this round are compared. The cancelled file is not among
        // them, so its body did not reach the service whole.
        EXPECT_EQ(std::vector<std::string>(attempts.begin() + long(attemptsBefore), attempts.end()),
                  (std::vector<std::string>{"a.jpg", "b.jpg"}));
    }
}

// The run has already stopped at the failure, so Cancel has no transfer to interrupt and the panel
// appears at once. The count is 1: the failed second item and the untried third are left out.
TEST_F(UploadRunTest, CancelAfterAFailureShowsTheCancelledPanelWithTheUploadedCount)
{
    SignIn(1);
    m_provider->SetFileStatus("b.jpg", 500);
    Run(1, Entries({"a.jpg", "b.jpg", "c.jpg"}), [&](Window* w) {
        ASSERT_TRUE(m_driver.Click(w, "Btn_Share"));
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Btn_Retry")); }, 30));
        ASSERT_TRUE(m_driver.Click(w, "Btn_Cancel"));
        EXPECT_TRUE(Shown(El(w, "Dpl_Canceled")));
        EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Cancel"))->GetText()),
                  "Sharing was stopped. Pictures shared: 1.");
        EXPECT_TRUE(Shown(El(w, "Btn_OK")));
        for (const char* name : {"Btn_Cancel", "Btn_Share", "Dpl_Wait", "Dpl_Mul"})
            EXPECT_FALSE(Shown(El(w, name))) << name;
    });
    // One picture was shared, so there is something to report and the window waits for the user;
    // the fixture had to close it.
    EXPECT_TRUE(m_closedByTest) << "the dialog stays with its panel";
    EXPECT_EQ(m_provider->Attempts(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// Tests the race between a click and the end of an upload. The click is in the queue first and the
// item's success report comes behind it, so the dialog handles a cancel for an item that has in
// fact been delivered. It must count that item as shared and not start the fourth.
TEST_F(UploadRunTest, CancelThatComesAfterTheThirdItemFinishedReportsThreeAndSendsNoMore)
{
    SignIn(1);
    m_provider->HoldBodies(true);
    std::vector<ShareFileEntry> entries = Entries({"a.jpg", "b.jpg"});
    entries.push_back(LargeEntry("large.jpg"));
    for (const ShareFileEntry& e : Entries({"d.jpg", "e.jpg"}))
        entries.push_back(e);
    Run(1, entries, [&](Window* w) {
        ASSERT_TRUE(m_driver.Click(w, "Btn_Share"));
        ASSERT_TRUE(Held());
        ASSERT_TRUE(WaitUntil([&] { return m_dialog->GetCurrentItem() == 2; }));
        // The user's click is queued while the item still runs; the service then takes the
        // whole file and its report arrives behind the click.
        QueueClick(w, "Btn_Cancel");
        m_provider->HoldBodies(false);
        // This loop sleeps and does not pump, so the queued click stays unhandled; WaitUntil would
        // dispatch it too early. It waits for the service to have the third photo and for the
        // connection to have no upload in progress, for about 20 seconds at most in steps of 5 ms.
        for (int waited = 0; waited < 20000 && (m_provider->Photos().size() < 3 ||
                                                m_dialog->GetConnection()->GetUploadId() != 0);
             waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the report is posted
        ASSERT_EQ(m_provider->Photos().size(), 3u);
        // Messages are dispatched again from here: the click first, then the report.
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Dpl_Canceled")); }, 10));
        EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Cancel"))->GetText()),
                  "Sharing was stopped. Pictures shared: 3.");
        // The third item ends as 1, where the cancel during its transfer in the test of three
        // buttons leaves 2.
        EXPECT_EQ(States(), (std::vector<int>{1, 1, 1, 0, 0}));
    });
    // Time for a fourth upload to show itself, had one been started wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_provider->Attempts(), (std::vector<std::string>{"a.jpg", "b.jpg", "large.jpg"}));
}

// The album is created with the first photo's id, so that photo must be uploaded before it; the
// later ones are added one by one. A refused album step must not fail or resend a photo: the run
// still finishes, and only the closing text tells the user.
TEST_F(UploadRunTest, FlickrNewAlbumIsMadeAroundTheFirstPhotoAndAMissedStepIsReported)
{
    struct Case {
        const char* what;
        // Statuses the service is told to answer with; 0 leaves the step to succeed.
        int createStatus, addStatus;
        bool complete;
    };
    SignIn(3);
    for (Case c : {Case{"all steps", 0, 0, true}, Case{"creation refused", 500, 0, false},
                   Case{"album step refused", 0, 500, false}}) {
        SCOPED_TRACE(c.what);
        m_provider->SetCreateAlbumStatus(c.createStatus);
        m_provider->SetAddToAlbumStatus(c.addStatus);
        // The service keeps photos and albums from one case to the next, so each case checks only
        // what it added.
        size_t photosBefore = m_provider->Photos().size();
        size_t albumsBefore = m_provider->Albums().size();
        Run(3, Entries({"a.jpg", "b.jpg", "c.jpg"}), [&](Window* w) {
            EXPECT_TRUE(m_dialog->GetFlags() & UPLOAD_FLAG_NEW_ALBUM);
            ASSERT_TRUE(m_driver.Click(w, "Btn_Share"));
            ASSERT_TRUE(Finished(w));
            EXPECT_EQ(States(), (std::vector<int>{1, 1, 1})) << "the photos are uploaded either way";
            EXPECT_EQ(m_dialog->AlbumStepFailed(), !c.complete);
            EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Finish"))->GetText()),
                      c.complete ? "Your pictures were shared." : Text("IDS_UPLOAD_ALBUM_FAILED"));
            if (!c.complete)
                Snap(w, "upload_run_album_failed.png");
        });
        std::vector<nrtest::CShareProvider::Photo> photos = m_provider->Photos();
        ASSERT_EQ(photos.size(), photosBefore + 3) << "each photo sent once";
        std::vector<nrtest::CShareProvider::Album> albums = m_provider->Albums();
        if (c.createStatus) {
            EXPECT_EQ(albums.size(), albumsBefore);
            // Without an album there is no list of photos to compare.
            continue;
        }
        ASSERT_EQ(albums.size(), albumsBefore + 1);
        // When adding is refused the album still holds the photo it was made with, so only that id
        // is expected; otherwise all three ids, in upload order.
        std::vector<std::string> expected{photos[photosBefore].id};
        if (!c.addStatus)
            for (size_t i = photosBefore + 1; i < photos.size(); ++i)
                expected.push_back(photos[i].id);
        EXPECT_EQ(albums.back().photos, expected) << "made with the first photo's id, the others added";
    }
}

// Service 2 sends one merged picture, so a Share pressed before it exists must only be remembered.
// The merge's report then starts the upload, or, if the picture has gone from the disk by then,
// clears the waiting state without starting anything.
TEST_F(UploadRunTest, TwitterSharedBeforeTheMergedPictureWaitsAndStartsWhenItArrives)
{
    SignIn(2);
    std::vector<std::wstring> thumbnails;
    m_host.loadThumbnail = [&](const wchar_t* path, CUploadImageData** out) {
        // The path is noted before loading, so the test can tell which picture the dialog asked
        // for.
        thumbnails.push_back(path);
        *out = ThumbnailOfFile(path, 160, 120);
        return *out ? S_OK : E_FAIL;
    };
    std::wstring merged = NrUtf8ToWide(Picture("merged.jpg").string());
    WebShareLibrary* library = m_manager.GetLibrary();
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "picture deleted meanwhile" : "picture arrives");
        size_t before = m_provider->Attempts().size();
        Run(2, Entries({"a.jpg", "b.jpg"}), [&](Window* w) {
            // This build has no picture routines: the merge reports both failures, and the
            // share image is played below as the merge thread reports it.
            ASSERT_TRUE(WaitUntil([&] { return !library->mergeThread || library->mergeThread->IsIdle(); }));
            // Dispatches what the merge thread has posted, so that its own failure reports are
            // handled before the test sends one of its own.
            m_driver.Pump();
            // The failed preview: the icon for a picture without thumbnail, from the icons folder.
            ASSERT_EQ(thumbnails.size(), 1u);
            EXPECT_EQ(thumbnails[0], std::wstring(RETASKA_UI_W) + L"/Icons/IconNoThumb.png");
            auto* preview = static_cast<PubLumora::Image*>(El(w, "Img_Upload"));
            EXPECT_TRUE(Shown(preview));
            ASSERT_TRUE(preview->GetBitmap());
            // Loaded through the same helper and with the same bounds as the preview, so the sizes
            // must agree whatever the icon's real dimensions are.
            CUploadImageData* icon = ThumbnailOfFile(thumbnails[0].c_str(), 160, 120);
            ASSERT_TRUE(icon);
            int size[2] = {0, 0};
            icon->GetDimensions(size);
            // The helper returns a reference that belongs to the caller. Only the size is needed,
            // and it has been copied out by now.
            icon->Release();
            EXPECT_EQ(preview->GetBitmap()->width, size[0]);
            EXPECT_EQ(preview->GetBitmap()->height, size[1]);
            EXPECT_FALSE(Shown(El(w, "Chk_PicWait")));
            // The second round again expects exactly one request, so the first one's must not
            // remain in the list.
            thumbnails.clear();
            ASSERT_TRUE(m_driver.Click(w, "Btn_Share"));
            EXPECT_TRUE(m_dialog->GetFlags() & UPLOAD_FLAG_PENDING_MERGE);
            EXPECT_FALSE(m_dialog->GetFlags() & UPLOAD_FLAG_RUNNING);
            for (const char* name : {"Dpl_Wait", "Txt_Process", "Btn_Cancel", "Chk_Wait"})
                EXPECT_TRUE(Shown(El(w, name))) << name;
            for (const char* name : {"Btn_Share", "Btn_Retry", "Txt_Error"})
                EXPECT_FALSE(Shown(El(w, name))) << name;
            EXPECT_EQ(m_dialog->GetUploadThread(), nullptr) << "nothing started yet";
            if (!deleted)
                Snap(w, "upload_run_twitter_waiting.png");

            // The added suffix names a file that does not exist, which plays a picture deleted
            // between the merge and its report.
            std::wstring path = deleted ? merged + L".gone" : merged;
            MergeReportToDialog(&m_manager, MERGE_RESULT_OK, nullptr, path.c_str());
            if (deleted) {
                ASSERT_TRUE(WaitUntil([&] { return !(m_dialog->GetFlags() & UPLOAD_FLAG_PENDING_MERGE); }));
                EXPECT_EQ(m_dialog->GetUploadThread(), nullptr);
                EXPECT_TRUE(Shown(El(w, "Dpl_Wait"))) << "the busy view stays";
                // Leaves only the callback; the checks after Run still follow, and the fixture
                // closes the window that stays open.
                return;
            }
            ASSERT_TRUE(Finished(w));
            // Two pictures were chosen but there is one state: the merged picture has become the
            // only item to send.
            EXPECT_EQ(States(), std::vector<int>{1});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<std::string> attempts = m_provider->Attempts();
        // One more attempt when the picture arrived, none when it was deleted.
        ASSERT_EQ(attempts.size(), before + (deleted ? 0 : 1));
        if (!deleted) {
            EXPECT_EQ(attempts.back(), "merged.jpg");
            // The user typed no message, so the upload carries the default text for this service.
            EXPECT_EQ(m_provider->Photos().back().fields["message"], Text("IDS_UPLOAD_TW_DESC"));
        }
    }
    // The hook holds a reference to the local list `thumbnails`, so it must be gone before this
    // function returns and the base fixture is torn down.
    m_host.loadThumbnail = nullptr;
}

} // namespace
