// The script runner of the UI test hook (see lumora/script_runner.h).
#include "lumora/script_runner.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "app_core.h"
#include "lumora/controls.h"
#include "lumora/template_grid.h"
#include "win/desktop.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"

namespace PubLumora {

namespace {
// Runs a text script against the application's windows and collects a report of what happened.
// Load and Append send text through Parse, which checks every line before any is queued, and Step
// then works through the queue from m_next. Step is called again and again from a timer: Run
// answers 1 for done, 0 for not yet and -1 for failed, and a "not yet" line is tried again on the
// next call until its time is up. The current window is kept by name and looked up afresh, since
// it can vanish between lines. Actions may open modal loops in which Step is entered again.
const std::map<std::string, size_t>& MinArgs()
{
    // The least number of words after each command. Run indexes args without checking, so these
    // counts have to cover what it reads. A new command needs a branch in Run as well: one listed
    // here without a branch would fall through there and be reported as ok.
    static const std::map<std::string, size_t> m = {
        {"window", 1},       {"click", 1},        {"key", 1},           {"type", 1},
        {"wait-visible", 1}, {"wait-text", 1},    {"snapshot", 1},      {"close", 0},
        {"timeout", 1},      {"click-item", 2},   {"hover-item", 2},    {"click-row", 2},
        {"hover", 1},        {"wait-enabled", 1}, {"wait-count", 2},    {"press", 1},
        {"drag", 1},         {"release", 1},      {"wheel", 2},         {"wait-item-visible", 3},
        {"retry", 1},        {"end", 0},          {"wait-pictures", 3}, {"texts-fit", 0},
        {"wait-focus", 1},   {"look", 1},         {"query", 1},         {"query-text", 1},
        {"query-item", 2},   {"focus", 0},        {"windows", 0}};
    return m;
}

// Turns a key word into a virtual key code, or 0 when it is none. Names are tried first, then
// single characters, then numbers, so "a" gives 65, "5" gives the digit key 53 and "0x74" gives
// 116.
UINT KeyCode(const std::string& k)
{
    static const std::map<std::string, UINT> names = {
        {"Enter", VK_RETURN}, {"Esc", VK_ESCAPE},    {"Tab", VK_TAB},      {"Space", VK_SPACE},
        {"Back", VK_BACK},    {"Left", VK_LEFT},     {"Up", VK_UP},        {"Right", VK_RIGHT},
        {"Down", VK_DOWN},    {"Delete", VK_DELETE}, {"PageUp", VK_PRIOR}, {"PageDown", VK_NEXT},
        {"Home", VK_HOME},    {"End", VK_END}};
    auto it = names.find(k);
    if (it != names.end())
        return it->second;
    if (k.size() == 1)
        return static_cast<UINT>(toupper(static_cast<unsigned char>(k[0])));
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. Trailing characters, 0
    // and anything above 0xFE are refused.
    char* end = nullptr;
    unsigned long v = strtoul(k.c_str(), &end, 0);
    return (*end || v == 0 || v > 0xFE) ? 0 : static_cast<UINT>(v);
}

// A whole number, or false.
bool Integer(const std::string& text, int* out)
{
    // The limit of a million either way also catches overflow, where strtol returns its extreme
    // value. On failure *out is left as it was.
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < -1000000 || v > 1000000)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// The point of a gesture: fractions of the element's box after its name, the centre without.
bool Fractions(const std::vector<std::string>& args, double* fx, double* fy)
{
    *fx = *fy = 0.5;
    // args still holds the element's name, so one word means no fractions and three mean both; a
    // single fraction is refused.
    if (args.size() == 1)
        return true;
    if (args.size() != 3)
        return false;
    char* end1 = nullptr;
    char* end2 = nullptr;
    *fx = strtod(args[1].c_str(), &end1);
    *fy = strtod(args[2].c_str(), &end2);
    // Only the number format is checked, not the range: "0.25" and "1.5" both pass, "25%" does
    // not.
    return !*end1 && !*end2;
}

// `from` skips the words that belong to the command itself, 1 after a name and 2 after a name and
// an index. Words that are no modifier are passed over without an error.
UINT Modifiers(const std::vector<std::string>& args, size_t from)
{
    UINT m = 0;
    for (size_t i = from; i < args.size(); ++i) {
        if (args[i] == "ctrl")
            m |= LUM_MOD_CTRL;
        else if (args[i] == "shift")
            m |= LUM_MOD_SHIFT;
        else if (args[i] == "alt")
            m |= LUM_MOD_ALT;
    }
    return m;
}

// The text after the first `words` words of a line's rest (a path may hold spaces).
std::string TextAfterWords(const std::string& rest, size_t words)
{
    // Each round skips blanks and then one word. With 3 words, "grid view Icon my pics/a.png"
    // leaves "my pics/a.png"; when the words run out first, the result is empty.
    size_t at = 0;
    for (size_t i = 0; i < words && at != std::string::npos; ++i) {
        at = rest.find_first_not_of(" \t", at);
        at = at == std::string::npos ? at : rest.find_first_of(" \t", at);
    }
    at = at == std::string::npos ? at : rest.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : rest.substr(at);
}

// Two readers of one picture file may premultiply its alpha with other rounding.
bool SamePicture(const LumBitmap& a, const LumBitmap& b)
{
    // Equal sizes are needed before the loop, which indexes both pixel arrays by the length of the
    // first.
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return false;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        // The four 8-bit channels are compared one by one with a tolerance of 1: 0x80 and 0x7F
        // match, 0x80 and 0x7E do not.
        for (int shift = 0; shift < 32; shift += 8) {
            int d = static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                    static_cast<int>((b.pixels[i] >> shift) & 0xFF);
            if (d > 1 || d < -1)
                return false;
        }
    }
    return true;
}
} // namespace

// Starts over with a new script. The old lines and report are dropped before the text is parsed,
// so a failed Load leaves no lines behind. Numbering restarts at 1.
bool CLumScriptRunner::Load(const std::string& text, std::string* error)
{
    m_lines.clear();
    m_report.clear();
    m_next = 0;
    m_failed = false;
    m_retryAt = SIZE_MAX;
    m_lineCount = 0;
    return Append(text, error);
}

bool CLumScriptRunner::Append(const std::string& text, std::string* error)
{
    std::vector<Line> lines;
    int count = 0;
    if (!Parse(text, m_lineCount + 1, &lines, &count, error))
        return false;
    m_lineCount += count;
    for (Line& line : lines)
        m_lines.push_back(std::move(line));
    return true;
}

// Checks the whole text before anything runs, so that Run can rely on its arguments. Stops at the
// first bad line; error may be null.
bool CLumScriptRunner::Parse(const std::string& text, int firstNumber, std::vector<Line>* lines, int* count,
                             std::string* error)
{
    std::istringstream in(text);
    std::string raw;
    // Blank and comment lines are counted too, so reported numbers match the text. With
    // firstNumber 11 and five raw lines, number goes from 10 to 15 and the count is 15 - 10 = 5.
    int number = firstNumber - 1;
    int blockAt = 0; // the line of the open "retry", 0 outside a block
    while (std::getline(in, raw)) {
        ++number;
        // getline cuts at the line feed only, so a text with Windows line ends would leave a
        // carriage return in the last word.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        size_t start = raw.find_first_not_of(" \t");
        if (start == std::string::npos || raw[start] == '#')
            continue;
        Line line{number, {}, {}, {}};
        std::istringstream words(raw.substr(start));
        words >> line.command;
        // rest keeps the line as typed after the command, with its inner spaces, while args holds
        // the same part cut into words. For "  type  Hello  you" the command starts at 2 and ends
        // at 6, and rest is "Hello  you".
        size_t restAt = raw.find(line.command, start) + line.command.size();
        line.rest = restAt < raw.size() ? raw.substr(raw.find_first_not_of(" \t", restAt) == std::string::npos
                                                         ? raw.size()
                                                         : raw.find_first_not_of(" \t", restAt))
                                        : std::string();
        for (std::string w; words >> w;)
            line.args.push_back(w);
        // The order of the checks matters: the command and its word count are settled first, and
        // only then do the later branches index args.
        auto known = MinArgs().find(line.command);
        std::string why;
        int numberCheck = 0;
        double fxCheck = 0, fyCheck = 0;
        if (known == MinArgs().end())
            why = "unknown command \"" + line.command + "\"";
        else if (line.args.size() < known->second)
            why = "\"" + line.command + "\" needs an argument";
        else if (line.command == "key" && !KeyCode(line.args[0]))
            why = "unknown key \"" + line.args[0] + "\"";
        else if (line.command == "timeout" && atoi(line.args[0].c_str()) <= 0)
            why = "a timeout is a positive number of ms";
        else if ((line.command == "retry" && (!Integer(line.args[0], &numberCheck) || numberCheck <= 0)) ||
                 (line.command == "retry" && line.args.size() > 1 &&
                  (!Integer(line.args[1], &numberCheck) || numberCheck <= 0)))
            why = "\"retry\" takes a positive number of ms, and optionally the ms of each wait";
        else if (line.command == "retry" && blockAt)
            why = "a \"retry\" block cannot hold another (line " + std::to_string(blockAt) + " opened one)";
        else if (line.command == "end" && !blockAt)
            why = "\"end\" without \"retry\"";
        else if ((line.command == "click-item" || line.command == "hover-item" ||
                  line.command == "wait-count" || line.command == "wheel" ||
                  line.command == "wait-item-visible" || line.command == "query-item") &&
                 !Integer(line.args[1], &numberCheck))
            why = "\"" + line.command + "\" needs a whole number after the name";
        else if (line.command == "wait-pictures" && line.args[1] != "view" &&
                 (!Integer(line.args[1], &numberCheck) || numberCheck <= 0))
            why =
                "\"wait-pictures\" takes a grid, a positive count or \"view\", an image name and optionally "
                "a placeholder picture";
        else if ((line.command == "press" || line.command == "drag" || line.command == "release") &&
                 !Fractions(line.args, &fxCheck, &fyCheck))
            why = "\"" + line.command + "\" takes a name and optionally two fractions of its box";
        if (!why.empty()) {
            if (error)
                *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        // The line number doubles as the "block is open" flag, which works because numbers start
        // at 1.
        if (line.command == "retry")
            blockAt = number;
        else if (line.command == "end")
            blockAt = 0;
        lines->push_back(std::move(line));
    }
    // A block has to close in the text that opened it, so one can't be spread over two Append
    // calls.
    if (blockAt) {
        if (error)
            *error = "line " + std::to_string(blockAt) + ": \"retry\" without \"end\"";
        return false;
    }
    *count = number - (firstNumber - 1);
    return true;
}

// Ends the script with "failed" as the last report line, except when following: then only the FAIL
// line is written and Step goes on with the next line.
void CLumScriptRunner::Fail(const Line& line, const std::string& why)
{
    m_report.push_back("FAIL " + std::to_string(line.number) + ": " + why);
    if (m_follow)
        return;
    m_failed = true;
    m_report.push_back("failed");
}

// Added to a timeout message, since a wait often fails because the focus is somewhere else.
std::string CLumScriptRunner::FocusNote() const
{
    CAppCore* core = LumCore();
    Element* f = core ? core->app->GetFocusedElement() : nullptr;
    if (!f)
        return "; nothing has the focus";
    const char* name = f->GetName();
    return std::string("; the focus: ") + (name && *name ? name : "(an element without a name)");
}

// Answers a query line at once. Something not found is an answer too ("none", or the missing
// window), so queries neither wait nor fail.
std::string CLumScriptRunner::Look(const Line& line)
{
    const std::string& c = line.command;
    if (c == "focus")
        return m_driver.DescribeFocus();
    if (c == "windows")
        return m_driver.DescribeWindows();
    // Looked up by name for this query alone; m_window is left as it is.
    Window* window = m_windowName.empty() ? nullptr : m_driver.FindWindow(m_windowName.c_str());
    if (!window)
        return "no window \"" + NrWideToUtf8(m_windowName) + "\"";
    Element* e = nullptr;
    if (c == "query") {
        e = m_driver.FindElement(window, line.args[0].c_str());
    } else if (c == "query-text") {
        e = m_driver.FindText(window, NrUtf8ToWide(line.rest).c_str());
    } else {
        auto* grid = dynamic_cast<TemplateGrid*>(m_driver.FindElement(window, line.args[0].c_str()));
        int index = 0;
        // Parse has already checked that this is a whole number, so the result needs no test.
        Integer(line.args[1], &index);
        e = grid ? grid->GetItemElement(index) : nullptr;
    }
    if (!e)
        return "none";
    // A search by text adds the element's name, which the caller didn't have, so that later lines
    // can use it.
    return m_driver.Describe(e) + (c == "query-text" ? std::string(" name \"") + e->GetName() + "\"" : "");
}

// Carries out one line: 1 is done, 0 is not yet and to be tried again, -1 is failed with the
// failure already reported. Commands that can do without a current window come first; everything
// after the lookup of m_window needs one.
int CLumScriptRunner::Run(const Line& line)
{
    const std::string& c = line.command;
    if (c == "timeout") {
        // Holds for the waits that follow until another "timeout" line changes it.
        m_timeoutMs = static_cast<ULONGLONG>(atoll(line.args[0].c_str()));
        return 1;
    }
    if (c == "retry") {
        // Entered afresh only from before the block; a repeat comes back to the line after it.
        m_retryAt = m_next;
        // The deadline is fixed once on entry. Repeats jump to the line after this one and so
        // don't extend it.
        m_retryDeadline = GetTickCount64() + static_cast<ULONGLONG>(atoll(line.args[0].c_str()));
        // 0 means that the block sets no wait of its own, and Step then uses the general timeout.
        m_retryWaitMs = line.args.size() > 1 ? static_cast<ULONGLONG>(atoll(line.args[1].c_str())) : 0;
        return 1;
    }
    // Reached only when the lines of the block have gone through; from here on a wait that runs
    // out fails directly.
    if (c == "end") {
        m_retryAt = SIZE_MAX;
        return 1;
    }
    // Only sets the name and doesn't wait for the window, unlike "window". A name that matches
    // nothing shows up in the next line that uses it.
    if (c == "look") {
        m_windowName = NrUtf8ToWide(line.rest);
        return 1;
    }
    if (c == "query" || c == "query-text" || c == "query-item" || c == "focus" || c == "windows") {
        m_answer = Look(line);
        return 1;
    }
    // This is a wait: the window has to exist with content, be shown and be enabled. A window
    // disabled behind a modal dialog is therefore not ready yet.
    if (c == "window") {
        m_windowName = NrUtf8ToWide(line.rest);
        m_window = m_driver.FindWindow(m_windowName.c_str());
        return (m_window && m_window->GetContent() && m_window->IsShown() &&
                IsWindowEnabled(m_window->GetHandle()))
                   ? 1
                   : 0;
    }
    // The current window may have gone since it was found.
    m_window = m_windowName.empty() ? nullptr : m_driver.FindWindow(m_windowName.c_str());
    // A missing window fails at once instead of being waited for; only a "window" line waits.
    if (!m_window) {
        Fail(line, "no current window (a \"window\" line first, and the window must still exist)");
        return -1;
    }
    // An element that doesn't exist yet counts as "not yet", so a line may name one that appears
    // later.
    if (c == "wait-visible") {
        Element* e = m_driver.FindElement(m_window, line.args[0].c_str());
        return (e && e->IsVisible()) ? 1 : 0;
    }
    if (c == "wait-enabled") {
        Element* e = m_driver.FindElement(m_window, line.args[0].c_str());
        return (e && e->IsEnabled()) ? 1 : 0;
    }
    // The focused element must also belong to the current window, as another window may use the
    // same name.
    if (c == "wait-focus") {
        Element* f = LumCore() ? LumCore()->app->GetFocusedElement() : nullptr;
        return (f && f->GetWindow() == m_window && f->GetName() == line.args[0]) ? 1 : 0;
    }
    // The count has to match exactly: a grid with 5 items doesn't satisfy a wait for 3.
    if (c == "wait-count") {
        auto* grid = dynamic_cast<TemplateGrid*>(m_driver.FindElement(m_window, line.args[0].c_str()));
        int want = 0;
        Integer(line.args[1], &want);
        return (grid && grid->GetItemCount() == want) ? 1 : 0;
    }
    // The name is searched inside the item's own element, because the items of a grid repeat the
    // same names. An item without an element is not yet visible.
    if (c == "wait-item-visible") {
        auto* grid = dynamic_cast<TemplateGrid*>(m_driver.FindElement(m_window, line.args[0].c_str()));
        int index = 0;
        Integer(line.args[1], &index);
        Element* item = grid ? grid->GetItemElement(index) : nullptr;
        LumPtr<Element> found;
        if (!item || !item->FindName(line.args[2].c_str(), found.Out()) || !found)
            return 0;
        return found->IsVisible() ? 1 : 0;
    }
    if (c == "wait-pictures")
        return PicturesShown(line);
    if (c == "wait-text") {
        std::string name = line.args[0];
        std::string want = line.rest.size() > name.size()
                               ? line.rest.substr(line.rest.find_first_not_of(" \t", name.size()))
                               : "";
        Element* e = m_driver.FindElement(m_window, name.c_str());
        // The whole text is compared, case and spaces included; a part of it is not enough.
        return (e && NrWideToUtf8(e->GetText()) == want) ? 1 : 0;
    }
    // From here on the commands are actions with a single try: false from one of them is a
    // failure, not a reason to try again.
    bool ok = true;
    if (c == "click")
        ok = m_driver.Click(m_window, line.args[0].c_str(), Modifiers(line.args, 1));
    else if (c == "key")
        ok = m_driver.Key(m_window, KeyCode(line.args[0]), Modifiers(line.args, 1));
    else if (c == "type")
        ok = m_driver.Type(m_window, NrUtf8ToWide(line.rest).c_str());
    else if (c == "snapshot")
        ok = m_driver.Snapshot(m_window, line.rest.c_str());
    else if (c == "texts-fit")
        ok = m_driver.TextsFit(m_window);
    else if (c == "close")
        ok = PostMessageW(m_window->GetHandle(), WM_CLOSE, 0, 0) != 0;
    else if (c == "hover")
        ok = m_driver.Hover(m_window, line.args[0].c_str());
    else if (c == "click-item" || c == "hover-item" || c == "wheel") {
        // An item index for the two item commands and the amount to turn for "wheel"; Parse has
        // checked it.
        int n = 0;
        Integer(line.args[1], &n);
        if (c == "click-item")
            ok = m_driver.ClickGridItem(m_window, line.args[0].c_str(), n, Modifiers(line.args, 2));
        else if (c == "hover-item")
            ok = m_driver.HoverGridItem(m_window, line.args[0].c_str(), n);
        else
            ok = m_driver.Wheel(m_window, line.args[0].c_str(), n);
    } else if (c == "click-row") {
        // The row's text is taken from rest, not args, so it may hold spaces: "Tree My Folder"
        // looks for "My Folder" in Tree.
        std::string name = line.args[0];
        std::string text = line.rest.substr(line.rest.find_first_not_of(" \t", name.size()));
        ok = m_driver.ClickTreeRow(m_window, name.c_str(), NrUtf8ToWide(text).c_str());
    } else if (c == "press" || c == "drag" || c == "release") {
        // Without fractions the gesture goes to the centre of the element.
        double fx = 0.5, fy = 0.5;
        Fractions(line.args, &fx, &fy);
        const char* name = line.args[0].c_str();
        ok = c == "press"  ? m_driver.PressAt(m_window, name, fx, fy)
             : c == "drag" ? m_driver.DragTo(m_window, name, fx, fy)
                           : m_driver.ReleaseAt(m_window, name, fx, fy);
    }
    if (!ok) {
        Fail(line, m_driver.LastError());
        return -1;
    }
    return 1;
}

// Tells whether every wanted grid item shows a real picture: 1 when all do, 0 when one doesn't
// yet, -1 when the placeholder file can't be read.
int CLumScriptRunner::PicturesShown(const Line& line)
{
    std::shared_ptr<const LumBitmap> placeholder;
    if (line.args.size() > 3) {
        std::string file = TextAfterWords(line.rest, 3);
        // A waiting line comes here on each step, so a placeholder is decoded once and kept under
        // its file name as written in the script.
        auto& kept = m_placeholders[file];
        if (!kept) {
            std::wstring path = NrUtf8ToWide(file);
            if (CAppCore* core = LumCore())
                path = core->app->ResolvePath(path.c_str());
            auto read = std::make_shared<LumBitmap>();
            std::string error;
            if (!LumDecodeImageFile(path.c_str(), read.get(), &error)) {
                // The lookup above has already put in an empty slot, which is taken out again.
                // `kept` refers into it and must not be used after this.
                m_placeholders.erase(file);
                Fail(line, "cannot read the placeholder picture " + file + ": " + error);
                return -1;
            }
            kept = std::move(read);
        }
        placeholder = kept;
    }
    auto* grid = dynamic_cast<TemplateGrid*>(m_driver.FindElement(m_window, line.args[0].c_str()));
    if (!grid)
        return 0;
    // Starts as an empty range. "view" asks the grid for its visible items, while a count of 5
    // becomes the items 0 to 4.
    int first = 0;
    int last = -1;
    if (line.args[1] == "view")
        grid->GetVisibleRange(&first, &last);
    else if (Integer(line.args[1], &last))
        --last;
    // An empty range means that nothing is shown yet, so a grid without items keeps the line
    // waiting rather than passing it.
    if (first < 0 || last < first)
        return 0;
    // Only containers in view exist: an item of the first n out of view has no picture shown.
    for (int i = first; i <= last; ++i) {
        Element* item = grid->GetItemElement(i);
        LumPtr<Element> found;
        if (!item || !item->FindName(line.args[2].c_str(), found.Out()) || !found || !found->IsVisible())
            return 0;
        // The named element has to be an Image with a bitmap that has a size and, if a placeholder
        // was given, differs from it.
        auto* image = dynamic_cast<Image*>(found.Get());
        auto bitmap = image ? image->GetBitmap() : nullptr;
        if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 ||
            (placeholder && SamePicture(*bitmap, *placeholder)))
            return 0;
    }
    return 1;
}

namespace {

// Commands that act at once and may run a nested loop before they return.
bool OpensLoops(const std::string& command)
{
    // Step moves past these commands before running them and doesn't repeat them, so a command for
    // which Run can answer 0 must not be listed here: its wait would be reported as ok.
    return command == "click" || command == "key" || command == "click-item" || command == "click-row" ||
           command == "release" || command == "close";
}

} // namespace

bool CLumScriptRunner::Step()
{
    // A command that pumps messages can bring the hook's timer round again; that nested step
    // would run the same line a second time.
    if (m_stepping)
        return !Finished();
    // Clears the flag on each way out of Step; left set, it would make every later call return
    // without running a line.
    struct CStepping {
        bool& flag;
        explicit CStepping(bool& f) : flag(f) { flag = true; }
        ~CStepping() { flag = false; }
    } stepping(m_stepping);
    while (!Finished()) {
        const Line& line = m_lines[m_next];
        if (OpensLoops(line.command)) {
            // An action may open a modal loop (a dialog) that returns only when a later line
            // closes it: the lines after it run inside that loop, from the hook's timer.
            m_waiting = false;
            // Has to happen before Run: a nested Step starts at m_next and would otherwise run
            // this same action again.
            ++m_next;
            // Lets Step be entered from the action's modal loop; the flag is set again once the
            // action is back.
            m_stepping = false;
            // Tells nested steps that an action is still open further out, so they don't write
            // "done".
            ++m_actionDepth;
            int r = Run(line);
            --m_actionDepth;
            m_stepping = true;
            if (r < 0) {
                if (m_follow)
                    continue;
                return false;
            }
            // Written after the action returns, so the lines that ran inside its modal loop stand
            // above it in the report.
            m_report.push_back("ok " + std::to_string(line.number) + ": " + line.command +
                               (line.rest.empty() ? "" : " " + line.rest));
            // Back to the loop that called us: a modal loop this action ended must unwind
            // before the next line runs in the loop outside it.
            if (!Finished())
                return true;
            continue;
        }
        // Otherwise the answer of an earlier query would be added to this line's report as well.
        m_answer.clear();
        int r = Run(line);
        if (r < 0) {
            if (!m_follow)
                return false;
            m_waiting = false;
            ++m_next;
            continue;
        }
        if (r == 0) {
            ULONGLONG now = GetTickCount64();
            // The time starts at the first try that didn't succeed and isn't reset by later tries
            // of the same line.
            if (!m_waiting) {
                m_waiting = true;
                m_waitSince = now;
            }
            const bool inBlock = m_retryAt != SIZE_MAX;
            // A block's own wait time, if it has one, replaces the general timeout.
            const ULONGLONG limit = inBlock && m_retryWaitMs ? m_retryWaitMs : m_timeoutMs;
            // With "retry 10000 500", a wait that hasn't come true after 500 ms sends the script
            // back to the start of the block, as long as fewer than 10000 ms have passed since the
            // block was entered.
            if (inBlock && now - m_waitSince >= limit && now < m_retryDeadline) {
                m_report.push_back("again " + std::to_string(line.number) + ": \"" + line.command + " " +
                                   line.rest + "\" did not happen within " + std::to_string(limit) + " ms");
                m_waiting = false;
                // Goes to the line after "retry", not to "retry" itself, which would set a new
                // deadline and could repeat without end.
                m_next = m_retryAt + 1;
                continue;
            }
            // Outside a block this is the plain timeout. Inside one it is reached after the
            // deadline, and the wait running then still gets its full time before it fails.
            if (now - m_waitSince >= limit) {
                Fail(line, "\"" + line.command + " " + line.rest + "\" did not happen within " +
                               std::to_string(limit) + " ms" +
                               (inBlock ? " (retried until the block's time was up)" : "") + FocusNote() +
                               "; windows:\n" + m_driver.DumpAll());
                if (!m_follow)
                    return false;
                m_waiting = false;
                ++m_next;
                continue;
            }
            // Gives control back so that the application can handle its messages; without that,
            // what the line waits for might not come about. The next Step tries the same line
            // again.
            return true;
        }
        m_waiting = false;
        m_report.push_back("ok " + std::to_string(line.number) + ": " + line.command +
                           (line.rest.empty() ? "" : " " + line.rest) +
                           (m_answer.empty() ? "" : " = " + m_answer));
        ++m_next;
    }
    // Lines run inside an action's modal loop may end the script before the action returns:
    // "done" comes from the outermost step, once.
    if (!m_follow && !m_failed && m_actionDepth == 0 && (m_report.empty() || m_report.back() != "done"))
        m_report.push_back("done");
    // No line is left to run. A following runner gets no "done", as more lines may still be
    // appended.
    return false;
}

} // namespace PubLumora
