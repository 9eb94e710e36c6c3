// Real pointer and keys on the real program: a table of rows, each a user's gesture sent through
// the X server with XTest (a click on a popup's row, a key held 1.5 s while the server repeats
// it, a key pressed over a first-run guide, a shortcut under another keyboard layout, a click on
// a dialog behind a box that a settings failure raised over it) and what
// the program must then show. The program's state is read from its UI test hook, which only
// looks (query lines in follow mode), from the files it writes and from screenshots; no input
// goes through the test driver. One program run serves many rows: each row first brings the
// program where it needs it, by pointer, and says what it expected and what it saw. The popups'
// rows run once more under a window manager. Screenshots of each row's end are left in
// <build>/test-output/xtest.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "sharing/cipher_key.h"
#include "testing/machine_setting.h"
#include "testing/program_run.h"
#include "win/text_convert.h"
#include "x_program_session.h"

namespace {

namespace fs = std::filesystem;
using xtest::CElement;

constexpr const char* kMain = "Vantrel Nocterra NR";
constexpr const char* kEditor = "RetaskaEditFrame";
constexpr const char* kSave = "PhotoSaveDlg";
constexpr const char* kPicker = "FolderPickerDlg";
constexpr const char* kList = "LumComboList";
constexpr const char* kMenu = "LumPopupMenu";
constexpr const char* kShortcuts = "ShortCutDlg";
constexpr const char* kAbout = "AboutDlg";
constexpr const char* kSignIn = "DLG_UPLOADWEBLOGIN";
constexpr const char* kToolTip = "LumToolTip"; // comes and goes with the pointer: not a window to judge
constexpr int kHoldMs = 1500;

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Verdict {
    bool pass = false;
    std::string expected;
    std::string seen;
};

Verdict Unreached(const std::string& why)
{
    return {false, "(the row's starting point)", "could not get there: " + why};
}

// One program run on one screen, with what brings the program to a row's starting point.
class CRun {
public:
    CRun(bool windowManager, std::string tag) : m_wm(windowManager), m_tag(std::move(tag)) {}

    // The screen, then the program on a fresh profile (with its first-run guides, or without).
    bool Begin(bool guides, std::string* why)
    {
        m_out = fs::path(NOCTERRA_TEST_OUTPUT_DIR);
        m_work = m_out / ("work-" + m_tag);
        fs::remove_all(m_work);
        fs::create_directories(m_work);
        for (const auto& entry : fs::directory_iterator(m_out))
            if (entry.path().filename().string().rfind(m_tag + "-", 0) == 0 &&
                entry.path().extension() == ".png")
                fs::remove(entry.path());
        if (!m_screen.Start(m_wm, m_work, why))
            return false;
        // The photos' folder the save dialog proposes, with a folder nobody may write into
        // among others (a link to /proc: refused to root as well).
        m_pictures = fs::path(getenv("HOME")) / "Pictures";
        fs::remove_all(m_pictures);
        for (const char* name : {"Alpha", "Charlie", "Delta"})
            fs::create_directories(m_pictures / name);
        fs::create_directory_symlink("/proc", m_pictures / "Bravo");
        fs::remove(nrtest::ProgramUserConfig());
        if (!guides) {
            fs::create_directories(nrtest::ProgramUserConfig().parent_path());
            std::ofstream(nrtest::ProgramUserConfig())
                << R"(<?xml version="1.0" encoding="UTF-8"?><Profile><Section Name="AppUIGuider">)"
                << R"(<Item Name="1" Value="0"/><Item Name="2" Value="0"/></Section></Profile>)";
        }
        // The user's browser for a sign-in page: one that opens nothing.
        const fs::path bin = m_work / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        m_program = std::make_unique<xtest::CProgram>(m_screen, m_work);
        if (!m_program->Start(NOCTERRA_PROGRAM_PATH, {"PATH=" + bin.string() + ":" + getenv("PATH")}, why))
            return false;
        P().Ask("timeout 20000");
        P().Look(kMain);
        if (P().Ask("wait-visible Tree_PC", 30000).rfind("ok", 0) != 0) {
            *why = "the main window did not show its folder tree:\n" + P().LogTail();
            return false;
        }
        return true;
    }

    xtest::CXScreen& X() { return m_screen; }
    xtest::CProgram& P() { return *m_program; }
    const fs::path& Pictures() const { return m_pictures; }

    void Shot(const std::string& row)
    {
        std::string why;
        if (!m_screen.Screenshot(m_out / (m_tag + "-" + row + ".png"), &why))
            printf("  (no screenshot: %s)\n", why.c_str());
    }

    // Clicks the centre of what shows of the element of the current window.
    bool Click(const std::string& name, std::string* why)
    {
        CElement e = P().Query(name);
        if (!e.shown || !e.enabled) {
            *why = name + " cannot be clicked: " + e.answer;
            return false;
        }
        m_screen.Click(e.CentreX(), e.CentreY());
        return true;
    }
    bool ClickText(const std::string& text, std::string* why)
    {
        CElement e = P().QueryText(text);
        if (!e.shown) {
            *why = "no \"" + text + "\" to click: " + e.answer;
            return false;
        }
        m_screen.Click(e.CentreX(), e.CentreY());
        return true;
    }
    bool AwaitWindow(const std::string& cls, int ms = 5000)
    {
        return P().Until([&] { return P().HasWindow(cls); }, ms);
    }
    bool AwaitGone(const std::string& cls, int ms = 5000)
    {
        return P().Until([&] { return !P().HasWindow(cls); }, ms);
    }
    // The expected end comes within 2 s and is still there 0.3 s later (nothing more followed).
    bool Settles(const std::function<bool()>& expected)
    {
        const bool came = P().Until(expected, 2000);
        Sleep(300);
        return came && expected();
    }
    // The title-bar menu opened and its row `item` clicked, with the pointer.
    bool ChooseFromMainMenu(const std::string& item, std::string* why)
    {
        P().Look(kMain);
        if (!Click("Chk_Menu", why) || !AwaitWindow(kMenu, 2000)) {
            *why = "the menu did not open " + *why;
            return false;
        }
        P().Look(kMenu);
        return Click(item, why);
    }
    bool AwaitVisible(const std::string& name, bool visible, int ms = 5000)
    {
        return P().Until([&] { return P().Query(name).visible == visible; }, ms);
    }

    // Every window but the main window and the editor, closed by a click on its way out.
    bool CloseStrays(std::string* why)
    {
        for (int round = 0; round < 8; ++round) {
            std::string stray = TopStray();
            if (stray.empty())
                return true;
            if (stray == kList || stray == kMenu) {
                m_screen.Tap(XK_Escape);
            } else {
                P().Look(stray);
                bool clicked = false;
                for (const char* button :
                     {"Btn_Cancel", "Btn_No", "Btn_NVColse", "Btn_Colse", "Btn_OK", "Btn_Close"}) {
                    std::string ignored;
                    if (P().Query(button).shown && Click(button, &ignored)) {
                        clicked = true;
                        break;
                    }
                }
                if (!clicked) {
                    *why = "no button closes " + stray;
                    return false;
                }
            }
            AwaitGone(stray, 3000);
        }
        *why = "windows stay open: " + P().Windows();
        return false;
    }

    bool EnsureBrowser(std::string* why)
    {
        if (!CloseStrays(why))
            return false;
        if (P().HasWindow(kEditor)) {
            P().Look(kEditor);
            if (P().Query("Btn_CropCancel").shown && !Click("Btn_CropCancel", why))
                return false;
            if (!Click("Btn_Colse", why))
                return false;
            // "The picture has changed. Save it?": No.
            if (P().Until([&] { return !TopStray().empty(); }, 500)) {
                P().Look(TopStray());
                if (P().Query("Btn_No").shown && !Click("Btn_No", why))
                    return false;
            }
            if (!CloseStrays(why) || !AwaitGone(kEditor, 5000)) {
                *why += " (the editor did not close: " + P().Windows() + ")";
                return false;
            }
        }
        P().Look(kMain);
        for (const char* guide : {"Can_EdtGuide", "Can_SizeGuide"})
            if (P().Query(guide).visible && !Click(guide, why))
                return false;
        if (P().Query("Pan_LowLight").visible && !Click("Btn_LLBack", why))
            return false;
        if (!AwaitVisible("Tmg_PicsList", true)) {
            *why = "the browser did not come back: " + P().Query("Tmg_PicsList").answer;
            return false;
        }
        if (!P().Query("Dpn_FileSource").visible && !Click("Chk_Split", why))
            return false;
        return true;
    }

    // The sample burst in the photo bin, put there with the pointer.
    bool BurstInBin(std::string* why)
    {
        if (!EnsureBrowser(why))
            return false;
        if (P().Query("Btn_Press").enabled)
            return true;
        // A click takes the burst only from parsed shots: the pointer rests on the first shot
        // until its group preview reaches the fifth.
        CElement first = P().QueryItem("Tmg_PicsList", 0), second = P().QueryItem("Tmg_PicsList", 1);
        if (!first.shown || !second.shown) {
            *why = "the sample burst is not shown: " + first.answer;
            return false;
        }
        // A preview is made when the pointer comes onto a shot: it comes again until the shots
        // are parsed.
        P().Ask("timeout 1500");
        std::string shown;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        do {
            m_screen.MoveTo(second.CentreX(), second.CentreY());
            m_screen.MoveTo(first.CentreX(), first.CentreY());
            shown = P().Ask("wait-item-visible Tmg_PicsList 4 Itm_PrvSel", 5000);
        } while (shown.rfind("ok", 0) != 0 && std::chrono::steady_clock::now() < end && P().Running());
        P().Ask("timeout 20000");
        if (shown.rfind("ok", 0) != 0) {
            *why = "the burst's preview did not show: " + shown.substr(0, 200);
            return false;
        }
        m_screen.Click(first.CentreX(), first.CentreY());
        if (!P().Until([&] { return P().Query("Btn_Press").enabled; }, 5000)) {
            *why = "the click did not fill the bin";
            return false;
        }
        return true;
    }

    bool EnsureLowLight(std::string* why)
    {
        if (!BurstInBin(why) || !Click("Btn_Press", why))
            return false;
        if (!AwaitVisible("Pan_LowLight", true)) {
            *why = "Process did not show the low-light panel";
            return false;
        }
        return true;
    }

    bool EnsureEditor(std::string* why)
    {
        if (!CloseStrays(why))
            return false;
        if (!P().HasWindow(kEditor)) {
            if (!EnsureLowLight(why))
                return false;
            if (P().Query("Can_SizeGuide").visible && !Click("Can_SizeGuide", why))
                return false;
            if (!Click("Btn_LLMerge", why))
                return false;
            if (!AwaitWindow(kEditor, 90000)) {
                *why = "the merge opened no editor: " + P().Windows() + "\n" + P().LogTail();
                return false;
            }
        }
        P().Look(kEditor);
        if (!P().Until([&] { return P().Query("Btn_Colse").enabled; }, 10000)) {
            *why = "the editor is not ready: " + P().Windows();
            return false;
        }
        if (P().Query("Btn_CropCancel").shown && !Click("Btn_CropCancel", why))
            return false;
        if (!P().Until([&] { return P().Query("Btn_Save").enabled; }, 5000)) {
            *why = "the editor's Save stays disabled";
            return false;
        }
        return true;
    }

    // Crop mode, turned on by its button in the expanded crop panel.
    bool EnsureCropMode(std::string* why)
    {
        if (!EnsureEditor(why))
            return false;
        if (!P().Query("Chk_DoCrop").shown && !Click("Chk_CropSub", why))
            return false;
        if (!AwaitVisible("Chk_DoCrop", true, 3000)) {
            *why = "the crop panel does not open: " + P().Query("Chk_DoCrop").answer;
            return false;
        }
        if (!Click("Chk_DoCrop", why))
            return false;
        if (!AwaitVisible("Btn_Center", true, 3000)) {
            *why = "crop mode does not show its frame";
            return false;
        }
        return true;
    }

    bool EnsureSaveDialog(std::string* why)
    {
        if (!EnsureEditor(why) || !Click("Btn_Save", why))
            return false;
        if (!AwaitWindow(kSave)) {
            *why = "Save opened no save dialog: " + P().Windows();
            return false;
        }
        P().Look(kSave);
        return true;
    }

    // The class of the top window that is neither the main window nor the editor, or "".
    std::string TopStray()
    {
        std::string top;
        for (const std::string& cls : P().WindowClasses())
            if (cls != kMain && cls != kEditor && cls != kToolTip)
                top = cls;
        return top;
    }

    // Holds the key for 1.5 s, then lets it go, noting each new answer of `look` meanwhile
    // and for `settleMs` after.
    std::vector<std::string> HoldWatching(KeySym key, const std::function<std::string()>& look,
                                          int settleMs = 700)
    {
        std::vector<std::string> seen{look()};
        auto note = [&] {
            std::string now = look();
            if (now != seen.back())
                seen.push_back(now);
        };
        const auto start = std::chrono::steady_clock::now();
        m_screen.Press(key);
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kHoldMs))
            note();
        m_screen.Release(key);
        const auto released = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - released < std::chrono::milliseconds(settleMs))
            note();
        return seen;
    }

private:
    bool m_wm;
    std::string m_tag;
    fs::path m_out, m_work, m_pictures;
    xtest::CXScreen m_screen;
    std::unique_ptr<xtest::CProgram> m_program;
};

std::string Joined(const std::vector<std::string>& steps)
{
    std::string out;
    for (const std::string& s : steps)
        out += (out.empty() ? "" : "  ->  ") + s;
    return out;
}

// The windows' classes only, for a short account of what opened and closed.
std::string Classes(CRun& r)
{
    std::string out;
    for (const std::string& cls : r.P().WindowClasses())
        if (cls != kToolTip)
            out += (out.empty() ? "" : ", ") + cls;
    return "[" + out + "]";
}

std::string Shown(bool visible)
{
    return visible ? "shown" : "hidden";
}

// ---- 1. A click on a popup's row chooses it; the popup leaves the keyboard with its owner.

// Opens the drop-down box `combo` of the current window `owner`, clicks the row `row` and
// reads the box again; `after` checks what the choice must have changed beside the box.
Verdict ChooseRow(CRun& r, const std::string& owner, const std::string& combo, const std::string& row,
                  const std::function<std::string(bool*)>& after = {})
{
    std::string why;
    r.P().Look(owner);
    const std::string before = r.P().Query(combo).text;
    if (!r.Click(combo, &why))
        return Unreached(why);
    if (!r.AwaitWindow(kList, 2000))
        return Unreached("the click opened no list");
    const std::string focus = r.P().Focus();
    r.P().Look(kList);
    if (!r.ClickText(row, &why))
        return Unreached(why);
    r.P().Look(owner);
    std::string besides;
    const bool chosen = r.Settles([&] {
        bool ok = true;
        if (after)
            besides = "; " + after(&ok);
        return ok && !r.P().HasWindow(kList) && r.P().Query(combo).text == row;
    });
    const bool listGone = !r.P().HasWindow(kList);
    Verdict v;
    v.expected = "while the list is open the keyboard stays on " + combo + "; the click on \"" + row +
                 "\" closes the list and the box says \"" + row + "\"";
    const bool keyboardStayed =
        focus.rfind(owner + " ", 0) == 0 && focus.find(" " + combo) != std::string::npos;
    v.pass = keyboardStayed && chosen;
    v.seen = "keyboard while open: " + focus + "; list " + (listGone ? "closed" : "still open") + "; box \"" +
             before + "\" -> \"" + r.P().Query(combo).text + "\"" + besides;
    return v;
}

Verdict EditorWhiteBalanceAuto(CRun& r)
{
    std::string why;
    if (!r.EnsureEditor(&why))
        return Unreached(why);
    const std::string temperature = r.P().Query("Edt_Temp").text;
    Verdict v = ChooseRow(r, kEditor, "Cmb_FileSize", "Auto", [&](bool* ok) {
        const std::string now = r.P().Query("Edt_Temp").text;
        const bool undo = r.P().Query("Btn_Undo").enabled;
        *ok = now != temperature && undo;
        return "Temperature " + temperature + " -> " + now + ", Undo " + (undo ? "enabled" : "disabled");
    });
    v.expected += ", Temperature changes and Undo is enabled";
    return v;
}

Verdict CropProportionSquare(CRun& r)
{
    std::string why;
    if (!r.EnsureCropMode(&why))
        return Unreached(why);
    if (!r.P().Until(
            [&] { return r.P().Query("Cmb_Proportion").enabled && r.P().Query("Cmb_Proportion").shown; },
            3000))
        return Unreached("crop mode's proportion box is not there: " + r.P().Query("Cmb_Proportion").answer);
    Verdict v = ChooseRow(r, kEditor, "Cmb_Proportion", "1X1", [&](bool* ok) {
        const std::string w = r.P().Query("Txt_TWidth").text, h = r.P().Query("Txt_THeight").text;
        *ok = !w.empty() && w == h;
        return "crop size " + w + " x " + h;
    });
    v.expected += " and the crop is square";
    return v;
}

Verdict SaveDialogRow(CRun& r, const std::string& combo, const std::string& row)
{
    std::string why;
    if (r.P().HasWindow(kList) || !r.P().HasWindow(kSave) || r.TopStray() != kSave) {
        if (!r.EnsureSaveDialog(&why))
            return Unreached(why);
    }
    return ChooseRow(r, kSave, combo, row);
}

Verdict SavePhotoSize(CRun& r)
{
    return SaveDialogRow(r, "Cmb_FileSize", "Web (800 x 600)");
}

Verdict SaveQuality(CRun& r)
{
    return SaveDialogRow(r, "Cmb_Quality", "80%");
}

Verdict SaveFormat(CRun& r)
{
    return SaveDialogRow(r, "Cmb_Format", "TIFF");
}

// A menu opened by a click: the keyboard stays with its owner, and a click on an item runs it
// (it opens a window of the class `opens`, or any window but the menu when that is empty).
Verdict MenuItem(CRun& r, const std::string& owner, const std::string& button, const std::string& item,
                 const std::string& opens)
{
    std::string why;
    r.P().Look(owner);
    if (!r.Click(button, &why))
        return Unreached(why);
    if (!r.AwaitWindow(kMenu, 2000))
        return Unreached(button + " opened no menu");
    const std::string focus = r.P().Focus();
    r.P().Look(kMenu);
    if (!r.Click(item, &why))
        return Unreached(why);
    const bool opened = r.P().Until(
        [&] {
            const std::string top = r.TopStray();
            return opens.empty() ? !top.empty() && top != kMenu : top == opens;
        },
        3000);
    Verdict v;
    v.expected = "while the menu is open the keyboard stays with " + owner + "; the click on " + item +
                 " opens " + (opens.empty() ? "a window" : opens);
    v.pass = focus.rfind(owner + " ", 0) == 0 && opened;
    v.seen = "keyboard while open: " + focus + "; then " + Classes(r);
    return v;
}

Verdict MainMenuItem(CRun& r)
{
    std::string why;
    if (!r.EnsureBrowser(&why))
        return Unreached(why);
    return MenuItem(r, kMain, "Chk_Menu", "Itm_Shortcut", kShortcuts);
}

// ---- 2. A held key that closes a dialog does nothing behind it.

std::string KeyName(KeySym key)
{
    return key == XK_Return ? "Enter" : key == XK_Escape ? "Escape" : key == XK_space ? "Space" : "Down";
}

// Shows a box from the title-bar menu over the browser with the burst in the bin (Enter there
// opens the low-light panel), or over the low-light panel (Merge, Back and the menu button
// take keys), and holds the key over it.
Verdict BoxOverHeld(CRun& r, const std::string& item, const std::string& box, KeySym key, bool overPanel)
{
    std::string why;
    if (!(overPanel ? r.EnsureLowLight(&why) : r.BurstInBin(&why)))
        return Unreached(why);
    r.P().Look(kMain);
    if (overPanel && r.P().Query("Can_SizeGuide").visible && !r.Click("Can_SizeGuide", &why))
        return Unreached(why);
    if (!r.ChooseFromMainMenu(item, &why) || !r.AwaitWindow(box, 3000))
        return Unreached(item + " opened no " + box + " " + why);
    r.P().Look(kMain);
    const std::string view = overPanel ? " low-light panel" : " browser";
    auto seen = r.HoldWatching(key, [&] {
        return Classes(r) + (r.P().Query("Pan_LowLight").visible ? " low-light panel" : " browser") +
               (r.P().Query("Btn_LLCancel").enabled ? " merging" : "");
    });
    Verdict v;
    v.expected = KeyName(key) + " held over " + box + ": the box closes and the" + view + " stays as it was";
    v.pass = seen.back() == "[" + std::string(kMain) + "]" + view;
    v.seen = Joined(seen);
    return v;
}

// The message box's class: whatever opened that is none of the program's named windows.
std::string BoxClass(CRun& r, const std::vector<std::string>& known)
{
    std::string top = r.TopStray();
    for (const std::string& k : known)
        if (top == k)
            return "";
    return top;
}

std::vector<fs::path> Saved(const fs::path& folder, const std::string& stem)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(stem, 0) == 0)
            found.push_back(entry.path());
    return found;
}

// "The picture has changed. Save it?": Enter or Space answers Yes (the save dialog waits),
// Escape cancels the closing.
// Holds `key` over what shows, watching the windows: passes when `settled` comes true after it.
// `more` adds to what was seen, asked after.
Verdict HeldOver(CRun& r, KeySym key, std::string expected, const std::function<bool()>& settled,
                 const std::function<std::string()>& more = {})
{
    auto seen = r.HoldWatching(key, [&] { return Classes(r); });
    Verdict v;
    v.expected = std::move(expected);
    v.pass = r.Settles(settled);
    v.seen = Joined(seen) + (more ? more() : "");
    return v;
}

Verdict ChangedPictureHeld(CRun& r, KeySym key)
{
    std::string why;
    if (!r.EnsureEditor(&why))
        return Unreached(why);
    // An edit: a click on the temperature slider's track, to its right.
    CElement slider = r.P().Query("Scr_Temp");
    if (!slider.shown)
        return Unreached("no temperature slider: " + slider.answer);
    r.X().Click(slider.x + slider.width * 4 / 5, slider.CentreY());
    if (!r.P().Until([&] { return r.P().Query("Btn_Undo").enabled; }, 3000))
        return Unreached("the slider click made no edit");
    const size_t before = Saved(r.Pictures(), "Night").size();
    if (!r.Click("Btn_Colse", &why))
        return Unreached(why);
    if (!r.P().Until([&] { return !BoxClass(r, {kSave}).empty(); }, 3000))
        return Unreached("Close asked nothing: " + r.P().Windows());
    const bool yes = key != XK_Escape;
    return HeldOver(
        r, key,
        KeyName(key) + " held over \"The picture has changed. Save it?\": " +
            (yes ? "Yes, and the save dialog waits" : "the closing is cancelled") +
            " (nothing saved, the editor open)",
        [&] {
            return (yes ? r.TopStray() == kSave : r.TopStray().empty()) && r.P().HasWindow(kEditor) &&
                   Saved(r.Pictures(), "Night").size() == before;
        },
        [&] { return "; photos saved: " + std::to_string(Saved(r.Pictures(), "Night").size() - before); });
}

Verdict SaveDialogHeldEnter(CRun& r)
{
    std::string why;
    if (!r.EnsureSaveDialog(&why))
        return Unreached(why);
    r.X().Type("heldenter"); // the proposed name is selected: typing replaces it
    if (r.P().Query("Edt_Name").text != "heldenter")
        return Unreached("the name box holds \"" + r.P().Query("Edt_Name").text + "\"");
    return HeldOver(
        r, XK_Return,
        "Enter held in the save dialog: the photo is saved once and the editor is back, no second dialog",
        [&] {
            return Saved(r.Pictures(), "heldenter").size() == 1 && r.P().HasWindow(kEditor) &&
                   r.TopStray().empty();
        },
        [&] {
            return "; files named heldenter: " + std::to_string(Saved(r.Pictures(), "heldenter").size());
        });
}

// "already exists. Replace?": Enter or Space answers Yes (replaced, back in the editor), Escape
// No (back in the save dialog).
Verdict ReplaceHeld(CRun& r, KeySym key)
{
    std::string why;
    // An older file under the name, whichever format the dialog offers.
    const fs::path old = r.Pictures() / "replaceme.jpg";
    std::ofstream(old) << "an older file";
    std::ofstream(r.Pictures() / "replaceme.tiff") << "an older file";
    const auto oldSize = fs::file_size(old);
    if (!r.EnsureSaveDialog(&why))
        return Unreached(why);
    r.X().Type("replaceme");
    if (!r.Click("Btn_Save", &why))
        return Unreached(why);
    if (!r.P().Until([&] { return !BoxClass(r, {kSave}).empty(); }, 3000))
        return Unreached("Save asked nothing over an existing file: " + r.P().Windows());
    auto replaced = [&] {
        return fs::file_size(old) != oldSize || fs::file_size(r.Pictures() / "replaceme.tiff") != oldSize;
    };
    const bool yes = key != XK_Escape;
    return HeldOver(
        r, key,
        KeyName(key) + " held over \"already exists. Replace?\": " +
            (yes ? "the file is replaced and the editor is back, no new save dialog"
                 : "the file is kept and the save dialog is back"),
        [&] { return replaced() == yes && r.P().HasWindow(kEditor) && r.TopStray() == (yes ? "" : kSave); },
        [&] { return std::string("; file ") + (replaced() ? "replaced" : "not replaced"); });
}

bool OpenPicker(CRun& r, std::string* why)
{
    if (!r.P().HasWindow(kSave) && !r.EnsureSaveDialog(why))
        return false;
    r.P().Look(kSave);
    if (!r.Click("Btn_Browser", why) || !r.AwaitWindow(kPicker)) {
        *why = "Browse opened no folder picker " + *why;
        return false;
    }
    r.P().Look(kPicker);
    return true;
}

// ---- 4. A held arrow walks on past a folder that cannot be written.
Verdict PickerHeldDown(CRun& r)
{
    std::string why;
    if (!OpenPicker(r, &why))
        return Unreached(why);
    if (!r.ClickText("Current folder (Pictures)", &why))
        return Unreached(why);
    r.X().Tap(XK_Right);
    r.X().Tap(XK_Down);
    const std::string start = r.P().Query("Edt_Path").text;
    if (start != (r.Pictures() / "Alpha").string())
        return Unreached("the first sub-folder is not selected: " + start);
    auto seen =
        r.HoldWatching(XK_Down, [&] { return fs::path(r.P().Query("Edt_Path").text).filename().string(); });
    const std::string last = seen.back();
    Verdict v;
    v.expected = "Down held from Alpha walks on past Bravo (a folder that cannot be written)";
    v.pass = last != "Alpha" && last != "Bravo";
    v.seen = "selected: " + Joined(seen) + "; OK " + (r.P().Query("Btn_OK").enabled ? "enabled" : "disabled");
    return v;
}

// Escape closes the picker, Enter takes its folder: the save dialog stays either way.
Verdict PickerHeld(CRun& r, KeySym key)
{
    std::string why;
    if (r.P().HasWindow(kPicker)) {
        r.P().Look(kPicker);
        if (!r.Click("Btn_Cancel", &why) || !r.AwaitGone(kPicker))
            return Unreached("the open picker does not close " + why);
    }
    if (!OpenPicker(r, &why))
        return Unreached(why);
    const size_t before = Saved(r.Pictures(), "Night").size();
    return HeldOver(r, key,
                    KeyName(key) +
                        " held in the folder picker: the picker closes, the save dialog and the editor " +
                        "stay, nothing saved",
                    [&] {
                        return r.TopStray() == kSave && r.P().HasWindow(kEditor) &&
                               Saved(r.Pictures(), "Night").size() == before;
                    });
}

Verdict SaveDialogHeldEscape(CRun& r)
{
    std::string why;
    if (!r.EnsureSaveDialog(&why))
        return Unreached(why);
    return HeldOver(r, XK_Escape, "Escape held in the save dialog: it closes, the editor stays",
                    [&] { return !r.P().HasWindow(kSave) && r.P().HasWindow(kEditor); });
}

// The Share menu's item for a service without an address: "No address is configured".
Verdict ShareMenuItem(CRun& r)
{
    std::string why;
    if (!r.EnsureEditor(&why))
        return Unreached(why);
    Verdict v = MenuItem(r, kEditor, "Btn_Share", "Itm_FaceBook", "");
    v.expected =
        "while the Share menu is open the keyboard stays with the editor; the click on Facebook says that "
        "no address is configured";
    return v;
}

Verdict NoAddressHeld(CRun& r, KeySym key)
{
    std::string why;
    if (!r.EnsureEditor(&why) || !r.Click("Btn_Share", &why) || !r.AwaitWindow(kMenu, 2000))
        return Unreached("no Share menu " + why);
    r.P().Look(kMenu);
    if (!r.Click("Itm_FaceBook", &why))
        return Unreached(why);
    if (!r.P().Until([&] { return !BoxClass(r, {kMenu}).empty(); }, 3000))
        return Unreached("Facebook said nothing: " + r.P().Windows());
    return HeldOver(
        r, key, KeyName(key) + " held over \"No address is configured\": the box closes, the editor stays",
        [&] { return r.P().HasWindow(kEditor) && r.TopStray().empty(); });
}

Verdict SignInHeldEscape(CRun& r)
{
    std::string why;
    if (!r.EnsureEditor(&why) || !r.Click("Btn_Share", &why) || !r.AwaitWindow(kMenu, 2000))
        return Unreached("no Share menu " + why);
    r.P().Look(kMenu);
    if (!r.Click("Itm_Flickr", &why) || !r.AwaitWindow(kSignIn, 5000))
        return Unreached("Flickr opened no sign-in window: " + r.P().Windows());
    return HeldOver(r, XK_Escape, "Escape held in the sign-in window: it closes, the editor stays",
                    [&] { return !r.P().HasWindow(kSignIn) && r.P().HasWindow(kEditor); });
}

// Behind the box the feedback dialog with its Send button focused.
Verdict FeedbackNotSentHeld(CRun& r, KeySym key)
{
    std::string why;
    if (!r.EnsureBrowser(&why) || !r.Click("Btn_Person", &why))
        return Unreached(why);
    if (!r.P().Until([&] { return !r.TopStray().empty(); }, 3000))
        return Unreached("the feedback button opened nothing");
    const std::string feedback = r.TopStray();
    r.P().Look(feedback);
    r.X().Type("dark");
    if (!r.Click("Btn_Save", &why))
        return Unreached("Send: " + why);
    if (!r.P().Until([&] { return r.TopStray() != feedback && !r.TopStray().empty(); }, 3000))
        return Unreached("Send said nothing: " + r.P().Windows());
    auto seen = r.HoldWatching(key, [&] { return Classes(r); });
    int boxes = 0;
    for (const std::string& s : seen)
        boxes += s.find(feedback + ", ") != std::string::npos && s.find(feedback + "]") == std::string::npos;
    Verdict v;
    v.expected =
        KeyName(key) +
        " held over \"could not be sent\": the box closes once and the feedback dialog stays with its "
        "text, Send not pressed again";
    v.pass = r.Settles([&] {
        r.P().Look(feedback);
        return r.TopStray() == feedback && r.P().Query("Edt_Info").text == "dark";
    }) && boxes == 1;
    v.seen = Joined(seen);
    return v;
}

// ---- 3. A key over a first-run guide closes it and does nothing else.
// Each key over each guide, the guide shown again from the menu ("Show the guide"): over the
// browser's with the burst in the bin (Enter would open the panel, G switch "Select bursts", Tab
// hide the folder pane), over the low-light panel's (Enter or Space would merge, Tab move the
// keys off Merge). The guide closes and nothing else changes.
Verdict GuideKey(CRun& r, bool lowLight, const std::string& keyName, KeySym key,
                 const std::vector<KeySym>& modifiers = {})
{
    std::string why;
    if (!(lowLight ? r.EnsureLowLight(&why) : r.BurstInBin(&why)))
        return Unreached(why);
    const std::string guide = lowLight ? "Can_SizeGuide" : "Can_EdtGuide";
    r.P().Look(kMain);
    if (!r.P().Query(guide).visible) {
        if (!r.ChooseFromMainMenu("Itm_User", &why))
            return Unreached(why);
        r.P().Look(kMain);
        if (!r.AwaitVisible(guide, true, 3000))
            return Unreached("\"Show the guide\" showed no " + guide);
    }
    auto state = [&] {
        std::string out =
            Classes(r) + (r.P().Query("Pan_LowLight").visible ? " low-light panel" : " browser");
        if (lowLight)
            out += std::string(r.P().Query("Btn_LLCancel").enabled ? " merging" : "") + ", keys on " +
                   r.P().Focus().substr(r.P().Focus().rfind(' ') + 1);
        else
            out += ", pane " + Shown(r.P().Query("Dpn_FileSource").visible) + ", select bursts " +
                   std::to_string(r.P().Query("Chk_Group").checked);
        return out;
    };
    const std::string before = state();
    r.X().Tap(key, modifiers);
    Verdict v;
    v.expected = keyName + " over the " + (lowLight ? "low-light" : "browser's") +
                 " guide closes it and changes nothing else";
    v.pass = r.Settles([&] { return !r.P().Query(guide).visible && state() == before; });
    v.seen = "guide " + Shown(r.P().Query(guide).visible) + "; " + before + "  ->  " + state();
    return v;
}

// ---- Where the keys are: every dialog and box opens with them on a control that shows them, and
// they come back to a control that shows, the one the user opened the dialog by.

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A box of the title-bar menu opens with the keys on `first` (its ring in the screenshot
// <row>-open); Escape closes it and gives them back to the menu button the box was reached by.
Verdict MenuBoxFocus(CRun& r, const std::string& row, const std::string& item, const std::string& box,
                     const std::string& first)
{
    std::string why;
    if (!r.CloseStrays(&why))
        return Unreached(why);
    if (!r.ChooseFromMainMenu(item, &why) || !r.AwaitWindow(box, 3000))
        return Unreached(item + " opened no " + box + " " + why);
    std::string opened;
    r.P().Until([&] { return EndsWith(opened = r.P().Focus(), " " + first); }, 1000);
    r.Shot(row + "-open");
    r.X().Tap(XK_Escape);
    std::string back;
    const bool gone = r.AwaitGone(box, 2000);
    r.P().Until([&] { return EndsWith(back = r.P().Focus(), " Chk_Menu"); }, 1000);
    Verdict v;
    v.expected = box + " opens with the keys on " + first +
                 "; Escape closes it and the keys are back on the menu "
                 "button Chk_Menu";
    v.pass = opened.rfind(box + " ", 0) == 0 && EndsWith(opened, " " + first) && gone &&
             back.rfind(std::string(kMain) + " ", 0) == 0 && EndsWith(back, " Chk_Menu");
    v.seen = "open: " + opened + "; closed: " + back;
    return v;
}

// A burst in the bin, a box from the menu closed: the keys are back on the menu button, whose
// ring shows, and Enter presses it (the menu opens) rather than the bin's Enter opening the
// low-light panel under that ring.
Verdict EnterOnTheMenuButtonOverABurst(CRun& r)
{
    std::string why;
    if (!r.BurstInBin(&why))
        return Unreached(why);
    if (!r.ChooseFromMainMenu("Itm_Shortcut", &why) || !r.AwaitWindow(kShortcuts, 3000))
        return Unreached("Itm_Shortcut opened no " + std::string(kShortcuts) + " " + why);
    r.X().Tap(XK_Escape);
    if (!r.AwaitGone(kShortcuts, 2000))
        return Unreached("Escape left the shortcuts box open");
    r.P().Look(kMain);
    std::string back;
    r.P().Until([&] { return EndsWith(back = r.P().Focus(), " Chk_Menu"); }, 1000);
    r.X().Tap(XK_Return);
    const bool menu = r.AwaitWindow(kMenu, 1500);
    r.Shot("focus-enter-on-menu-button");
    r.P().Look(kMain);
    const bool panel = r.P().Query("Pan_LowLight").visible;
    if (menu)
        r.X().Tap(XK_Escape);
    Verdict v;
    v.expected = "keys back on Chk_Menu after the box; Enter opens the menu and the browser stays";
    v.pass = EndsWith(back, " Chk_Menu") && menu && !panel;
    v.seen = "keys: " + back + "; menu " + (menu ? "opened" : "not opened") + "; " +
             (panel ? "low-light panel shown" : "browser");
    return v;
}

// Share > Facebook says "No address is configured"; Enter closes the box (its OK has the keys)
// and the keys are back on Share, the control the menu was opened by.
Verdict NoAddressKeysBackToShare(CRun& r)
{
    std::string why;
    if (!r.EnsureEditor(&why) || !r.Click("Btn_Share", &why) || !r.AwaitWindow(kMenu, 2000))
        return Unreached("no Share menu " + why);
    r.P().Look(kMenu);
    if (!r.Click("Itm_FaceBook", &why))
        return Unreached(why);
    std::string box;
    if (!r.P().Until([&] { return !(box = BoxClass(r, {kMenu})).empty(); }, 3000))
        return Unreached("Facebook said nothing: " + r.P().Windows());
    std::string opened;
    r.P().Until([&] { return EndsWith(opened = r.P().Focus(), " Btn_OK"); }, 1000);
    r.X().Tap(XK_Return);
    r.P().Look(kEditor);
    std::string back;
    r.P().Until([&] { return r.TopStray().empty() && EndsWith(back = r.P().Focus(), " Btn_Share"); }, 2000);
    Verdict v;
    v.expected =
        "\"No address is configured\" opens with the keys on OK; Enter closes it and the keys are back on "
        "Share, which opened the menu";
    v.pass = opened.rfind(box + " ", 0) == 0 && EndsWith(opened, " Btn_OK") && r.TopStray().empty() &&
             back.rfind(std::string(kEditor) + " ", 0) == 0 && EndsWith(back, " Btn_Share") &&
             r.P().Query("Btn_Share").focused;
    v.seen = "open: " + opened + "; closed: " + back;
    return v;
}

// The editor closes over the low-light panel: the keys are on Merge, shown, not on the photo
// grid hidden behind the panel or on nothing.
Verdict EditorClosedKeysOnMerge(CRun& r)
{
    std::string why;
    if (!r.EnsureEditor(&why) || !r.Click("Btn_Colse", &why))
        return Unreached(why);
    // "The picture has changed. Save it?": No.
    if (r.P().Until([&] { return !r.TopStray().empty(); }, 500)) {
        r.P().Look(r.TopStray());
        if (r.P().Query("Btn_No").shown && !r.Click("Btn_No", &why))
            return Unreached(why);
    }
    if (!r.AwaitGone(kEditor, 5000))
        return Unreached("the editor did not close: " + r.P().Windows());
    r.P().Look(kMain);
    std::string focus;
    r.P().Until([&] { return EndsWith(focus = r.P().Focus(), " Btn_LLMerge"); }, 1000);
    const CElement merge = r.P().Query("Btn_LLMerge");
    Verdict v;
    v.expected = "the editor closed, the main window has the keys on the low-light panel's Merge, shown";
    v.pass = focus.rfind(std::string(kMain) + " ", 0) == 0 && EndsWith(focus, " Btn_LLMerge") &&
             merge.focused && merge.shown;
    v.seen = "keys on: " + focus + "; Merge " + merge.answer + "; photo grid " +
             Shown(r.P().Query("Tmg_PicsList").visible);
    return v;
}

// ---- 6. A held toggle acts once.
// What a held key showed (the first look, then each change) passes when it changed once.
Verdict ChangedOnce(const std::vector<std::string>& seen, const char* expected, const char* changes)
{
    Verdict v;
    v.expected = expected;
    v.pass = seen.size() == 2;
    v.seen = std::to_string(seen.size() - 1) + " " + changes + ": " + Joined(seen);
    return v;
}

Verdict BrowserHeldTab(CRun& r)
{
    std::string why;
    if (!r.EnsureBrowser(&why))
        return Unreached(why);
    auto seen =
        r.HoldWatching(XK_Tab, [&] { return "pane " + Shown(r.P().Query("Dpn_FileSource").visible); });
    return ChangedOnce(seen, "Tab held in the browser hides the folder pane once", "change(s)");
}

Verdict CropCentreHeldSpace(CRun& r)
{
    std::string why;
    if (!r.EnsureCropMode(&why))
        return Unreached(why);
    // The keyboard to the centre button as a user brings it there: Tab.
    bool there = false;
    for (int i = 0; i < 60 && !there; ++i) {
        r.X().Tap(XK_Tab);
        there = r.P().Query("Btn_Center").focused;
    }
    if (!there)
        return Unreached("Tab never reached the centre button: " + r.P().Focus());
    // Each turn swaps the crop's sides: its width changes once a turn.
    auto seen = r.HoldWatching(XK_space, [&] { return "width " + r.P().Query("Txt_TWidth").text; });
    return ChangedOnce(seen, "Space held on crop mode's centre button turns the frame once", "turn(s)");
}

// ---- 5. A shortcut under another keyboard layout: its character is not typed.
Verdict SaveShortcutRussianLayout(CRun& r)
{
    std::string why;
    if (!r.EnsureEditor(&why))
        return Unreached(why);
    if (!r.X().SetLayout("ru", &why))
        return Unreached(why);
    r.X().Tap(XK_s, {XK_Control_L});
    const bool opened = r.AwaitWindow(kSave, 1500);
    r.P().Look(kSave);
    const std::string name = opened ? r.P().Query("Edt_Name").text : "";
    std::string back;
    const bool us = r.X().SetLayout("us", &back);
    Verdict v;
    v.expected =
        "Ctrl+S (the S key gives 'ы' on the ru layout) opens the save dialog with the proposed name, no "
        "character typed into it";
    v.pass = opened && name.size() > 3 && name.compare(name.size() - 3, 3, "_NR") == 0 && us;
    v.seen = opened ? "the name box holds \"" + name + "\"" : "no save dialog: " + Classes(r);
    if (!us)
        v.seen += "; " + back;
    return v;
}

struct Row {
    const char* id;
    Verdict (*run)(CRun&);
    bool underWindowManager = false; // run again under openbox: popups and where the keys go
};

// ---- 7. A settings failure while a plug-in's dialog is open is said over that dialog.

// The settings file turns into a folder while the save dialog is open (no save replaces it, as
// root too); a format chosen by pointer is the first save that fails. The box shows over the
// save dialog: a click on the dialog's edge beside the box leaves the box in front with the
// keys, so Enter answers the box and saves no photo. The box went over the main window, behind
// the dialog: the click brought the dialog over it, and Enter saved the photo. It runs last:
// after it the run's settings are not saved.
Verdict SettingsBoxOverSaveDialog(CRun& r)
{
    std::string why;
    if (!r.EnsureSaveDialog(&why))
        return Unreached(why);
    const fs::path config = nrtest::ProgramUserConfig();
    fs::remove(config);
    fs::create_directories(config);
    const std::string name = r.P().Query("Edt_Name").text;
    const size_t before = Saved(r.Pictures(), name).size();
    const std::string format = r.P().Query("Cmb_Format").text;
    ChooseRow(r, kSave, "Cmb_Format", format == "TIFF" ? "JPEG" : "TIFF");
    if (!r.P().Until([&] { return !BoxClass(r, {kSave, kList}).empty(); }, 3000)) {
        fs::remove_all(config);
        return Unreached("the failed save said nothing: " + r.P().Windows());
    }
    const std::string box = BoxClass(r, {kSave, kList});
    const std::string opened = Classes(r);
    r.P().Look(kSave);
    const CElement dialog = r.P().Query("Root");
    r.X().Click(dialog.x + 4, dialog.CentreY());
    Sleep(300);
    const std::string afterClick = Classes(r);
    r.X().Tap(XK_Return);
    Verdict v;
    v.expected = "the settings box shows over the save dialog; a click on the dialog's edge leaves it in "
                 "front, and Enter closes the box: the save dialog stays, no photo saved";
    v.pass = r.Settles([&] {
        return !r.P().HasWindow(box) && r.TopStray() == kSave && Saved(r.Pictures(), name).size() == before;
    });
    v.seen = "box " + box + ": " + opened + "  -> click on the dialog: " + afterClick +
             "  -> Enter: " + Classes(r) + "; photos named " + name +
             " saved: " + std::to_string(Saved(r.Pictures(), name).size() - before);
    fs::remove_all(config);
    return v;
}

// The rows in the order they run: each brings the program where it needs it, so a row that
// fails today (and leaves the program elsewhere) costs the next one a few clicks.
const Row kRows[] = {
    {"3-browser-guide-shift-tab",
     [](CRun& r) { return GuideKey(r, false, "Shift+Tab", XK_Tab, {XK_Shift_L}); }},
    {"6-browser-held-tab", BrowserHeldTab},
    {"3-lowlight-guide-shift-tab",
     [](CRun& r) { return GuideKey(r, true, "Shift+Tab", XK_Tab, {XK_Shift_L}); }},
    {"3-browser-guide-enter", [](CRun& r) { return GuideKey(r, false, "Enter", XK_Return); }},
    {"3-browser-guide-space", [](CRun& r) { return GuideKey(r, false, "Space", XK_space); }},
    {"3-browser-guide-tab", [](CRun& r) { return GuideKey(r, false, "Tab", XK_Tab); }},
    {"3-browser-guide-escape", [](CRun& r) { return GuideKey(r, false, "Escape", XK_Escape); }},
    {"3-browser-guide-g", [](CRun& r) { return GuideKey(r, false, "G", XK_g); }},
    {"3-lowlight-guide-enter", [](CRun& r) { return GuideKey(r, true, "Enter", XK_Return); }},
    {"3-lowlight-guide-space", [](CRun& r) { return GuideKey(r, true, "Space", XK_space); }},
    {"3-lowlight-guide-tab", [](CRun& r) { return GuideKey(r, true, "Tab", XK_Tab); }},
    {"3-lowlight-guide-escape", [](CRun& r) { return GuideKey(r, true, "Escape", XK_Escape); }},
    {"1-main-menu-item", MainMenuItem, true},
    {"2-shortcuts-held-enter",
     [](CRun& r) { return BoxOverHeld(r, "Itm_Shortcut", kShortcuts, XK_Return, false); }},
    {"2-about-held-enter", [](CRun& r) { return BoxOverHeld(r, "Itm_About", kAbout, XK_Return, false); }},
    {"2-feedback-not-sent-held-enter", [](CRun& r) { return FeedbackNotSentHeld(r, XK_Return); }},
    {"2-feedback-not-sent-held-escape", [](CRun& r) { return FeedbackNotSentHeld(r, XK_Escape); }},
    {"2-feedback-not-sent-held-space", [](CRun& r) { return FeedbackNotSentHeld(r, XK_space); }},
    {"2-shortcuts-over-panel-held-space",
     [](CRun& r) { return BoxOverHeld(r, "Itm_Shortcut", kShortcuts, XK_space, true); }},
    {"2-about-over-panel-held-space",
     [](CRun& r) { return BoxOverHeld(r, "Itm_About", kAbout, XK_space, true); }},
    {"focus-about", [](CRun& r) { return MenuBoxFocus(r, "focus-about", "Itm_About", kAbout, "Btn_Colse"); },
     true},
    {"focus-shortcuts",
     [](CRun& r) { return MenuBoxFocus(r, "focus-shortcuts", "Itm_Shortcut", kShortcuts, "Btn_OK"); }},
    {"focus-enter-on-menu-button-over-burst", EnterOnTheMenuButtonOverABurst},
    {"1-editor-white-balance", EditorWhiteBalanceAuto, true},
    {"1-editor-crop-proportion", CropProportionSquare, true},
    {"6-crop-centre-held-space", CropCentreHeldSpace},
    {"5-ru-layout-ctrl-s", SaveShortcutRussianLayout},
    {"1-save-photo-size", SavePhotoSize, true},
    {"1-save-quality", SaveQuality, true},
    {"1-save-format", SaveFormat, true},
    {"4-picker-held-down", PickerHeldDown},
    {"2-picker-held-escape", [](CRun& r) { return PickerHeld(r, XK_Escape); }},
    {"2-picker-held-enter", [](CRun& r) { return PickerHeld(r, XK_Return); }},
    {"2-save-held-escape", SaveDialogHeldEscape},
    {"2-save-held-enter", SaveDialogHeldEnter},
    {"2-replace-held-enter", [](CRun& r) { return ReplaceHeld(r, XK_Return); }},
    {"2-replace-held-space", [](CRun& r) { return ReplaceHeld(r, XK_space); }},
    {"2-replace-held-escape", [](CRun& r) { return ReplaceHeld(r, XK_Escape); }},
    {"1-share-menu-item", ShareMenuItem, true},
    {"2-no-address-held-escape", [](CRun& r) { return NoAddressHeld(r, XK_Escape); }},
    {"2-no-address-held-enter", [](CRun& r) { return NoAddressHeld(r, XK_Return); }},
    {"2-no-address-held-space", [](CRun& r) { return NoAddressHeld(r, XK_space); }},
    {"focus-no-address-back-to-share", NoAddressKeysBackToShare, true},
    {"2-sign-in-held-escape", SignInHeldEscape},
    {"2-changed-picture-held-escape", [](CRun& r) { return ChangedPictureHeld(r, XK_Escape); }},
    {"2-changed-picture-held-enter", [](CRun& r) { return ChangedPictureHeld(r, XK_Return); }},
    {"2-changed-picture-held-space", [](CRun& r) { return ChangedPictureHeld(r, XK_space); }},
    {"7-settings-box-over-save-dialog", SettingsBoxOverSaveDialog},
    {"focus-editor-closed-keys-on-merge", EditorClosedKeysOnMerge, true},
};

void RunRows(bool windowManager, bool guides, const char* tag)
{
    for (const char* tool : {"Xvfb", "import", "setxkbmap", windowManager ? "openbox" : "Xvfb"})
        if (xtest::RunCommand({"sh", "-c", std::string("command -v ") + tool}, {}, 10) != 0)
            GTEST_SKIP() << tool << " is missing (tools/setup installs it)";
    ASSERT_TRUE(fs::exists(fs::path(NOCTERRA_BIN_DIR) / "Sample" / "Night_01.jpg"))
        << "no sample burst: sample_burst makes it";
    // Flickr's sign-in is offered once its service has an address (nothing listens there: the
    // window waits for the browser's answer).
    nrtest::SetMachineText(WEBSHARE_SETTINGS_KEY, L"Provider3", L"http://127.0.0.1:9");
    nrtest::SetMachineText(WEBSHARE_SETTINGS_KEY, L"AppKey3", L"x-key");
    nrtest::SetMachineText(WEBSHARE_SETTINGS_KEY, L"AppSecret3", L"x-secret");
    CRun run(windowManager, tag);
    std::string why;
    ASSERT_TRUE(run.Begin(guides, &why)) << why;
    int failed = 0;
    std::string summary;
    // NOCTERRA_XTEST_ROWS=<word>[,<word>...] runs only the rows whose names hold one of them.
    const char* only = getenv("NOCTERRA_XTEST_ROWS");
    size_t ran = 0;
    for (const Row& row : kRows) {
        if (windowManager && !row.underWindowManager)
            continue;
        if (only && *only) {
            bool wanted = false;
            std::istringstream words(only);
            for (std::string word; std::getline(words, word, ',');)
                wanted = wanted || (!word.empty() && std::string(row.id).find(word) != std::string::npos);
            if (!wanted) {
                summary += std::string("  not run (NOCTERRA_XTEST_ROWS) ") + row.id + "\n";
                continue;
            }
        }
        ++ran;
        const auto start = std::chrono::steady_clock::now();
        Verdict v = row.run(run);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.Shot(row.id);
        const std::string text = std::string(row.id) + " [" + tag + "]: " + (v.pass ? "PASS" : "FAIL") +
                                 "\n    expected: " + v.expected + "\n    seen:     " + v.seen;
        char took[32];
        snprintf(took, sizeof took, " (%.1f s)", seconds);
        summary += std::string("  ") + (v.pass ? "PASS " : "FAIL ") + row.id + took + "\n";
        if (v.pass) {
            printf("%s\n", (text + took).c_str());
            fflush(stdout);
        } else {
            ++failed;
            ADD_FAILURE() << text << took;
        }
        if (!run.P().Running()) {
            ADD_FAILURE() << "the program ended after " << row.id << ":\n" << run.P().LogTail();
            return;
        }
    }
    printf("%s: %d of %zu rows failed\n%s", tag, failed, ran, summary.c_str());
}

TEST(RealXEvents, WithoutAWindowManager)
{
    RunRows(false, true, "plain");
}

TEST(RealXEvents, PopupsUnderOpenbox)
{
    RunRows(true, false, "openbox");
}

} // namespace
