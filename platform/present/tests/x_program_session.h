// The real program on a virtual X screen, driven by real pointer and key events: Xvfb on a free
// display (optionally with openbox), input through the XTest extension only, and the program's
// state read back from its UI test hook in follow mode (look and query lines it answers in its
// report) and from screenshots. Every process started here ends with the session, on every
// path; each child also dies with the test process.
#pragma once

#include <sys/types.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace xtest {

// What the hook says of one element ("query" and "query-text" lines).
struct CElement {
    bool found = false;
    bool visible = false;
    bool enabled = false;
    bool focused = false;
    bool shown = false; // it has a box on the screen
    int x = 0, y = 0, width = 0, height = 0;
    int checked = -1; // a check box's state, -1 for other elements
    std::string text;
    std::string answer; // the hook's words, for messages
    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
};

// A child process with its output in a file, ended (TERM, then KILL) when the object goes.
class CChild {
public:
    CChild() = default;
    ~CChild() { Stop(); }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;
    // Starts argv[0] (a path or a name on PATH) with `env` added to the environment; the
    // descriptor `keep` (or -1) is passed on as descriptor 3.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& log, int keep = -1);
    bool Running();
    void Stop();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Runs a command to its end within `seconds`; its exit code, -1 when it failed or was killed.
int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, int seconds,
               std::string* output = nullptr);

// The virtual screen and the input sent to it.
class CXScreen {
public:
    CXScreen() = default;
    ~CXScreen();
    CXScreen(const CXScreen&) = delete;
    CXScreen& operator=(const CXScreen&) = delete;
    // Xvfb at 1280x800 on a display it picks itself; openbox on it when asked. False with the
    // reason.
    bool Start(bool windowManager, const std::filesystem::path& logs, std::string* why);
    const std::string& Name() const { return m_name; }
    bool HasWindowManager() const { return m_wm.Pid() > 0; }

    void MoveTo(int x, int y);
    void Click(int x, int y);
    // A key by its keysym on the US layout's key (the key, not the character, stays the same
    // when the layout changes). Modifiers are keysyms held around it.
    void Tap(KeySym key, const std::vector<KeySym>& modifiers = {});
    // A key goes down (the server repeats it while it is held) and comes up.
    void Press(KeySym key);
    void Release(KeySym key);
    void Type(const std::string& lowercaseLetters);
    // setxkbmap -layout <layout> on this display; false with its output.
    bool SetLayout(const std::string& layout, std::string* why);
    // The whole screen as a PNG; false with the reason.
    bool Screenshot(const std::filesystem::path& png, std::string* why);

private:
    KeyCode Code(KeySym key);
    void Sync();

    CChild m_xvfb;
    CChild m_wm;
    std::string m_name;
    Display* m_display = nullptr;
    std::map<KeySym, KeyCode> m_codes; // taken on the US layout at start
};

// The program with a followed hook script: each Ask appends one line and waits for its answer.
class CProgram {
public:
    CProgram(CXScreen& screen, const std::filesystem::path& folder) : m_screen(screen), m_folder(folder) {}
    ~CProgram() { m_child.Stop(); }
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& env, std::string* why);
    bool Running() { return m_child.Running(); }
    void Stop() { m_child.Stop(); }
    // The hook's line for `line` ("ok N: ..." or "FAIL N: ..."), or "<no answer: why>" when the
    // program ended or did not answer within `ms`.
    std::string Ask(const std::string& line, int ms = 5000);
    // What follows " = " in the answer of a look line.
    std::string Answer(const std::string& line, int ms = 5000);

    // Looks in the window of that class or title from now on.
    void Look(const std::string& window);
    CElement Query(const std::string& name);
    CElement QueryText(const std::string& text);
    CElement QueryItem(const std::string& grid, int index);
    // <class> "<title>" <element> of what has the keyboard.
    std::string Focus() { return Answer("focus"); }
    std::string Windows() { return Answer("windows"); }
    // The shown windows' classes, and whether one of them is `cls`.
    std::vector<std::string> WindowClasses();
    bool HasWindow(const std::string& cls);
    // Polls until the condition holds, at most `ms`.
    template <class F> bool Until(F condition, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        } while (std::chrono::steady_clock::now() < end && Running());
        return condition();
    }
    // The last lines of the program's output, for messages.
    std::string LogTail();

private:
    static CElement Parse(const std::string& answer);

    CXScreen& m_screen;
    std::filesystem::path m_folder;
    std::filesystem::path m_script, m_report, m_log;
    CChild m_child;
    int m_lines = 0;
    long m_readUpTo = 0;
    std::map<int, std::string> m_answers;
    std::string m_partial;
};

} // namespace xtest
