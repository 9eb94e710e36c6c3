// The upload dialog's list of files, its preview and its item editors through the UI layer's
// test driver: the order in which thumbnails around the visible entries are read, the icon of
// an entry still without its thumbnail and the redraw of only the entry whose thumbnail came,
// the marks, the preview's size, and the editors' placement, closing rules, limits and tags.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "share_ui_fixture.h"
#include "sharing/share_events.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_file_list.h"
#include "sharing/upload_image_data.h"
#include "sharing/upload_login_dlg.h"
#include "sharing/upload_thumb_mgr.h"
#include "testing/found.h"
#include "win/desktop.h"
#include "win/text_convert.h"

using namespace sharetest;
using PubLumora::Element;
using PubLumora::Window;

namespace fs = std::filesystem;

namespace {

// A bound for waits that decode dozens of thumbnails: generous, since a sanitizer build on a
// busy two-core machine reads them many times slower than a plain build.
constexpr double kReadAll = 90;

// The host's thumbnails: each file decoded and fitted into 160 x 120, the requests recorded in
// order, and only as many let through as the test permits (all by default).
class CThumbSource {
public:
    // Stands in for the host's thumbnail routine. The path is recorded before the wait, so a test
    // sees a held file among the requests while its picture is still outstanding.
    HRESULT Load(const wchar_t* path, CUploadImageData** out)
    {
        {
            // The lock covers only the list and the permits and ends before the decoding, so the
            // test can read the requests or permit more while a picture is being decoded.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_requests.push_back(path);
            m_changed.notify_all();
            // A test that forgets to permit still ends: the wait gives up after a while.
            m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_permits != 0; });
            // A counted permit is used up by one file, while -1 is left alone and keeps letting
            // files through. After Permit(1) one picture is read and the next request waits again.
            if (m_permits > 0)
                --m_permits;
        }
        *out = Decode(path);
        return *out ? S_OK : E_FAIL;
    }
    // Reads a picture without recording or holding it, so a test can make a thumbnail of its own
    // while the reader is held.
    static CUploadImageData* Decode(const wchar_t* path) { return ThumbnailOfFile(path, 160, 120); }
    // -1 lets every request through.
    void Permit(int count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_permits = count;
        // A held read looks at the permits again only when it is woken. Without this it would sit
        // until its time limit ran out.
        m_changed.notify_all();
    }
    // Hands out a copy made under the lock, because the reader's thread may add to the list while
    // the test compares it.
    std::vector<std::wstring> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    void ClearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
    }

private:
    // Guards the request list and the permits, which the reading thread and the test's thread
    // share. For the permits, -1 means no limit, 0 holds the next read, and a positive number is
    // how many more may pass.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::wstring> m_requests;
    int m_permits = -1;
};

// Puts the counting thumbnail source in the host's place and adds ways to find and judge the parts
// of a list entry. Each route that ends a dialog first lifts the hold on the source.
class UploadFileListTest : public UploadDialogFixture {
protected:
    void SetUp() override
    {
        UploadDialogFixture::SetUp();
        // Set after the base's own set-up, which prepares the host. The callback uses the source
        // inside this object, so no read may outlast the test.
        m_host.loadThumbnail = [this](const wchar_t* path, CUploadImageData** out) {
            return m_thumbs.Load(path, out);
        };
    }
    void TearDown() override
    {
        // A test left early by an ASSERT may still have a read on hold, so the hold is lifted
        // before the base takes things down.
        m_thumbs.Permit(-1);
        UploadDialogFixture::TearDown();
    }
    // A thumbnail read held back by the test would keep the closed dialog waiting.
    void Close(Window* w) override
    {
        m_thumbs.Permit(-1);
        UploadDialogFixture::Close(w);
    }
    // `count` files, four pictures of their own colours taken in turn.
    std::vector<ShareFileEntry> ManyEntries(int count)
    {
        // File i is a copy of base i % 4, so p005.jpg has the colours of p001.jpg and neighbours
        // in a row differ. Only four pictures are ever generated, which keeps 200 entries cheap.
        static const char* const kColours[] = {"navy-orange", "darkgreen-khaki", "purple-pink",
                                               "black-skyblue"};
        fs::path folder = m_dir.Path() / "many";
        fs::create_directories(folder);
        std::vector<ShareFileEntry> entries;
        for (int i = 0; i < count; ++i) {
            fs::path base = folder / ("base" + std::to_string(i % 4) + ".jpg");
            // The bases are made once per test folder and reused by a later call in the same test.
            if (!fs::exists(base)) {
                std::string command = "convert -size 320x240 gradient:" + std::string(kColours[i % 4]) +
                                      " '" + base.string() + "'";
                EXPECT_EQ(0, system(command.c_str()));
            }
            char name[32];
            // Three digits keep the names equally long: p001.jpg has eight characters, four of
            // them before the extension. Other tests here rely on both numbers.
            snprintf(name, sizeof name, "p%03d.jpg", i);
            fs::path file = folder / name;
            // A test may ask for files twice, and the second call then meets the copies of the
            // first. Without the overwrite option the copy would throw.
            fs::copy_file(base, file, fs::copy_options::overwrite_existing);
            ShareFileEntry entry;
            entry.path = NrUtf8ToWide(file.string()).c_str();
            entries.push_back(entry);
        }
        return entries;
    }
    PubLumora::TemplateGrid* Grid(Window* w)
    {
        return static_cast<PubLumora::TemplateGrid*>(El(w, "Tmg_SelPic"));
    }
    PubLumora::Image* Thumb(Window* w, int index)
    {
        return static_cast<PubLumora::Image*>(InEntry(w, index, "Img_Thumb"));
    }
    // The icon is told by its source: the picture's path must end in the icon's file name, and the
    // bitmap must really be loaded. A missing entry gives an empty source and so false, before the
    // pointer is used.
    bool ShowsIcon(Window* w, int index)
    {
        PubLumora::Image* thumb = Thumb(w, index);
        std::wstring source = thumb ? thumb->GetSource() : L"";
        // The ending has 16 characters. The size check comes first because size() - 16 is unsigned
        // and would wrap to a huge position for a shorter text.
        return source.size() > 15 && source.compare(source.size() - 16, 16, L"/IconNoThumb.png") == 0 &&
               thumb->GetBitmap();
    }
    // A thumbnail is put in as a bitmap, so its source is empty, and the 320 x 240 files come out
    // 160 wide. An entry that still has the icon fails on the source already.
    bool ShowsThumbnail(Window* w, int index)
    {
        PubLumora::Image* thumb = Thumb(w, index);
        return thumb && !thumb->GetSource()[0] && thumb->GetBitmap() && thumb->GetBitmap()->width == 160;
    }
    // Turns expected positions into paths in the order given, so a reading order can be written as
    // numbers and compared with the recorded requests.
    std::vector<std::wstring> Paths(const std::vector<ShareFileEntry>& entries, std::vector<int> indices)
    {
        std::vector<std::wstring> paths;
        for (int i : indices)
            paths.push_back(entries[size_t(i)].path.GetString());
        return paths;
    }
    // Both ends are included and the direction follows from them: Span(0, 3) is 0 1 2 3 and
    // Span(2, 0) is 2 1 0. It always holds at least one number, so an empty part has to be left
    // out of the expected order.
    static std::vector<int> Span(int from, int to)
    {
        std::vector<int> out;
        for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
            out.push_back(i);
        return out;
    }
    static std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
    {
        std::vector<int> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // The centre of an element in window pixels.
    POINT CentreOf(Element* e)
    {
        // The element's canvas position and size give its centre in the layer's units.
        // PointToWindow turns that into the pixels the mouse messages use, and the fraction is cut
        // off.
        PubLumora::LumPoint p = e->PointToWindow(
            {e->GetCanvasLeft() + e->GetActualWidth() / 2, e->GetCanvasTop() + e->GetActualHeight() / 2});
        return POINT{LONG(p.x), LONG(p.y)};
    }
    // Returns false for an entry that is not realised, so a test that forgot to scroll stops here
    // instead of using a null element.
    bool ClickEdit(Window* w, int index)
    {
        Element* edit = InEntry(w, index, "Chk_Edit");
        if (!edit)
            return false;
        // The edit button has the same name in every entry, so the click goes by position and not
        // by name.
        POINT at = CentreOf(edit);
        return m_driver.ClickAt(w, at.x, at.y);
    }

    CThumbSource m_thumbs;
};

// Checks the order as a plain function, with no window. At most 80 files are asked for unless more
// are in view. The visible ones come first, then those before them from the nearest outwards, then
// those after.
TEST(UploadThumbRequestOrderTest, VisibleEntriesFirstThenTheNearestBeforeThenThoseAfter)
{
    struct Case {
        const char* what;
        int count, first, last;
        std::vector<int> expected;
    };
    // The same two helpers as in the fixture above, which are protected there and out of reach for
    // a test without a fixture.
    auto span = [](int from, int to) {
        std::vector<int> out;
        for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
            out.push_back(i);
        return out;
    };
    auto join = [](std::initializer_list<std::vector<int>> parts) {
        std::vector<int> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // With 100-111 in view, 80 - 12 = 68 places are left, 34 for each side: 99 down to 66, then
    // 112 to 145. A side that runs out gives its places to the other: with 3-14 only 3 files lie
    // before, so 65 follow, 15 to 79. With 180-191 only 8 follow, so 60 come before, 179 down to
    // 120. A view of 90 passes the bound and is read whole, with no neighbours.
    const Case cases[] = {
        {"30 files, 0-11: nothing before, the rest after", 30, 0, 11, span(0, 29)},
        {"200 files, 100-111: 34 on each side", 200, 100, 111,
         join({span(100, 111), span(99, 66), span(112, 145)})},
        {"200 files, 190-199: 70 before, nothing after", 200, 190, 199,
         join({span(190, 199), span(189, 120)})},
        {"200 files, 3-14: 3 before, the rest after", 200, 3, 14,
         join({span(3, 14), span(2, 0), span(15, 79)})},
        {"200 files, 180-191: 8 after, the rest before", 200, 180, 191,
         join({span(180, 191), span(179, 120), span(192, 199)})},
        {"a short list: all of it", 5, 1, 2, join({span(1, 2), span(0, 0), span(3, 4)})},
        {"80 in view: those only", 300, 10, 89, span(10, 89)},
        {"90 in view: all of them", 300, 10, 99, span(10, 99)},
        {"one item", 1, 0, 0, {0}},
        {"a last index past the list ends at the list", 20, 12, 40, join({span(12, 19), span(11, 0)})},
        {"no range", 30, -1, -1, {}},
        {"reversed", 30, 5, 4, {}},
        {"a first index past the list", 30, 30, 31, {}},
        {"an empty list", 0, 0, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadThumbRequestOrder(c.count, c.first, c.last), c.expected) << c.what;
}

TEST_F(UploadFileListTest, ThirtyFilesReadTheTwelveInViewFirstThenTheRestAndShowThem)
{
    Serve(1);
    SignInThroughBrowser(1);
    std::vector<ShareFileEntry> entries = ManyEntries(30);
    Run(1, entries, [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_UserName")); }));
        PubLumora::TemplateGrid* grid = Grid(w);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->GetItemCount(), 30);
        EXPECT_EQ(grid->GetColumnCount(), 4);
        int first = -2, last = -2;
        grid->GetVisibleRange(&first, &last);
        // Four columns and three rows in view make entries 0 to 11.
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 11);
        // Thirty files are fewer than the 80 that may be asked for, so all are read. With nothing
        // before the view, the order is simply 0 to 29.
        ASSERT_TRUE(WaitUntil([&] { return m_thumbs.Requests().size() == 30; }, kReadAll));
        EXPECT_EQ(m_thumbs.Requests(), Paths(entries, Span(0, 29)));
        // A second wait, because a request is recorded before its picture is decoded, and the
        // entry changes only when the notice of it reaches the window.
        ASSERT_TRUE(WaitUntil([&] {
            for (int i = 0; i <= 11; ++i)
                if (!ShowsThumbnail(w, i))
                    return false;
            return true;
        }));
        for (int i = 0; i <= 11; ++i) {
            EXPECT_TRUE(Shown(InEntry(w, i, "Chk_Edit"))) << i;
            EXPECT_FALSE(Shown(InEntry(w, i, "Img_Done"))) << i;
            EXPECT_FALSE(Shown(InEntry(w, i, "Img_Fail"))) << i;
        }
        // The marks of an upload, and an entry without its edit button.
        m_dialog->GetListItem(0)->SetMarks(1);
        // Mark 1 shows the done sign, 2 the failure sign, and 0 takes both away, as entry 2 shows
        // by being marked and cleared again.
        m_dialog->GetListItem(1)->SetMarks(2);
        m_dialog->GetListItem(2)->SetMarks(1);
        m_dialog->GetListItem(2)->SetMarks(0);
        m_dialog->GetListItem(3)->HideEditButton();
        m_dialog->GetListItem(29)->SetMarks(1); // not realised: nothing happens
        m_driver.Pump();
        EXPECT_TRUE(Shown(InEntry(w, 0, "Img_Done")));
        EXPECT_FALSE(Shown(InEntry(w, 0, "Img_Fail")));
        EXPECT_FALSE(Shown(InEntry(w, 1, "Img_Done")));
        EXPECT_TRUE(Shown(InEntry(w, 1, "Img_Fail")));
        EXPECT_FALSE(Shown(InEntry(w, 2, "Img_Done")));
        EXPECT_FALSE(Shown(InEntry(w, 2, "Img_Fail")));
        EXPECT_FALSE(Shown(InEntry(w, 3, "Chk_Edit")));
        Snap(w, "upload_list_marks.png");

        // Entries that come into view again take the marks of their items' states (as the upload
        // run records them) and an unchecked edit button.
        const_cast<UploadFileInfo*>(m_dialog->GetItem(0))->state = 1;
        // Nothing is uploaded in this test, so the states are written into the items directly.
        // SetMarks changed only the elements on screen, and those are lost when the entries scroll
        // away; the state is what new elements are marked from.
        const_cast<UploadFileInfo*>(m_dialog->GetItem(1))->state = 2;
        // Checked by hand, so that an unchecked button after the scrolling proves the entry was
        // set up afresh.
        static_cast<PubLumora::CheckBox*>(InEntry(w, 2, "Chk_Edit"))->SetChecked(TRUE);
        // An offset far past the end is held to the last rows, which takes entries 0 to 3 out of
        // view and drops their elements.
        grid->SetScrollOffset(1e9);
        m_driver.Pump();
        ASSERT_EQ(grid->GetItemElement(0), nullptr) << "scrolled out of view";
        grid->SetScrollOffset(0);
        m_driver.Pump();
        EXPECT_TRUE(Shown(InEntry(w, 0, "Img_Done")));
        EXPECT_TRUE(Shown(InEntry(w, 1, "Img_Fail")));
        EXPECT_FALSE(Shown(InEntry(w, 1, "Img_Done")));
        EXPECT_FALSE(Shown(InEntry(w, 2, "Img_Done")));
        EXPECT_FALSE(static_cast<PubLumora::CheckBox*>(InEntry(w, 2, "Chk_Edit"))->IsChecked());
        EXPECT_TRUE(Shown(InEntry(w, 3, "Chk_Edit"))) << "the edit buttons go only once sharing was pressed";
        EXPECT_TRUE(ShowsThumbnail(w, 0)) << "a thumbnail read before shows at once";
    });
}

TEST_F(UploadFileListTest, TwoHundredFilesReadAroundWhatScrollsIntoView)
{
    StoreAccount(4);
    std::vector<ShareFileEntry> entries = ManyEntries(200);
    // Set before the dialog opens, so the very first read is already held and the list can be
    // scrolled while it waits.
    m_thumbs.Permit(0);
    Run(4, entries, [&](Window* w) {
        PubLumora::TemplateGrid* grid = Grid(w);
        // The reader holds the first file of 0-11 while the list scrolls to 100-111.
        ASSERT_TRUE(WaitUntil([&] { return m_thumbs.Requests().size() == 1; }));
        // Only file 0 has been asked for although twelve are in view: the files are read one after
        // another, and the next waits for the one on hold.
        EXPECT_EQ(m_thumbs.Requests(), Paths(entries, {0}));
        EXPECT_TRUE(ShowsIcon(w, 0));
        // The new list stops the reader after its current file, which the UI thread waits for
        // when it wakes the reader: the held file is let go before the loop runs again.
        double pitch = 100 + 4;
        // A row is 100 high with a gap of 4. Scrolling by 25 rows, 25 x 104 = 2600, puts entry 25
        // x 4 = 100 at the top left.
        grid->SetScrollOffset(25 * pitch);
        // The layout is brought up to date directly. Pumping messages here would let the window
        // wait for the held read before the permit below has been given.
        grid->UpdateLayout(1);
        int first = -2, last = -2;
        grid->GetVisibleRange(&first, &last);
        ASSERT_EQ(first, 100);
        ASSERT_EQ(last, 111);
        m_thumbs.Permit(-1);
        // File 0 was already under way when the list scrolled; then come the 12 in view and 34 on
        // each side. That makes 81 requests, and none of 1 to 11, which were dropped with the old
        // list.
        std::vector<int> order = Join({{0}, Span(100, 111), Span(99, 66), Span(112, 145)});
        ASSERT_TRUE(WaitUntil([&] { return m_thumbs.Requests().size() >= order.size(); }, kReadAll));
        EXPECT_EQ(m_thumbs.Requests(), Paths(entries, order))
            << "the held file is dropped, the new list read";
        ASSERT_TRUE(WaitUntil([&] { return ShowsThumbnail(w, 100) && ShowsThumbnail(w, 111); }, kReadAll));

        // The end of the list: what is read already stays, the rest is read nearest first.
        ASSERT_TRUE(WaitUntil([&] { return m_dialog->GetThumbMgr()->GetItemCount() == 80; }, kReadAll))
            << "the held file was dropped, the 80 asked for are read";
        // Cleared only once the store holds all 80 pictures, so a late read from the old position
        // cannot slip into the new record.
        m_thumbs.ClearRequests();
        grid->SetScrollOffset(1e9);
        m_driver.Pump();
        grid->GetVisibleRange(&first, &last);
        ASSERT_EQ(first, 188);
        ASSERT_EQ(last, 199);
        // At the end nothing follows the view, so all 68 neighbours lie before it: 187 down to
        // 120. Those from 145 down are in the store already, which leaves 187 to 146 to read, 54
        // requests with the 12 in view.
        order = Join({Span(188, 199), Span(187, 146)});
        ASSERT_TRUE(WaitUntil([&] { return m_thumbs.Requests().size() >= order.size(); }, kReadAll));
        EXPECT_EQ(m_thumbs.Requests(), Paths(entries, order));
    });
}

// Redrawing the whole list for every picture that arrives would be costly with many files, so the
// test compares the bitmap objects themselves: an entry that keeps the same object was not
// touched.
TEST_F(UploadFileListTest, AnUnreadThumbnailShowsTheIconAndOnlyTheEntryNamedByItsNoticeIsDrawnAgain)
{
    StoreAccount(1);
    std::vector<ShareFileEntry> entries = ManyEntries(12);
    m_thumbs.Permit(0);
    Run(1, entries, [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return m_thumbs.Requests().size() == 1; }));
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(ShowsIcon(w, i)) << i;
        // Entry 1's thumbnail is in the reader's store without a notice: it is not redrawn.
        CUploadImageData* ready = m_thumbs.Decode(entries[1].path);
        ASSERT_NE(ready, nullptr);
        // Putting the picture into the store by hand leaves out the notice that normally follows a
        // read. So the store alone must not change the entry.
        ASSERT_EQ(m_dialog->GetThumbMgr()->StoreThumb(entries[1].path, ready), 1);
        // Gives up the test's own reference; the store still shows the picture later on.
        ready->Release();
        // Bare addresses, used only for comparing identity and never followed.
        std::vector<const void*> pictures;
        for (int i = 0; i < 12; ++i)
            pictures.push_back(Thumb(w, i)->GetBitmap().get());

        // Exactly one read passes, the held one of entry 0. The reader then stands at its next
        // file, so no further notice comes from it and the other entries can be checked at rest.
        m_thumbs.Permit(1); // entry 0's thumbnail, then its notice
        ASSERT_TRUE(WaitUntil([&] { return ShowsThumbnail(w, 0); }));
        // Starts at 1 on purpose: that entry's thumbnail is in the store by now and it must still
        // show the icon.
        for (int i = 1; i < 12; ++i) {
            EXPECT_TRUE(ShowsIcon(w, i)) << i;
            EXPECT_EQ(Thumb(w, i)->GetBitmap().get(), pictures[size_t(i)])
                << "entry " << i << " was drawn again";
        }
        Snap(w, "upload_list_icons.png");
        // A notice with another letter case names the same file; an empty one or a file outside
        // the list changes nothing.
        std::wstring upper = entries[1].path.GetString();
        // Only the last eight characters, the file name, change case: p001.jpg becomes P001.JPG.
        // The folder part stays as it is.
        std::transform(upper.end() - 8, upper.end(), upper.end() - 8, ::towupper);
        PostSharePayload(m_manager.GetEventServ(), EVT_SHARE_THUMB_READY, CZelStringW(L""));
        PostSharePayload(m_manager.GetEventServ(), EVT_SHARE_THUMB_READY, CZelStringW(L"/elsewhere/x.jpg"));
        // The one notice that has an effect is posted last, so its effect can be waited for after
        // the two that have none.
        PostSharePayload(m_manager.GetEventServ(), EVT_SHARE_THUMB_READY, CZelStringW(upper.c_str()));
        ASSERT_TRUE(WaitUntil([&] { return ShowsThumbnail(w, 1); }));
        // Entry 1 is now left out of the comparison, since its picture has just been replaced. The
        // others must still hold the bitmaps noted at the start.
        for (int i = 2; i < 12; ++i)
            EXPECT_EQ(Thumb(w, i)->GetBitmap().get(), pictures[size_t(i)]) << i;
    });
}

TEST_F(UploadFileListTest, AServiceTwoPreviewWaitsThenTakesThePicturesProportionsUpToTheAreasLimit)
{
    StoreAccount(2);
    // This build's merge has no picture routines and reports a failed preview at once, which
    // would show the no-thumbnail icon: without thumbnails the area keeps waiting for the test's.
    m_host.loadThumbnail = nullptr;
    Run(2, Entries({"a.jpg", "b.jpg"}), [&](Window* w) {
        auto* wait = static_cast<PubLumora::CheckBox*>(El(w, "Chk_PicWait"));
        EXPECT_TRUE(Shown(wait));
        EXPECT_TRUE(wait->IsChecked());
        EXPECT_FALSE(Shown(El(w, "Img_Upload")));
        EXPECT_EQ(m_dialog->GetThumbMgr(), nullptr) << "no list, no thumbnail reader";

        // A merged picture of 160 x 400.
        PubLumora::LumBitmap tall;
        // The picture is made far taller than the area, so the area's limit comes into play: at
        // its full width of 160 it keeps a height of 400.
        tall.width = 160;
        tall.height = 400;
        tall.pixels.assign(size_t(160 * 400), 0xFF3366CCu);
        CUploadImageData* picture = DibOfBitmap(tall, 160, 400);
        auto* area = static_cast<PubLumora::ScrollPanel*>(nrtest::Found(El(w, "Spn_Image")));
        // Scrolled down first, so that the return to 0 after the new picture is a real change.
        area->SetVerticalOffset(50);
        m_dialog->ShowPreview(picture);
        // The test lets go of the picture right after handing it over. The image must go on
        // showing it, so the dialog may not depend on the caller's reference.
        picture->Release();
        m_driver.Pump();
        Element* shown = El(w, "Img_Upload");
        EXPECT_TRUE(Shown(shown));
        EXPECT_EQ(shown->GetWidth(), 160);
        EXPECT_EQ(shown->GetHeight(), 400);
        // The image keeps all of its 400 while the area around it stops at 130. The rest is
        // reached by scrolling, hence the bar.
        EXPECT_EQ(area->GetHeight(), 130);
        EXPECT_EQ(area->GetVerticalOffset(), 0) << "the area shows the top";
        EXPECT_TRUE(area->IsBarShown());
        EXPECT_FALSE(Shown(wait));
        EXPECT_FALSE(wait->IsChecked());
        ASSERT_TRUE(static_cast<PubLumora::Image*>(shown)->GetBitmap());
        EXPECT_EQ(static_cast<PubLumora::Image*>(shown)->GetBitmap()->height, 400);
        Snap(w, "upload_twitter_preview.png");
        m_dialog->ShowPreview(nullptr); // nothing to show: nothing changes
        EXPECT_EQ(area->GetHeight(), 130);
    });
}

TEST_F(UploadFileListTest, TheSingleLayoutShowsItsFilesThumbnailWhenItOpens)
{
    StoreAccount(1);
    Run(1, Entries({"a.jpg"}), [&](Window* w) {
        // There is no wait: the single form reads its one file while it opens, so the request is
        // already recorded when the body starts. No list means no reader thread either.
        ASSERT_EQ(m_thumbs.Requests().size(), 1u);
        auto* picture = static_cast<PubLumora::Image*>(El(w, "Img_Upload"));
        EXPECT_TRUE(Shown(picture));
        ASSERT_TRUE(picture->GetBitmap());
        EXPECT_EQ(picture->GetBitmap()->width, 160);
        EXPECT_EQ(picture->GetHeight(), 120); // 320 x 240 at a width of 160
        // The area follows the picture: 129 for a height of 120, just under the limit of 130 that
        // the tall picture runs into.
        EXPECT_EQ(nrtest::Found(El(w, "Spn_Image"))->GetHeight(), 129);
        EXPECT_FALSE(Shown(El(w, "Chk_PicWait")));
        EXPECT_EQ(m_dialog->GetThumbMgr(), nullptr);
        Snap(w, "upload_single_preview.png");
    });
    // A file without a thumbnail leaves the area empty.
    m_host.loadThumbnail = nullptr;
    Run(1, Entries({"a.jpg"}), [&](Window* w) {
        EXPECT_FALSE(static_cast<PubLumora::Image*>(nrtest::Found(El(w, "Img_Upload")))->GetBitmap());
        // With no picture to fit, the area stays at 84 and is not stretched to the 129 that a
        // picture gives.
        EXPECT_EQ(nrtest::Found(El(w, "Spn_Image"))->GetHeight(), 84);
    });
}

TEST_F(UploadFileListTest, FlickrEditorOpensUnderTheButtonOfItsColumnAndKeepsOrStoresTheTexts)
{
    Serve(3);
    SignInThroughBrowser(3);
    Run(3, ManyEntries(8), [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_UserName")); }));
        Element* panel = El(w, "Dpl_MuiPOPEdt");
        EXPECT_FALSE(Shown(panel));
        struct Case {
            int index;
            const char* pointer;
            double left; // of the panel, from the button's centre x
        };
        // With four columns, entries 4, 5, 6 and 7 stand in columns 0 to 3. The panel moves
        // sideways so that it stays in the window while its pointer still meets the button: 20 to
        // the left of the button's centre in column 0, 140 in column 1, 260 in columns 2 and 3.
        // The last two share one pointer.
        for (Case c : {Case{5, "Pan_BKCenter", -140}, Case{6, "Pan_BKRight", -260},
                       Case{4, "Pan_BKLeft", -20}, Case{7, "Pan_BKRight", -260}}) {
            SCOPED_TRACE(c.index);
            Element* edit = InEntry(w, c.index, "Chk_Edit");
            ASSERT_NE(edit, nullptr);
            // Measured before the click, so the expected place comes from the button and not from
            // the panel. The panel's top edge meets the button's lower edge.
            double x = edit->GetCanvasLeft() + edit->GetActualWidth() / 2;
            double y = edit->GetCanvasTop() + edit->GetActualHeight();
            ASSERT_TRUE(ClickEdit(w, c.index)) << m_driver.LastError();
            m_driver.Pump();
            EXPECT_TRUE(m_dialog->IsEditorOpen());
            EXPECT_EQ(m_dialog->GetEditedItem(), c.index);
            EXPECT_TRUE(Shown(panel));
            EXPECT_EQ(panel->GetCanvasLeft(), x + c.left);
            EXPECT_EQ(panel->GetCanvasTop(), y);
            // Exactly one of the three backgrounds may be visible; two at once would draw two
            // pointers.
            for (const char* part : {"Pan_BKLeft", "Pan_BKCenter", "Pan_BKRight"})
                EXPECT_EQ(Shown(El(w, part)), std::string(part) == c.pointer) << part;
            if (c.index == 5)
                Snap(w, "upload_editor_flickr.png");
            // Closes the editor before the next case. The key goes to the editor and must not end
            // the dialog.
            ASSERT_TRUE(m_driver.Key(w, VK_ESCAPE));
            EXPECT_FALSE(Shown(panel));
        }

        // Escape keeps the item's texts.
        ASSERT_TRUE(ClickEdit(w, 5));
        // The texts are typed with the mouse and keys, as the user does, and not set, so the
        // editor has real changes to throw away.
        ASSERT_TRUE(m_driver.Click(w, "Edt_Title"));
        ASSERT_TRUE(m_driver.Type(w, L"Harbour"));
        ASSERT_TRUE(m_driver.Click(w, "Edt_Desc")) << m_driver.LastError();
        ASSERT_TRUE(m_driver.Type(w, L"  Night boats  "));
        ASSERT_TRUE(m_driver.Key(w, VK_ESCAPE));
        EXPECT_FALSE(m_dialog->IsEditorOpen());
        EXPECT_EQ(m_dialog->GetEditedItem(), -1);
        EXPECT_TRUE(m_dialog->GetItem(5)->title.IsEmpty());
        EXPECT_TRUE(m_dialog->GetItem(5)->description.IsEmpty());
        EXPECT_TRUE(Shown(w->GetContent())) << "Escape does not close the dialog";

        // A click elsewhere in the dialog stores them, trimmed, and unchecks the edit button.
        ASSERT_TRUE(ClickEdit(w, 5));
        // The element can be kept for the later check because the list does not scroll in between.
        auto* edit5 = static_cast<PubLumora::CheckBox*>(InEntry(w, 5, "Chk_Edit"));
        EXPECT_TRUE(edit5->IsChecked());
        ASSERT_TRUE(m_driver.Click(w, "Edt_Title"));
        ASSERT_TRUE(m_driver.Type(w, L"Harbour"));
        ASSERT_TRUE(m_driver.Click(w, "Edt_Desc")) << m_driver.LastError();
        ASSERT_TRUE(m_driver.Type(w, L"  Night boats  "));
        ASSERT_TRUE(m_driver.Click(w, "Edt_Lable"));
        ASSERT_TRUE(m_driver.Type(w, L"sea"));
        // The user name is merely a spot outside the panel; the press there is what stores the
        // texts.
        ASSERT_TRUE(m_driver.Click(w, "Txt_UserName"));
        EXPECT_FALSE(m_dialog->IsEditorOpen());
        EXPECT_FALSE(Shown(panel));
        EXPECT_EQ(U8(m_dialog->GetItem(5)->title), "Harbour");
        EXPECT_EQ(U8(m_dialog->GetItem(5)->description), "Night boats");
        EXPECT_EQ(U8(m_dialog->GetItem(5)->extraText), "sea");
        EXPECT_FALSE(edit5->IsChecked());
        // Opened again, the editor shows what the item holds; the wheel closes it unstored.
        ASSERT_TRUE(ClickEdit(w, 5));
        EXPECT_EQ(U8(nrtest::Found(El(w, "Edt_Title"))->GetText()), "Harbour");
        EXPECT_EQ(U8(nrtest::Found(El(w, "Edt_Lable"))->GetText()), "sea");
        ASSERT_TRUE(m_driver.Click(w, "Edt_Title"));
        ASSERT_TRUE(m_driver.Type(w, L" and more"));
        // The list may scroll under the open panel, so the wheel closes the editor. It counts as
        // giving up and not as storing: " and more" is lost and the title stays "Harbour".
        ASSERT_TRUE(m_driver.Wheel(w, "Tmg_SelPic", -120));
        EXPECT_FALSE(m_dialog->IsEditorOpen());
        EXPECT_EQ(U8(m_dialog->GetItem(5)->title), "Harbour");
        // Opening another item's editor stores the open one first.
        ASSERT_TRUE(ClickEdit(w, 1));
        ASSERT_TRUE(m_driver.Click(w, "Edt_Title"));
        ASSERT_TRUE(m_driver.Type(w, L"First"));
        // There is no close in between: the press on another entry's button both stores "First" in
        // item 1 and opens item 2.
        ASSERT_TRUE(ClickEdit(w, 2));
        EXPECT_EQ(U8(m_dialog->GetItem(1)->title), "First");
        EXPECT_EQ(m_dialog->GetEditedItem(), 2);
        ASSERT_TRUE(m_driver.Key(w, VK_ESCAPE));
    });
}

// The edit button is a check box that a click toggles. If it stayed checked after the editor had
// closed, the next click would only uncheck it, and the user would have to click twice.
TEST_F(UploadFileListTest, HoweverAnEditorClosesItsEditButtonGoesUpAndTheNextClickOpensItAgain)
{
    Serve(3);
    SignInThroughBrowser(3);
    Run(3, ManyEntries(8), [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_UserName")); }));
        struct Case {
            const char* how;
            std::function<bool()> close;
        };
        // Two of these ways throw the texts away and one stores them; the button has to go up
        // after each.
        const Case cases[] = {
            {"Escape", [&] { return m_driver.Key(w, VK_ESCAPE); }},
            {"the wheel", [&] { return m_driver.Wheel(w, "Tmg_SelPic", -120); }},
            {"a click elsewhere", [&] { return m_driver.Click(w, "Txt_UserName"); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.how);
            // The wheel case may leave the list scrolled, so every round starts from the top,
            // where entry 2 is sure to be realised.
            Grid(w)->SetScrollOffset(0);
            m_driver.Pump();
            ASSERT_TRUE(ClickEdit(w, 2)) << m_driver.LastError();
            auto* edit = static_cast<PubLumora::CheckBox*>(InEntry(w, 2, "Chk_Edit"));
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(edit->IsChecked());
            ASSERT_TRUE(c.close());
            m_driver.Pump();
            EXPECT_FALSE(m_dialog->IsEditorOpen());
            Grid(w)->SetScrollOffset(0);
            m_driver.Pump();
            // Looked up again, since an entry that scrolled away and came back may have a new
            // element and the old pointer would then be stale.
            edit = static_cast<PubLumora::CheckBox*>(InEntry(w, 2, "Chk_Edit"));
            ASSERT_NE(edit, nullptr);
            EXPECT_FALSE(edit->IsChecked());
            // The next click checks the button as it opens the editor.
            ASSERT_TRUE(ClickEdit(w, 2));
            EXPECT_TRUE(m_dialog->IsEditorOpen());
            EXPECT_TRUE(edit->IsChecked());
            ASSERT_TRUE(m_driver.Key(w, VK_ESCAPE));
            EXPECT_FALSE(edit->IsChecked());
        }
    });
}

TEST_F(UploadFileListTest,
       EditorBoxesHoldTwoHundredFiftyNineCharactersAndTheServicesOneAndFourEditorTheDescription)
{
    Serve(3);
    SignInThroughBrowser(3);
    Run(3, ManyEntries(2), [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_UserName")); }));
        ASSERT_TRUE(ClickEdit(w, 0));
        std::wstring longText(300, L'w');
        for (const char* box : {"Edt_Title", "Edt_Lable", "Edt_Desc"}) {
            ASSERT_TRUE(m_driver.Click(w, box)) << m_driver.LastError();
            // The count is taken anew for each box, so the sound of an earlier box cannot stand in
            // for a missing one.
            UINT beeps = NrGetBeepCount();
            ASSERT_TRUE(m_driver.Type(w, longText.c_str()));
            EXPECT_EQ(wcslen(nrtest::Found(El(w, box))->GetText()), 259u) << box;
            EXPECT_GT(NrGetBeepCount(), beeps) << box << ": the cut is heard";
        }
        // A press outside the panel stores the three boxes. The items must hold all 259
        // characters, with no further cut on the way.
        ASSERT_TRUE(m_driver.Click(w, "Txt_UserName"));
        EXPECT_EQ(m_dialog->GetItem(0)->title.GetLength(), 259);
        EXPECT_EQ(m_dialog->GetItem(0)->extraText.GetLength(), 259);
        EXPECT_EQ(m_dialog->GetItem(0)->description.GetLength(), 259);
    });

    // Service 1 has an editor of its own with a description only, so the second half starts a new
    // service and a new sign-in.
    Serve(1);
    SignInThroughBrowser(1);
    Run(1, ManyEntries(3), [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_UserName")); }));
        Element* panel = El(w, "Dpl_POPEdt");
        Element* edit = InEntry(w, 2, "Chk_Edit");
        double x = edit->GetCanvasLeft() + edit->GetActualWidth() / 2;
        ASSERT_TRUE(ClickEdit(w, 2));
        m_driver.Pump();
        EXPECT_TRUE(Shown(panel));
        EXPECT_FALSE(Shown(El(w, "Dpl_MuiPOPEdt")));
        // The panel starts 220 to the left of the button's centre (240 less 20), which is the
        // right-hand placement for an entry in column 2.
        EXPECT_EQ(panel->GetCanvasLeft(), x - 240 + 20);
        ASSERT_TRUE(m_driver.Click(w, "Edt_POPInfo"));
        ASSERT_TRUE(m_driver.Type(w, std::wstring(300, L'd').c_str()));
        EXPECT_EQ(wcslen(nrtest::Found(El(w, "Edt_POPInfo"))->GetText()), 259u);
        Snap(w, "upload_editor_facebook.png");
        ASSERT_TRUE(m_driver.Key(w, 'A', LUM_MOD_CTRL));
        ASSERT_TRUE(m_driver.Type(w, L" Morning fog "));
        // A right press outside the panel stores the text.
        POINT at = CentreOf(El(w, "Txt_UserName"));
        // The messages are sent straight to the window with the point packed into one value, x in
        // the low half and y in the high half. The press alone should be enough; the release
        // completes the click.
        SendMessageW(w->GetHandle(), WM_RBUTTONDOWN, 0, MAKELPARAM(at.x, at.y));
        SendMessageW(w->GetHandle(), WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        m_driver.Pump();
        EXPECT_FALSE(m_dialog->IsEditorOpen());
        EXPECT_FALSE(Shown(panel));
        EXPECT_EQ(U8(m_dialog->GetItem(2)->description), "Morning fog");
        // This editor has no title box, so storing it must leave the title as it was.
        EXPECT_TRUE(m_dialog->GetItem(2)->title.IsEmpty());
        // The next editor shows its own item's description.
        ASSERT_TRUE(ClickEdit(w, 0));
        EXPECT_EQ(m_dialog->GetEditedItem(), 0);
        // Item 0 has no description yet. "Morning fog" left over from item 2 here would be stored
        // into the wrong item at the next close.
        EXPECT_EQ(U8(nrtest::Found(El(w, "Edt_POPInfo"))->GetText()), "");
        ASSERT_TRUE(m_driver.Key(w, VK_ESCAPE));
        EXPECT_FALSE(Shown(panel));
    });
}

TEST_F(UploadFileListTest, SharingStoresTheOpenEditorSendsEachItemsTextsAndLaterEntriesHaveNoEditButton)
{
    Serve(3);
    SignInThroughBrowser(3);
    // Sixteen files make four rows with three in view, so the last row gets its elements only when
    // the list is scrolled after sharing has begun.
    std::vector<ShareFileEntry> entries = ManyEntries(16);
    Run(3, entries, [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_UserName")); }));
        ASSERT_TRUE(ClickEdit(w, 1));
        ASSERT_TRUE(m_driver.Click(w, "Edt_Title"));
        ASSERT_TRUE(m_driver.Type(w, L"Harbour"));
        ASSERT_TRUE(m_driver.Click(w, "Edt_Lable"));
        ASSERT_TRUE(m_driver.Type(w, L"sea boats"));
        // Puts the tags into the fifteen other items at once, while the edited item takes them
        // from its box when the editor closes. That is why every photo is expected with the same
        // tags below.
        ASSERT_TRUE(m_driver.Click(w, "Btn_Apply"));
        ASSERT_TRUE(m_driver.Click(w, "Edt_Desc"));
        ASSERT_TRUE(m_driver.Type(w, L"Night"));
        // The press on "Share" stores the open editor before the run takes the items.
        ASSERT_TRUE(m_driver.Click(w, "Btn_Share")) << m_driver.LastError();
        EXPECT_FALSE(m_dialog->IsEditorOpen());
        EXPECT_EQ(U8(m_dialog->GetItem(1)->title), "Harbour");
        PubLumora::TemplateGrid* grid = Grid(w);
        // Scrolled while the upload runs. Entries realised now must come without the edit button,
        // since changing texts at this stage would be too late for photos already sent.
        grid->SetScrollOffset(1e9);
        m_driver.Pump();
        int first = -2, last = -2;
        grid->GetVisibleRange(&first, &last);
        ASSERT_EQ(last, 15);
        for (int i = first; i <= last; ++i)
            EXPECT_FALSE(Shown(InEntry(w, i, "Chk_Edit"))) << i;
        // Sixteen photos have to be uploaded, so this wait gets a longer limit than the usual one.
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Dpl_Finished")); }, 60));
    });
    std::vector<nrtest::CShareProvider::Photo> photos = m_provider->Photos();
    ASSERT_EQ(photos.size(), 16u);
    for (const nrtest::CShareProvider::Photo& photo : photos) {
        SCOPED_TRACE(photo.fileName);
        // Photos are matched by file name and not by their place in the service's list, so the
        // check does not depend on the order of arrival.
        bool edited = photo.fileName == "p001.jpg";
        // An item without a title goes under its file's name.
        EXPECT_EQ(photo.fields.at("title"), edited ? "Harbour" : photo.fileName.substr(0, 4));
        EXPECT_EQ(photo.fields.at("description"), edited ? "Night" : "");
        EXPECT_EQ(photo.fields.at("tags"), "sea boats");
    }
}

TEST_F(UploadFileListTest, TagsGoToEveryOtherItemWordByWordAndTheButtonNeedsATag)
{
    Serve(3);
    SignInThroughBrowser(3);
    Run(3, ManyEntries(4), [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_UserName")); }));
        // The other items start with different tags: one shared word, none at all, and one that
        // differs only in letter case.
        m_dialog->SetItemTexts(1, nullptr, nullptr, L"cat bird");
        m_dialog->SetItemTexts(2, nullptr, nullptr, L"");
        m_dialog->SetItemTexts(3, nullptr, nullptr, L"DOG");
        ASSERT_TRUE(ClickEdit(w, 0));
        Element* apply = nrtest::Found(El(w, "Btn_Apply"));
        EXPECT_FALSE(apply->IsEnabled()) << "no tags";
        ASSERT_TRUE(m_driver.Click(w, "Edt_Lable"));
        ASSERT_TRUE(m_driver.Type(w, L"   "));
        EXPECT_FALSE(apply->IsEnabled()) << "blank tags";
        // Typed after the three blanks already in the box, so the text is "   Cat  dog ". One
        // visible character is enough to enable the button.
        ASSERT_TRUE(m_driver.Type(w, L"Cat  dog "));
        EXPECT_TRUE(apply->IsEnabled());
        ASSERT_TRUE(m_driver.Click(w, "Btn_Apply")) << m_driver.LastError();
        EXPECT_TRUE(m_dialog->IsEditorOpen()) << "the editor stays open";
        EXPECT_TRUE(m_dialog->GetItem(0)->extraText.IsEmpty()) << "the edited item takes them when it closes";
        // "Cat" is already there as "cat", since letter case is ignored, so only "dog" is added.
        // The item keeps its own spelling and order, as "DOG Cat" shows for item 3.
        EXPECT_EQ(U8(m_dialog->GetItem(1)->extraText), "cat bird dog");
        EXPECT_EQ(U8(m_dialog->GetItem(2)->extraText), "Cat dog");
        EXPECT_EQ(U8(m_dialog->GetItem(3)->extraText), "DOG Cat");
        ASSERT_TRUE(m_driver.Click(w, "Txt_UserName"));
        // The edited item takes its box as typed, trimmed at the ends only, so the double space
        // stays. Merging into the other items goes word by word and joins the words with single
        // spaces.
        EXPECT_EQ(U8(m_dialog->GetItem(0)->extraText), "Cat  dog");
        // Opening an item with tags enables the button at once.
        ASSERT_TRUE(ClickEdit(w, 1));
        EXPECT_TRUE(apply->IsEnabled());
        ASSERT_TRUE(m_driver.Key(w, VK_ESCAPE));

        struct Case {
            const wchar_t* had;
            const wchar_t* added;
            const char* result;
        };
        // Added words are compared with the tags the item had before, not with each other: "sun
        // sun" into an empty item keeps both. Only a space separates words, so "tab\tword" goes in
        // as one tag with its tab. Blanks alone change nothing.
        for (Case c : {Case{L"", L"sun sun", "sun sun"}, Case{L"cat bird", L"Cat dog", "cat bird dog"},
                       Case{L"a", L"   ", "a"}, Case{L"", L"  one   two  ", "one two"},
                       Case{L"x", L"tab\tword", "x tab\tword"}}) {
            m_dialog->SetItemTexts(2, nullptr, nullptr, c.had);
            m_dialog->MergeTags(2, c.added);
            EXPECT_EQ(U8(m_dialog->GetItem(2)->extraText), c.result) << U8(c.added);
        }
        // One past the last of four items and one before the first: both must be ignored without
        // touching an item.
        m_dialog->MergeTags(4, L"nowhere");
        m_dialog->MergeTags(-1, L"nowhere");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(U8(m_dialog->GetItem(i)->extraText).find("nowhere"), std::string::npos);
    });
}

// The tags box takes 259 characters. Were merging allowed to go past that, merely opening the item
// and closing the editor would cut its tags, so merging keeps to the same limit.
TEST_F(UploadFileListTest, MergedTagsStayWithinTheEditorsLimitSoOpeningAndStoringTheItemKeepsThem)
{
    Serve(3);
    SignInThroughBrowser(3);
    Run(3, ManyEntries(2), [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_UserName")); }));
        // 50 words of four letters: 249 characters.
        std::wstring tags;
        // Fifty words of four characters and 49 spaces make 200 + 49 = 249, which leaves ten free
        // characters.
        for (int i = 0; i < 50; ++i) {
            wchar_t word[8];
            swprintf(word, 8, L"t%03d", i);
            tags += (i ? L" " : L"") + std::wstring(word);
        }
        ASSERT_EQ(tags.size(), 249u);
        m_dialog->SetItemTexts(1, nullptr, nullptr, tags.c_str());
        ASSERT_TRUE(ClickEdit(w, 0));
        ASSERT_TRUE(m_driver.Click(w, "Edt_Lable"));
        ASSERT_TRUE(m_driver.Type(w, L"alpha beta gamma ox"));
        ASSERT_TRUE(m_driver.Click(w, "Btn_Apply")) << m_driver.LastError();
        // Escape drops the edited item's own text, but what the button gave to item 1 stays there.
        ASSERT_TRUE(m_driver.Key(w, VK_ESCAPE));
        // " alpha" makes 255, " beta" and " gamma" would pass 259, " ox" makes 258.
        std::wstring merged = tags + L" alpha ox";
        EXPECT_EQ(U8(m_dialog->GetItem(1)->extraText), U8(merged.c_str()));
        // The item's editor shows all of them and storing it keeps them.
        ASSERT_TRUE(ClickEdit(w, 1));
        EXPECT_EQ(U8(nrtest::Found(El(w, "Edt_Lable"))->GetText()), U8(merged.c_str()));
        ASSERT_TRUE(m_driver.Click(w, "Txt_UserName"));
        EXPECT_FALSE(m_dialog->IsEditorOpen());
        EXPECT_EQ(U8(m_dialog->GetItem(1)->extraText), U8(merged.c_str()));

        struct Case {
            std::wstring had, added, result;
        };
        const std::wstring w254(254, L'w'), w255(255, L'w'), w256(256, L'w'), w259(259, L'w');
        // A word costs its length plus one for the space before it, so 254 + 1 + 4 = 259 just fits
        // and a five-letter word does not. A word that does not fit is skipped whole and the next
        // is still tried. The first word of an empty item needs no space, so 259 characters go in;
        // 260 are skipped, and "ok" then starts the text.
        const Case cases[] = {
            {w254, L"abcd", w254 + L" abcd"},     // exactly 259
            {w254, L"abcde", w254},               // 260
            {w255, L"cat dog", w255 + L" cat"},   // the first fits, the second not
            {w256, L"toolong ab", w256 + L" ab"}, // a later, shorter word still goes in
            {w259, L"a", w259},                   // full
            {L"", std::wstring(259, L'x'), std::wstring(259, L'x')},
            {L"", std::wstring(260, L'x') + L" ok", L"ok"},
        };
        for (const Case& c : cases) {
            m_dialog->SetItemTexts(1, nullptr, nullptr, c.had.c_str());
            m_dialog->MergeTags(1, c.added.c_str());
            EXPECT_EQ(U8(m_dialog->GetItem(1)->extraText), U8(c.result.c_str()))
                << c.had.size() << " + " << U8(c.added.c_str()).substr(0, 20);
            // Stated apart from the exact result, so that a case added later with a wrong expected
            // text still cannot hide a breach of the limit.
            EXPECT_LE(m_dialog->GetItem(1)->extraText.GetLength(), 259);
        }
    });
}

} // namespace
