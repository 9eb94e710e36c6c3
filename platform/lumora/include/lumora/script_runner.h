// A small script language over the test driver, for the optional UI test hook that the
// program loads at start: one command a line, run on the UI thread as the program goes.
//   window <class or title>     wait for the window (shown, enabled) and make it current
//   click <name> [ctrl] [shift] click the element through the hit-test path
//   key <key> [ctrl] [shift] [alt]   a key name (Enter, Esc, Tab, Space, Back, Left, Up, Right,
//                               Down, Delete), one character, or a number
//   type <text>                 characters to the focused element
//   wait-visible <name>         wait until the element is visible
//   wait-text <name> <text>     wait until the element's text is exactly <text>
//   snapshot <png path>         draw the current window into a PNG
//   texts-fit                   every text the current window draws fits its box (fails with
//                               the cut ones)
//   close                       post WM_CLOSE to the current window
//   timeout <ms>                how long later waits may take (default 10000)
//   click-item <grid> <index> [ctrl] [shift]   click a template grid's item (scrolled into view)
//   hover-item <grid> <index>   move the pointer onto a grid item
//   click-row <tree> <text>     click the tree row that holds an element with the text
//   hover <name>                move the pointer onto the element's centre
//   wait-enabled <name>         wait until the element is enabled
//   wait-focus <name>           wait until the element of that name in the current window has
//                               the keyboard focus (a timeout names what has it)
//   wait-count <grid> <n>       wait until the template grid has n items
//   press <name> [fx fy]        left button down at a point of the element (fractions of its
//   drag <name> [fx fy]         box, the centre without), moved with the button down to a
//   release <name> [fx fy]      point of an element, released at one
//   wheel <name> <delta>        turn the wheel over the element (120 a notch)
//   wait-item-visible <grid> <index> <name>   wait until the element of that name inside the
//                               grid's item (in view) is visible
//   wait-pictures <grid> <n | view> <image> [<placeholder file>]   wait until the image element
//                               of that name in each of the grid's first n items (n realised
//                               items: a grid makes containers only for the rows in view), or
//                               of every item in view ("view": the visible range, rows partly
//                               in view included, not empty), is visible and holds a picture;
//                               with a placeholder file (a path of the program folder or an
//                               absolute one), a picture other than that file's (same size and
//                               pixels within 1 per channel), the stand-in shown before a
//                               thumbnail arrives
//   retry <ms> [<wait ms>]      opens a block that ends with "end": when a wait inside it times
//   end                         out (after <wait ms>, else the timeout) before <ms> have passed
//                               since the block began, the block runs again from its first
//                               line ("again N: ..." in the report); blocks do not nest
// Commands that only look (no input, no wait, no failure), for a harness that acts through the
// display itself and reads the state it brought about from the report:
//   look <class or title>       the window the queries below look in (it need not exist yet)
//   query <name>                "ok N: query <name> = visible 1 enabled 1 focused 0 box X Y W H
//                               text "..."": what shows of the element (its box cut by every
//                               ancestor that clips) in screen pixels, and "focused" when it
//                               has the focus and its window the keyboard; a check box adds
//                               "checked 0|1", a drop-down box's text is its chosen row's;
//                               "= none" without it
//   query-text <text>           the same for the first visible element whose text is <text>
//                               (a drop-down's row, a menu item), its name after "name"
//   query-item <grid> <index>   the same for a template grid's item container, as it is now
//   focus                       "ok N: focus = <class> "<title>" <element name or kind>": the
//                               window that has the keyboard and its focused element
//   windows                     "ok N: windows = <class> "<title>"[ disabled]; ...": every shown
//                               top-level window of the program, first created first
// Key names also take PageUp, PageDown, Home and End. A click, key, click-item, click-row,
// release or close that opens a modal loop (a dialog) lets the lines after it run inside that
// loop; its own "ok" line comes when it returns. After each of these the runner returns to the
// loop that called it, so that a modal loop the action ended unwinds before the next line; a
// "window" line waits until its window is enabled (not held by a modal dialog of its own).
// Blank lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lumora/test_driver.h"

namespace PubLumora {

struct LumBitmap;

class LUMORA_API CLumScriptRunner {
public:
    // False with "line N: ..." in `error` for an unknown command or missing argument.
    bool Load(const std::string& text, std::string* error);
    // Lines that come later (numbered on from the lines before) run after the loaded ones; false
    // with the reason, adding none, when one is bad.
    bool Append(const std::string& text, std::string* error);
    // A followed script is fed by a harness that judges the report itself: a failing line is
    // reported and the next one runs, and no "done" or "failed" line ends the report.
    void SetFollow(bool follow) { m_follow = follow; }
    // Runs every command that can run now and answers whether the script is still going (a
    // wait not yet satisfied). A wait past its timeout, or a failing command, ends the script.
    bool Step();
    bool Finished() const { return m_next >= m_lines.size() || m_failed; }
    // The number the next appended line gets.
    int NextLineNumber() const { return m_lineCount + 1; }
    bool Failed() const { return m_failed; }
    // "ok N: command" per command, "FAIL N: reason" and a last "done" or "failed" line.
    const std::vector<std::string>& Report() const { return m_report; }

private:
    struct Line {
        int number;
        std::string command;
        std::vector<std::string> args;
        std::string rest; // everything after the command, for `type` and `wait-text`
    };
    bool Parse(const std::string& text, int firstNumber, std::vector<Line>* lines, int* count,
               std::string* error);
    // 1 done, 0 not yet, -1 failed.
    int Run(const Line& line);
    // The state of the looks: query, query-text, query-item, focus, windows.
    std::string Look(const Line& line);
    void Fail(const Line& line, const std::string& why);
    // "; the focus: <name>" (or that nothing has it), for a wait that timed out.
    std::string FocusNote() const;
    // wait-pictures: 1 every image holds a picture, 0 not yet, -1 the placeholder cannot be read.
    int PicturesShown(const Line& line);

    std::vector<Line> m_lines;
    size_t m_next = 0;
    bool m_failed = false;
    bool m_follow = false;
    int m_lineCount = 0;  // lines of text given so far, blank ones too
    std::string m_answer; // what the line just run reports after its command
    ULONGLONG m_waitSince = 0;
    bool m_waiting = false;
    ULONGLONG m_timeoutMs = 10000;
    size_t m_retryAt = SIZE_MAX; // the index of the "retry" line of the block being run
    ULONGLONG m_retryDeadline = 0;
    ULONGLONG m_retryWaitMs = 0;
    bool m_stepping = false;
    int m_actionDepth = 0;      // actions running (each may hold a modal loop that steps us)
    Window* m_window = nullptr; // not held; looked up again before use
    std::wstring m_windowName;
    CLumTestDriver m_driver;
    std::vector<std::string> m_report;
    std::map<std::string, std::shared_ptr<const LumBitmap>> m_placeholders; // read once per file
};

} // namespace PubLumora
