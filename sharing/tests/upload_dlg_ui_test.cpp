// The upload dialog through the UI layer's test driver against the tests' photo service: the
// window sizes of each form, the stored-account sign-in and its failures, service 4's renewal,
// the account change, the album choice with its new-album mode, privacy lists, the character
// count, the texts the items get and what the service records of them, and the cursor.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "lumora/render.h"
#include "share_ui_fixture.h"
#include "sharing/share_events.h"
#include "sharing/share_request_rules.h"
#include "sharing/upload_account_store.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_login_dlg.h"
#include "sharing/web_share_connection.h"
#include "sharing/web_share_library.h"
#include "testing/env_guard.h"
#include "testing/found.h"
#include "win/desktop.h"
#include "win/system_time.h"
#include "win/text_convert.h"

using namespace sharetest;
using PubLumora::ComboBox;
using PubLumora::Element;
using PubLumora::Window;

namespace {

// Adds to the fixture the reads these tests share: waiting until the sign-in has visibly finished,
// and taking a combo box's entries as UTF-8 texts that can be compared with a literal list.
class UploadDialogTest : public UploadDialogFixture {
protected:
    // The user name can be on screen before the album listing has arrived, so a test that reads
    // albums passes true and also waits for a filled list. Service 2's test passes false, as its
    // form has no album row to wait for. The result is false when the wait runs out, so callers
    // assert it before they read anything else.
    bool SignedIn(Window* w, bool albums)
    {
        return WaitUntil(
            [&] { return Shown(El(w, "Txt_UserName")) && (!albums || !m_dialog->GetAlbums().empty()); });
    }
    ComboBox* Combo(Window* w, const char* name) { return static_cast<ComboBox*>(El(w, name)); }
    // A null box gives an empty list, so a missing combo box shows up as a failed comparison
    // instead of a crash in the loop.
    std::vector<std::string> Items(ComboBox* box)
    {
        std::vector<std::string> items;
        for (int i = 0; box && i < box->GetItemCount(); ++i)
            items.push_back(U8(box->GetItemText(i)));
        return items;
    }
};

// With one file the height depends on whether the form opens in new-album mode: service 3 does and
// takes 390, services 1 and 4 take 294. With two files all three share the larger 670 x 470 list
// form. Service 2 keeps 470 x 258 however many files it gets and holds a single item, so its
// three-file case expects one item, not three.
TEST_F(UploadDialogTest, EachFormTakesItsSizeAndAServiceThatCannotBeReachedShowsTheNetworkFailure)
{
    struct Case {
        int service;
        int files;
        SIZE size;
        int items;
    };
    // No service is configured: the stored account's user-name request fails with result 4.
    for (Case c : {Case{3, 1, {470, 390}, 1}, Case{1, 1, {470, 294}, 1}, Case{4, 1, {470, 294}, 1},
                   Case{1, 2, {670, 470}, 2}, Case{3, 2, {670, 470}, 2}, Case{4, 2, {670, 470}, 2},
                   Case{2, 1, {470, 258}, 1}, Case{2, 3, {470, 258}, 1}}) {
        SCOPED_TRACE("service " + std::to_string(c.service) + ", " + std::to_string(c.files) + " files");
        StoreAccount(c.service);
        std::vector<ShareFileEntry> entries = Entries({"a.jpg", "b.jpg", "c.jpg"});
        // Three entries are made for each case and cut to its number of files, so the one-file
        // cases carry a.jpg alone.
        entries.resize(size_t(c.files));
        Run(c.service, entries, [&](Window* w) {
            SIZE size = ClientSize(w);
            EXPECT_EQ(size.cx, c.size.cx);
            EXPECT_EQ(size.cy, c.size.cy);
            EXPECT_EQ(m_dialog->GetItemCount(), c.items);
            // The failure arrives while the window is already running, so it has to be waited for.
            // An ASSERT in the body leaves only the lambda: control goes back to Run, and the
            // check of the store after it still takes place.
            ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Btn_AutoLoginFail")); }));
            EXPECT_EQ(U8(nrtest::Found(El(w, "Btn_AutoLoginFail"))->GetText()),
                      "The service cannot be reached. Check the network connection.");
            EXPECT_FALSE(Shown(El(w, "Txt_UserName")));
            EXPECT_FALSE(nrtest::Found(El(w, "Btn_Share"))->IsEnabled());
            EXPECT_TRUE(m_dialog->GetAccount().AT.IsEmpty()) << "a failure resets the record";
        });
        // The dialog empties its own copy of the account after the failure, while the entry in the
        // store has to stay valid. Otherwise a short network outage would cost the user the stored
        // sign-in.
        EXPECT_EQ(
            nrtest::Found(m_manager.GetAccountStore()->FindAccount(AccountIndexOfService(c.service)))->valid,
            1)
            << "a failed sign-in keeps the stored account";
    }
}

TEST_F(UploadDialogTest, TheFailedSignInTextFitsItsButtonBetweenTheLogoAndTheCloseButton)
{
    PubLumora::Application* app = PubLumora::Application::GetCurrent();
    ASSERT_NE(app, nullptr);
    std::unique_ptr<PubLumora::ITextMeasurer> pango;
#if !defined(__SANITIZE_THREAD__)
    // Measured as the screen's presenter measures: with the fonts the text is drawn in. Pango
    // loads fonts on a thread ThreadSanitizer cannot see into: the sanitized run keeps the
    // layer's fixed metrics (which also measure the text wider than 230).
    pango.reset(LumCreatePangoMeasurer());
    app->SetTextMeasurer(pango.get());
#endif
    // Declared after the measurer on purpose: locals are destroyed in reverse order, so the
    // application is set back to null first and the measurer is freed after that. The other way
    // round the application would for a moment point at a freed object, and so would later tests
    // if an ASSERT left this one early.
    struct Restore {
        PubLumora::Application* app;
        ~Restore() { app->SetTextMeasurer(nullptr); }
    } restore{app};
    // Read back from the application, so the checks below use the measurer that is in force in
    // either build: the one set above, or the layer's own in the sanitized run.
    PubLumora::ITextMeasurer* measurer = app->GetTextMeasurer();

    struct Case {
        int service;
        int files;
        const wchar_t* text; // null: the dialog's own
        const char* snapshot;
    };
    // The case table only borrows this text through c_str(), so the string has to live until the
    // loop over the cases has ended.
    const std::wstring longer =
        L"The service cannot be reached right now. Check the network connection, then try again.";
    for (Case c : {Case{1, 1, nullptr, "upload_signin_failed_single.png"},
                   Case{1, 2, nullptr, "upload_signin_failed_list.png"},
                   Case{2, 1, nullptr, "upload_signin_failed_twitter.png"},
                   Case{1, 1, longer.c_str(), "upload_signin_failed_wrapped.png"}}) {
        SCOPED_TRACE("service " + std::to_string(c.service) + ", " + std::to_string(c.files) + " files" +
                     (c.text ? ", a longer text" : ""));
        StoreAccount(c.service);
        std::vector<ShareFileEntry> entries = Entries({"a.jpg", "b.jpg"});
        entries.resize(size_t(c.files));
        Run(c.service, entries, [&](Window* w) {
            Element* fail = El(w, "Btn_AutoLoginFail");
            ASSERT_TRUE(WaitUntil([&] { return Shown(fail); }));
            // Replaced only after the dialog has shown its failure, since the dialog puts its own
            // text on the button when the failure comes in.
            if (c.text)
                fail->SetText(c.text);
            m_driver.Pump();
            // The sizes read below are results of the last layout. Without this pass a replaced
            // text would be checked against the button as it was laid out for the old one.
            w->UpdateLayout(false);
            PubLumora::LumThickness pad = fail->GetPadding();
            double border = fail->GetBorderThickness();
            // The room left for text is the button's size less the padding and a border on both
            // sides, hence twice the border thickness.
            double innerWidth = fail->GetActualWidth() - pad.left - pad.right - 2 * border;
            double innerHeight = fail->GetActualHeight() - pad.top - pad.bottom - 2 * border;
            // A wrapping button is measured at its inner width, so a longer text grows in height
            // and the height check decides. A button that does not wrap passes 0 for the width,
            // and then the width check is the one that catches a line too long.
            PubLumora::LumSize need = measurer->Measure(fail->GetText(), fail->GetFontSize(),
                                                        fail->IsTextWrapping() ? innerWidth : 0);
            EXPECT_LE(need.width, innerWidth);
            EXPECT_LE(need.height, innerHeight);
            Element* logo = nrtest::Found(El(w, "Img_Logo"));
            Element* close = nrtest::Found(El(w, "Btn_Colse"));
            Element* strip = nrtest::Found(El(w, "dp_top"));
            // Across, the button must lie between the logo's right edge and the close button's
            // left edge; down, it must stay within the strip. Edges that touch are accepted,
            // overlaps are not.
            EXPECT_GE(fail->GetCanvasLeft(), logo->GetCanvasLeft() + logo->GetActualWidth());
            EXPECT_LE(fail->GetCanvasLeft() + fail->GetActualWidth(), close->GetCanvasLeft());
            EXPECT_GE(fail->GetCanvasTop(), strip->GetCanvasTop());
            EXPECT_LE(fail->GetCanvasTop() + fail->GetActualHeight(),
                      strip->GetCanvasTop() + strip->GetActualHeight());
            Snap(w, c.snapshot);
        });
    }
}

TEST_F(UploadDialogTest, StoredAccountWithoutUserIdSignsInFirstAndEndsWhenTheSignInIsClosed)
{
    Serve(1);
    // Index 0 is the account of service 1. It gets tokens and a name, but the last two texts stay
    // empty, which is what sends the dialog to the sign-in window first.
    ASSERT_EQ(1, m_manager.GetAccountStore()->SaveAccount(0, L"at-1", L"ts-1", L"Ann", L"", L""));
    // Run hands its body an upload window, and here none is to appear, so the dialog is made and
    // run directly.
    m_dialog = new CQLUpload2WebDlg(&m_manager);
    m_dialog->AddRef();
    // With the browser held, the sign-in does not finish by itself, and its window stays up until
    // the posted action closes it.
    m_browser.Hold(true);
    bool signInShown = false;
    // Set up before the dialog runs, because Run returns only when the dialog has ended. The
    // condition and the action are served from inside that modal loop.
    PostWhen([&] { return FindWindowOf(L"DLG_UPLOADWEBLOGIN") != nullptr; },
             [&] {
                 signInShown = true;
                 EXPECT_EQ(FindWindowOf(L"DLG_UPLOAD"), nullptr);
                 ASSERT_TRUE(m_driver.Click(FindWindowOf(L"DLG_UPLOADWEBLOGIN"), "Btn_NVColse"));
             });
    std::vector<ShareFileEntry> entries = Entries({"a.jpg"});
    EXPECT_FALSE(m_dialog->Run(entries, 1));
    // Shows that the posted action really ran. Without this check, the expectations inside it
    // could be skipped and the test would still pass.
    EXPECT_TRUE(signInShown);
    EXPECT_EQ(m_driver.FindWindow(L"DLG_UPLOAD"), nullptr) << "no upload window without a sign-in";
}

TEST_F(UploadDialogTest, MissingLibraryKeepsTheWaitingStateUntilTheUserCloses)
{
    StoreAccount(1);
    m_manager.GetLibrary()->module = nullptr; // as if the library were missing (it stays pinned)
    Run(1, Entries({"a.jpg"}), [&](Window* w) {
        // A state that must not change gives nothing to wait for, so the test allows a fixed 200
        // ms for a failure to turn up and then handles what is queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_driver.Pump();
        EXPECT_TRUE(Shown(El(w, "Txt_AutoLoginWait")));
        EXPECT_TRUE(Shown(El(w, "Chk_AutoLoginWait")));
        EXPECT_FALSE(Shown(El(w, "Btn_Change")));
        EXPECT_FALSE(Shown(El(w, "Btn_AutoLoginFail")));
        // With no module there is no connection, so no request is under way that could report
        // success or failure. That is why the waiting text stays.
        EXPECT_EQ(m_dialog->GetConnection(), nullptr);
    });
}

TEST_F(UploadDialogTest, FacebookOneFileListsTheWallFirstChoosesAlbumsAndSendsTheDefaultDescription)
{
    Serve(1);
    SignInThroughBrowser(1);
    Run(1, Entries({"a.jpg"}), [&](Window* w) {
        ASSERT_TRUE(SignedIn(w, true));
        EXPECT_EQ(m_host.usage.size(), 0u) << "a stored sign-in takes no session over";
        ComboBox* albums = Combo(w, "Cmb_SEdtName");
        std::vector<std::string> names = Items(albums);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0], "Wall photos");
        // The service's profile album is left out of the choice, although the other albums are
        // listed.
        EXPECT_EQ(std::count(names.begin(), names.end(), "Profile Pictures"), 0);
        EXPECT_EQ(albums->GetSelectedIndex(), 0);
        EXPECT_FALSE(albums->GetEditMode());
        ComboBox* privacy = Combo(w, "Cmb_SPurview");
        EXPECT_EQ(Items(privacy), (std::vector<std::string>{"Public", "Friends of friends", "Friends"}));
        // The entry's data, not its position, is the privacy value that goes to the service:
        // "Public" at position 0 carries 4 and "Friends" at position 2 carries 2. Reordering the
        // texts without their data would share with the wrong people.
        EXPECT_EQ(privacy->GetItemData(0), 4);
        EXPECT_EQ(privacy->GetItemData(2), 2);
        EXPECT_FALSE(Shown(privacy)) << "privacy belongs to a new album";
        EXPECT_EQ(U8(static_cast<PubLumora::Edit2*>(nrtest::Found(El(w, "Edt_Info")))->GetHintText()),
                  "Say something about this photo");
        EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Num"))->GetText()), "0/255");
        Snap(w, "upload_single_facebook.png");

        // New album, then back to the list by choosing an album: the window grows and shrinks.
        ASSERT_TRUE(m_driver.Click(w, "Btn_SAddAlbum")) << m_driver.LastError();
        EXPECT_EQ(ClientSize(w).cy, 390);
        EXPECT_TRUE(albums->GetEditMode());
        EXPECT_TRUE(Shown(privacy));
        Snap(w, "upload_single_new_album.png");
        // Positions are fractions of the element's size: 0.97 of the width lands on the drop-down
        // arrow at the right end, while a press further left would go into the name being edited.
        ASSERT_TRUE(m_driver.PressAt(w, "Cmb_SEdtName", 0.97, 0.5));
        ASSERT_TRUE(m_driver.ReleaseAt(w, "Cmb_SEdtName", 0.97, 0.5));
        ASSERT_TRUE(albums->IsDropDownOpen());
        // Home moves to the first entry, the wall, and Return takes it. Choosing a listed album is
        // what leaves new-album mode: the flag goes, the box stops being editable and the height
        // falls from 390 back to 294.
        ASSERT_TRUE(m_driver.Key(w, VK_HOME));
        ASSERT_TRUE(m_driver.Key(w, VK_RETURN));
        m_driver.Pump();
        EXPECT_EQ(ClientSize(w).cy, 294);
        EXPECT_FALSE(albums->GetEditMode());
        EXPECT_FALSE(m_dialog->GetFlags() & UPLOAD_FLAG_NEW_ALBUM);

        // The texts and album the item gets when sharing starts, and what the service records.
        m_dialog->ApplyItemTexts();
        m_dialog->AssignAlbum();
        const UploadFileInfo* item = m_dialog->GetItem(0);
        EXPECT_EQ(U8(item->description), "Say something about this photo");
        EXPECT_EQ(U8(item->title), "Nocterra NR");
        EXPECT_STREQ(item->albumId, SHARE_WALL_ALBUM_ID);
        EXPECT_EQ(item->privacy, SHARE_WALL_ALBUM_VALUE);
        // The upload goes straight through the connection with the item's own fields, so the test
        // covers the values without running the whole share. The call returns before the service
        // has the photo, hence the wait after it.
        ASSERT_EQ(S_OK, m_dialog->GetConnection()->UploadFile(item->albumId, item->path, item->description,
                                                              item->title, item->extraText, item->privacy));
        ASSERT_TRUE(WaitUntil([&] { return m_provider->Photos().size() == 1; }));
        EXPECT_EQ(m_provider->Photos()[0].fields["description"], "Say something about this photo");

        // An album index outside the list gives no album and privacy 0.
        albums->SetItemData(0, 99);
        // The selected entry is still at position 0 and only its data has changed, so the result
        // shows that the lookup goes by the data. The wall's id and privacy given by the earlier
        // call must be cleared, not left standing.
        m_dialog->AssignAlbum();
        EXPECT_TRUE(m_dialog->GetItem(0)->albumId.IsEmpty());
        EXPECT_EQ(m_dialog->GetItem(0)->privacy, 0);
    });

    // Two files: no wall, and the window opens in new-album mode.
    Run(1, Entries({"a.jpg", "b.jpg"}), [&](Window* w) {
        ASSERT_TRUE(SignedIn(w, true));
        EXPECT_TRUE(m_dialog->GetFlags() & UPLOAD_FLAG_NEW_ALBUM);
        std::vector<std::string> names = Items(Combo(w, "Cmb_MEdtName"));
        EXPECT_EQ(std::count(names.begin(), names.end(), "Wall photos"), 0);
        // The dialog's own list still holds the wall for two files. Only the combo box leaves it
        // out, so it has one entry fewer.
        EXPECT_EQ(names.size() + 1, m_dialog->GetAlbums().size()) << "all albums but the wall";
        EXPECT_TRUE(nrtest::Found(Combo(w, "Cmb_MEdtName"))->GetEditMode());
    });
}

TEST_F(UploadDialogTest, TwitterCountsTheMessageAndSendsTheStandardTextForAnEmptyOne)
{
    Serve(2);
    SignInThroughBrowser(2);
    Run(2, Entries({"a.jpg", "b.jpg"}), [&](Window* w) {
        ASSERT_TRUE(SignedIn(w, false));
        auto* info = static_cast<PubLumora::Edit2*>(nrtest::Found(El(w, "Edt_Info")));
        // This text has 45 characters. The box is filled with it and a trailing space, 46 in all,
        // yet the counter shows 45/118 because the space at the end is not counted. The selection
        // further down does cover all 46.
        std::string standard = "Shot in the dark, cleaned up with Nocterra NR";
        EXPECT_EQ(U8(info->GetText()), standard + " ");
        EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Num"))->GetText()), std::to_string(standard.size()) + "/118");
        EXPECT_FALSE(Shown(El(w, "Dpl_SEdtAlbum")));
        Snap(w, "upload_twitter.png");
        // The prefilled text has the focus and is selected: typing replaces it.
        EXPECT_TRUE(info->IsFocused());
        int start = -1, end = -1;
        info->GetSel(&start, &end);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, int(standard.size()) + 1);
        // The keyboard focus of the system belongs to the window, while the layer keeps its own
        // focused element. Both have to be right for typing to reach the box.
        EXPECT_EQ(GetFocus(), w->GetHandle());
        // The 108 characters replace the selected 46. Were they added instead, the limit would cut
        // them and the counter would stand at 118.
        ASSERT_TRUE(m_driver.Type(w, std::wstring(108, L'x').c_str()));
        m_driver.Pump();
        // The red counter takes over once ten or fewer characters are left: 118 - 108 = 10 shows
        // red, and after one backspace 107 leaves 11 and the plain counter returns. The two are
        // never shown together.
        EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_NumRed"))->GetText()), "108/118");
        EXPECT_TRUE(Shown(El(w, "Txt_NumRed")));
        EXPECT_FALSE(Shown(El(w, "Txt_Num")));
        ASSERT_TRUE(m_driver.Key(w, VK_BACK));
        m_driver.Pump();
        EXPECT_EQ(U8(nrtest::Found(El(w, "Txt_Num"))->GetText()), "107/118");
        EXPECT_TRUE(Shown(El(w, "Txt_Num")));
        EXPECT_FALSE(Shown(El(w, "Txt_NumRed")));
        // The limit holds typing at 118.
        ASSERT_TRUE(m_driver.Type(w, std::wstring(20, L'y').c_str()));
        // The box held 107 characters, so 11 of the 20 typed ones fit and the other 9 are refused.
        EXPECT_EQ(wcslen(info->GetText()), 118u);

        // Blanks alone count as an empty message, so the item gets the standard text. The next
        // case has the text between blanks and must come out trimmed to the same value.
        info->SetText(L"   ");
        m_dialog->ApplyItemTexts();
        EXPECT_EQ(U8(m_dialog->GetItem(0)->description), standard);
        info->SetText((L"  " + NrUtf8ToWide(standard) + L"  ").c_str());
        m_dialog->ApplyItemTexts();
        EXPECT_EQ(U8(m_dialog->GetItem(0)->description), standard);
        const UploadFileInfo* item = m_dialog->GetItem(0);
        // The picture sent is named here, not taken from the item, since the check concerns only
        // the message that goes with it. The string must stay alive through the call that borrows
        // its characters.
        std::wstring file = NrUtf8ToWide(Picture("a.jpg").string());
        ASSERT_EQ(S_OK, m_dialog->GetConnection()->UploadFile(item->albumId, file.c_str(), item->description,
                                                              item->title, item->extraText, item->privacy));
        ASSERT_TRUE(WaitUntil([&] { return m_provider->Photos().size() == 1; }));
        EXPECT_EQ(m_provider->Photos()[0].fields["message"], standard);
    });
}

TEST_F(UploadDialogTest, FlickrNamesTheNewAlbumByTheUtcDateAndHoldsTheNameToFiftyCharacters)
{
    Serve(3);
    SignInThroughBrowser(3);
    // The zone is 14 hours ahead of UTC, so noon UTC on 5 March is 02:00 on 6 March there. A name
    // made from local time would read 2012-3-6 and fail the test. Changing the variable is not
    // enough by itself: tzset makes the C library read it again.
    nrtest::CEnvGuard zone("TZ", "Pacific/Kiritimati"); // already 6 March there
    tzset();
    NrSetSystemTimeOverride(1330948800); // 2012-03-05 12:00 UTC
    Run(3, Entries({"a.jpg"}), [&](Window* w) {
        ASSERT_TRUE(SignedIn(w, true));
        ComboBox* box = nrtest::Found(Combo(w, "Cmb_SEdtName"));
        EXPECT_TRUE(box->GetEditMode());
        EXPECT_EQ(U8(box->GetText()), "2012-3-5");
        EXPECT_EQ(U8(m_dialog->GetNewAlbumName()), "2012-3-5");
        EXPECT_EQ(Items(Combo(w, "Cmb_SPurview")),
                  (std::vector<std::string>{"Anyone", "Your friends", "Your family", "Only you"}));
        // "Only you" carries 0, the same value an item has when no album was found, so the two
        // cannot be told apart by the privacy alone.
        EXPECT_EQ(nrtest::Found(Combo(w, "Cmb_SPurview"))->GetItemData(3), 0);
        // The name is selected: typing replaces it; fifty characters are taken.
        ASSERT_TRUE(m_driver.PressAt(w, "Cmb_SEdtName", 0.3, 0.5));
        ASSERT_TRUE(m_driver.ReleaseAt(w, "Cmb_SEdtName", 0.3, 0.5));
        // Ctrl+A selects the whole date, so the fifty characters typed next replace it and the
        // limit is reached exactly.
        ASSERT_TRUE(m_driver.Key(w, 'A', LUM_MOD_CTRL));
        std::wstring fifty(50, L'n');
        ASSERT_TRUE(m_driver.Type(w, fifty.c_str()));
        EXPECT_EQ(m_dialog->GetNewAlbumName().GetLength(), 50);
        // The beeps are compared with a count taken just before, so earlier sounds do not matter.
        // The 51st character must give exactly one beep and leave the text as it was.
        UINT beeps = NrGetBeepCount();
        ASSERT_TRUE(m_driver.Type(w, L"x"));
        EXPECT_EQ(NrGetBeepCount(), beeps + 1);
        EXPECT_EQ(std::wstring(box->GetText()), fifty);
        EXPECT_TRUE(nrtest::Found(El(w, "Btn_Share"))->IsEnabled());
        ASSERT_TRUE(m_driver.Key(w, 'A', LUM_MOD_CTRL));
        // Three blanks replace the fifty characters. The dialog trims the name to nothing, and
        // without a name for the new album sharing must stay disabled.
        ASSERT_TRUE(m_driver.Type(w, L"   "));
        EXPECT_TRUE(m_dialog->GetNewAlbumName().IsEmpty());
        EXPECT_FALSE(nrtest::Found(El(w, "Btn_Share"))->IsEnabled());
        // Service 3 creates its album after the first upload: sharing starts with the privacy.
        nrtest::Found(Combo(w, "Cmb_SPurview"))->SetSelectedIndex(2);
        // Position 2 is "Your family" with the value 4. The item takes that privacy while its
        // album id stays empty, as no album exists yet at this point.
        m_dialog->AssignAlbum();
        EXPECT_EQ(m_dialog->GetItem(0)->privacy, 4);
        EXPECT_TRUE(m_dialog->GetItem(0)->albumId.IsEmpty());
    });
}

TEST_F(UploadDialogTest, MixiCreatesTheNewAlbumWithTheStandardDescriptionForEveryItem)
{
    Serve(4);
    SignInThroughBrowser(4);
    NrSetSystemTimeOverride(1330948800);
    Run(4, Entries({"a.jpg", "b.jpg"}), [&](Window* w) {
        ASSERT_TRUE(SignedIn(w, true));
        EXPECT_EQ(Items(Combo(w, "Cmb_MPurview")).size(), 5u);
        // The number of albums the service has before the call, so the check below counts only
        // what AssignAlbum adds: one album for two items, not one each.
        size_t before = m_provider->Albums().size();
        // For this service the album is made at once, inside the call, so the service's list can
        // be read right after it without a wait. Its name comes from the fixed time set above.
        m_dialog->AssignAlbum();
        std::vector<nrtest::CShareProvider::Album> albums = m_provider->Albums();
        ASSERT_EQ(albums.size(), before + 1);
        EXPECT_EQ(albums.back().name, "2012-3-5");
        EXPECT_EQ(albums.back().description, "Photos shared with Nocterra NR");
        EXPECT_EQ(albums.back().privacy, 1);
        for (int i = 0; i < 2; ++i) {
            // Both items must carry the id the service gave the new album, or the second photo
            // would go elsewhere.
            EXPECT_EQ(U8(m_dialog->GetItem(i)->albumId), albums.back().id);
            EXPECT_EQ(m_dialog->GetItem(i)->privacy, 1);
        }
    });
}

TEST_F(UploadDialogTest, UserNameFailureShowsTheSignInFailure)
{
    Serve(1);
    SignInThroughBrowser(1);
    // Set only after the browser sign-in, so the account gets stored normally and it is the
    // dialog's later request that fails. The service answers here, unlike one that cannot be
    // reached, so the text is the sign-in failure and not the network one.
    m_provider->SetStatus(500);
    Run(1, Entries({"a.jpg"}), [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Btn_AutoLoginFail")); }));
        EXPECT_EQ(U8(nrtest::Found(El(w, "Btn_AutoLoginFail"))->GetText()),
                  "Signing in failed. Please try again.");
        EXPECT_FALSE(Shown(El(w, "Btn_Change")));
        EXPECT_FALSE(nrtest::Found(El(w, "Dpl_Single"))->IsEnabled());
    });
}

// A service listing one album more than the bound: the sign-in shows failed, as after any failed
// listing, and nothing of the listing is offered. The bound itself is offered whole.
TEST_F(UploadDialogTest, AListingPastTheBoundOfAlbumsShowsTheSignInFailure)
{
    Serve(1);
    SignInThroughBrowser(1);
    // The two sides of the bound: the limit itself must still be listed whole, and one more must
    // fail the listing.
    for (int count : {NBX_ALBUM_LIMIT, NBX_ALBUM_LIMIT + 1}) {
        SCOPED_TRACE(count);
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i)
            texts.push_back("{\"id\":\"al-" + std::to_string(i) + "\",\"name\":\"Night " + std::to_string(i) +
                            "\"}");
        m_provider->SetAlbumTexts(std::move(texts));
        Run(1, Entries({"a.jpg"}), [&](Window* w) {
            if (count > NBX_ALBUM_LIMIT) {
                ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Btn_AutoLoginFail")); }));
                EXPECT_EQ(U8(nrtest::Found(El(w, "Btn_AutoLoginFail"))->GetText()),
                          "Signing in failed. Please try again.");
                // An oversized listing is dropped as a whole, not cut to the limit, so the user
                // does not choose from a list that silently lacks albums.
                EXPECT_TRUE(m_dialog->GetAlbums().empty());
                EXPECT_EQ(nrtest::Found(Combo(w, "Cmb_SEdtName"))->GetItemCount(), 0);
                Snap(w, "upload_albums_past_the_bound.png");
            } else {
                ASSERT_TRUE(SignedIn(w, true));
                EXPECT_FALSE(Shown(El(w, "Btn_AutoLoginFail")));
                // The wall is put in by the dialog and does not count against the bound: a full
                // listing gives the limit plus one entry.
                EXPECT_EQ(nrtest::Found(Combo(w, "Cmb_SEdtName"))->GetItemCount(), NBX_ALBUM_LIMIT + 1)
                    << "the wall first";
            }
        });
    }
}

TEST_F(UploadDialogTest, MixiRenewsAnExpiredSessionOnceAndSavesIt)
{
    // A service that keeps its renewal texts, then one that rotates them: every later expiry
    // (each Run is a new start from the stored account) renews with what was stored.
    for (bool rotating : {false, true}) {
        SCOPED_TRACE(rotating ? "rotating" : "keeping");
        Serve(4);
        m_provider->RotateRenewals(rotating);
        SignInThroughBrowser(4);
        // Two expiries in a row are needed to judge what was saved. With rotating texts, a dialog
        // that kept the old one would pass the first round, since that text is still good, and
        // fail in the second.
        for (int expiry = 0; expiry < 2; ++expiry) {
            SCOPED_TRACE("expiry " + std::to_string(expiry));
            // A copy, not the pointer, because the run changes the stored account and both states
            // are compared afterwards.
            UploadAccountInfo before = *m_manager.GetAccountStore()->FindAccount(3);
            m_provider->ExpireTokens();
            Run(4, Entries({"a.jpg"}), [&](Window* w) {
                ASSERT_TRUE(SignedIn(w, true));
                EXPECT_FALSE(Shown(El(w, "Btn_AutoLoginFail")));
            });
            UploadAccountInfo* after = nrtest::Found(m_manager.GetAccountStore()->FindAccount(3));
            EXPECT_FALSE(after->AT.IsEmpty());
            EXPECT_STRNE(after->AT, before.AT) << "the renewed token is stored";
            EXPECT_FALSE(after->RAT.IsEmpty());
            if (rotating) {
                EXPECT_STRNE(after->RAT, before.RAT) << "with the renewal text the service returned";
            } else {
                EXPECT_STREQ(after->RAT, before.RAT) << "with the renewal text that was used";
            }
        }
    }

    // The renewal itself refused: one attempt, then the failure.
    m_provider->ExpireTokens();
    m_provider->SetStatus(401);
    // Taken after the sign-ins above, so only the requests of the next run are counted: the
    // refused user request and the one renewal. A third would mean the dialog tries again after a
    // refused renewal.
    int requests = m_provider->ServiceRequests();
    Run(4, Entries({"a.jpg"}), [&](Window* w) {
        ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Btn_AutoLoginFail")); }));
        EXPECT_EQ(m_provider->ServiceRequests() - requests, 2) << "the user, then one renewal";
    });
}

// A renewed session whose account the profile cannot keep: the share goes on signed in, and a
// box says the account was not kept (the service may have spent the renewal text it was
// stored with); it was dropped without a word.
TEST_F(UploadDialogTest, ARenewedAccountTheProfileCannotKeepIsSaid)
{
    Serve(4);
    m_provider->RotateRenewals(true);
    SignInThroughBrowser(4);
    m_provider->ExpireTokens();
    // Writes fail only from here on, so the browser sign-in could still store the account that the
    // dialog then renews.
    m_host.profile->failWrites = true;
    // Boxes from the setting up are dropped, so the count of one below belongs to this run.
    m_host.boxTexts.clear();
    Run(4, Entries({"a.jpg"}), [&](Window* w) { ASSERT_TRUE(SignedIn(w, true)); });
    ASSERT_EQ(m_host.boxTexts.size(), 1u);
    EXPECT_EQ(NrWideToUtf8(m_host.boxTexts[0].c_str()),
              "You are signed in for this share, but your account could not be kept: the next share asks "
              "you to sign in again.");
}

TEST_F(UploadDialogTest, ChangingTheAccountSignsInAgainAndEmptiesTheItemsAlbums)
{
    Serve(3);
    SignInThroughBrowser(3);
    Run(3, Entries({"a.jpg"}), [&](Window* w) {
        ASSERT_TRUE(SignedIn(w, true));
        // Gives the item an album of the old account. Its id means nothing to another account, so
        // the change has to clear it.
        m_dialog->SetItemsAlbumId(L"old-album");
        size_t opened = m_browser.Opened().size();
        EXPECT_TRUE(m_dialog->IsListeningForAccount());
        // Starts as true, so the expectation below also fails if the posted action never ran.
        bool listened = true;
        PostWhen([&] { return FindWindowOf(L"DLG_UPLOADWEBLOGIN") != nullptr; },
                 [&] { listened = m_dialog->IsListeningForAccount(); });
        // The click returns only after the sign-in dialog it opens has ended. The posted action is
        // therefore set up before it, and the new state can be checked straight after it.
        ASSERT_TRUE(m_driver.Click(w, "Btn_Change")) << m_driver.LastError();
        EXPECT_FALSE(listened) << "the account events are off while the sign-in dialog runs";
        EXPECT_TRUE(m_dialog->IsListeningForAccount());
        // Back from the sign-in dialog, which ran over this window.
        EXPECT_EQ(m_browser.Opened().size(), opened + 1);
        EXPECT_TRUE(m_dialog->GetItem(0)->albumId.IsEmpty());
        EXPECT_TRUE(Shown(El(w, "Txt_UserName")));
        EXPECT_TRUE(m_dialog->GetFlags() & UPLOAD_FLAG_NEW_ALBUM);
        EXPECT_EQ(m_host.usage.size(), 1u) << "the new session was taken over";
    });
}

TEST_F(UploadDialogTest, HandCursorOverTheAccountButtonArrowWhenItIsLeftOrDisabled)
{
    Serve(1);
    SignInThroughBrowser(1);
    Run(1, Entries({"a.jpg"}), [&](Window* w) {
        ASSERT_TRUE(SignedIn(w, true));
        // Drops the cursors set while the window opened, so the check for a non-empty list speaks
        // for the hover alone.
        m_host.cursors.clear();
        ASSERT_TRUE(m_driver.Hover(w, "Btn_Change")) << m_driver.LastError();
        ASSERT_FALSE(m_host.cursors.empty());
        EXPECT_EQ(m_host.cursors.back(), UPLOAD_HOST_CURSOR_HAND);
        ASSERT_TRUE(m_driver.Hover(w, "Txt_UserName")) << m_driver.LastError();
        EXPECT_EQ(m_host.cursors.back(), UPLOAD_HOST_CURSOR_ARROW);
        Element* change = nrtest::Found(El(w, "Btn_Change"));
        change->SetEnabled(FALSE);
        // The pointer event is raised directly on the button, so the dialog's handler answers it
        // whatever the layer's hit testing does with a disabled element. The hand must not come
        // back.
        PubLumora::EventArgs over;
        over.eventId = LUM_EVT_ROUTED;
        over.routedId = LUM_ROUTED_POINTER_OVER;
        over.source = change;
        change->RaiseEvent(&over, false);
        EXPECT_EQ(m_host.cursors.back(), UPLOAD_HOST_CURSOR_ARROW);
    });
}

TEST_F(UploadDialogTest, CloseButtonOkAndTheWindowsCloseMessageEndTheDialog)
{
    StoreAccount(1);
    // Both ways have to end the modal run with false, which tells the caller that nothing was
    // shared.
    for (const char* how : {"Btn_OK", "WM_CLOSE"}) {
        SCOPED_TRACE(how);
        EXPECT_FALSE(Run(1, Entries({"a.jpg"}), [&](Window* w) {
            if (std::string(how) == "WM_CLOSE")
                SendMessageW(w->GetHandle(), WM_CLOSE, 0, 0);
            else
                ASSERT_TRUE(m_driver.Click(w, how));
        }));
    }
    // The host hears 1 when a dialog starts and 0 when it has ended, once per run and in that
    // order. A missing 0 would leave the host believing that a dialog is still open.
    EXPECT_EQ(m_host.modal, (std::vector<int>{1, 0, 1, 0}));
}

} // namespace
