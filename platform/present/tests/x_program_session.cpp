// The real program on a virtual X screen. See x_program_session.h.
#include "x_program_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Runs a program on a private virtual X display and lets a test drive it like a user. One
// fork-and-exec helper starts both the long-lived children, which are stopped by process group,
// and the short commands, which are waited for with a time limit. The screen part starts Xvfb,
// then openbox if wanted, and sends pointer and key events through XTest. The program part appends
// command lines to a script file and picks the numbered answers out of a report file. The screen
// must be started before the program, which gets the display name in its environment.
extern char** environ;

namespace xtest {

namespace fs = std::filesystem;

namespace {

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The environment with `extra` ("NAME=value") set over it.
std::vector<std::string> Environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // The "=" is part of the comparison, so an extra "DISPLAY=:5" replaces DISPLAY but leaves
        // a variable such as DISPLAY_X alone.
        for (const std::string& x : extra)
            replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Returns the child's pid, or -1 when fork fails. A program that cannot be executed still yields a
// pid, and its child exits with 127. A negative outFd leaves the output inherited; a keep of 0 or
// more becomes descriptor 3 in the child. Linux ties the death signal to the forking thread, so
// that thread must outlive the child.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int outFd,
            int keep)
{
    // All allocation happens before the fork, since another thread could hold the heap lock at
    // that moment and the child would then hang. The pointer arrays refer to strings in argv and
    // env, which must stay unchanged until the exec.
    std::vector<std::string> env = Environment(extraEnv);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Nothing started here outlives the test process, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come; a changed
    // parent pid reveals that.
    if (getppid() != parent)
        _exit(127);
    // The group gets the child's own pid as its number, which is what lets CChild::Stop signal it
    // with -m_pid.
    setpgid(0, 0);
    if (outFd >= 0) {
        dup2(outFd, 1);
        dup2(outFd, 2);
    }
    // dup2 from 3 to 3 does nothing and would leave close-on-exec set, so the flag is cleared by
    // hand. In the other case the copy made by dup2 starts without the flag.
    if (keep == 3)
        fcntl(3, F_SETFD, 0);
    else if (keep >= 0)
        dup2(keep, 3);
    for (int fd = keep >= 0 ? 4 : 3; fd < 256; ++fd)
        close(fd);
    execvpe(args[0], args.data(), envp.data());
    // Reached only when the exec failed. _exit skips the exit handlers and stream buffers copied
    // from the test process.
    _exit(127);
}

} // namespace

// True means only that the fork worked; a program that could not be executed shows up later, when
// Running() turns false.
bool CChild::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const fs::path& log, int keep)
{
    Stop();
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = Spawn(argv, env, out, keep);
    if (out >= 0)
        close(out);
    return m_pid > 0;
}

bool CChild::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    // waitpid gives 0 while the child runs. Once it has been reaped its pid may be reused, so
    // m_pid is cleared to keep Stop from signalling a stranger.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void CChild::Stop()
{
    if (m_pid <= 0)
        return;
    // The child leads a process group of its own: what it started ends with it.
    kill(-m_pid, SIGTERM);
    // The group may not exist yet if the child has not reached setpgid, so the child is also
    // signalled directly.
    kill(m_pid, SIGTERM);
    // 200 rounds of 10 ms give the child about two seconds to end by itself before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        Sleep(10);
    }
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

// Returns the exit code, or -1 if there is no temporary file, the fork fails, time runs out or a
// signal ends the command. Output goes to a file because a full pipe would block a command that
// nobody reads from while it is polled.
int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, int seconds,
               std::string* output)
{
    std::string name = (fs::temp_directory_path() / "xtest-command-XXXXXX").string();
    int out = mkstemp(name.data());
    if (out < 0)
        return -1;
    // The open descriptor keeps the file alive without its name, so it disappears however this
    // process ends.
    unlink(name.c_str());
    pid_t pid = Spawn(argv, env, out, -1);
    int status = -1;
    bool ended = false;
    for (int i = 0; pid > 0 && i < seconds * 100 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            Sleep(10);
    }
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (output) {
        output->clear();
        // The child wrote through a duplicate of this descriptor and they share one offset, which
        // now stands after the output.
        lseek(out, 0, SEEK_SET);
        char buffer[4096];
        for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;)
            output->append(buffer, static_cast<size_t>(n));
    }
    close(out);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CXScreen::~CXScreen()
{
    // The connection is closed while the server still runs, because Xlib's default reaction to a
    // lost connection is to exit the process. The window manager, also a client, goes before the
    // server.
    if (m_display)
        XCloseDisplay(m_display);
    m_wm.Stop();
    m_xvfb.Stop();
}

bool CXScreen::Start(bool windowManager, const fs::path& logs, std::string* why)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *why = "no pipe for Xvfb's display number";
        return false;
    }
    // Xvfb picks a free display itself and writes its number to descriptor 3.
    const bool started =
        m_xvfb.Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                     logs / "xvfb.log", pipeFds[1]);
    // With this copy closed, the read below sees end of file if Xvfb dies, instead of waiting out
    // the 15 seconds.
    close(pipeFds[1]);
    std::string number;
    pollfd p{pipeFds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The number can arrive in pieces, and only the newline shows it is complete: "12" and then
    // "3\n" make ":123". The 100 ms poll lets the deadline be checked regularly.
    while (started && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        if (poll(&p, 1, 100) > 0) {
            char c[16];
            ssize_t n = read(pipeFds[0], c, sizeof c);
            if (n <= 0)
                break;
            number.append(c, static_cast<size_t>(n));
        }
    }
    close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        std::ifstream log(logs / "xvfb.log");
        std::stringstream text;
        text << log.rdbuf();
        *why = "Xvfb gave no display number within 15 s: " + text.str();
        return false;
    }
    m_name = ":" + number.substr(0, number.find('\n'));
    m_display = XOpenDisplay(m_name.c_str());
    if (!m_display) {
        *why = "cannot open the display " + m_name;
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        *why = "the X server has no XTest extension";
        return false;
    }
    // A held key repeats as on a desktop: after half a second, 25 times a second.
    XAutoRepeatOn(m_display);
    XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, 500, 40);
    // The keys are taken while the layout is the US one: a key stays the same key later.
    for (KeySym k = XK_a; k <= XK_z; ++k)
        Code(k);
    for (KeySym k : {XK_Return, XK_Escape, XK_space, XK_Tab, XK_Down, XK_Up, XK_Shift_L, XK_Control_L, XK_1})
        Code(k);
    if (!windowManager)
        return true;
    if (!m_wm.Start({"openbox"}, {"DISPLAY=" + m_name}, logs / "openbox.log")) {
        *why = "openbox did not start";
        return false;
    }
    // A window manager following the EWMH convention sets this property on the root window, so its
    // presence shows that openbox is managing the screen, not merely running.
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    for (int i = 0; i < 150; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), check, 0, 1, False, AnyPropertyType,
                               &type, &format, &items, &after, &data) == Success &&
            data) {
            // Xlib allocates data even for an empty property, so it is freed before the item count
            // is judged.
            XFree(data);
            if (items > 0)
                return true;
        }
        Sleep(100);
    }
    *why = "openbox did not take the screen within 15 s";
    return false;
}

// The first lookup is kept for good, including a 0 for a key the layout lacks. Keys that must stay
// the same across SetLayout belong in the lists in Start.
KeyCode CXScreen::Code(KeySym key)
{
    auto it = m_codes.find(key);
    if (it != m_codes.end())
        return it->second;
    KeyCode code = XKeysymToKeycode(m_display, key);
    m_codes[key] = code;
    return code;
}

// Waits until the server has processed the requests, not until the program has handled the
// resulting events; the pauses after it leave time for that.
void CXScreen::Sync()
{
    XSync(m_display, False);
}

void CXScreen::MoveTo(int x, int y)
{
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    Sync();
    Sleep(40);
}

void CXScreen::Click(int x, int y)
{
    MoveTo(x, y);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    Sync();
    Sleep(60);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    Sync();
    Sleep(60);
}

// Modifiers go down in the given order and come up in reverse. The key is held for about 40 ms,
// well below the 500 ms repeat delay, so it counts once.
void CXScreen::Tap(KeySym key, const std::vector<KeySym>& modifiers)
{
    for (KeySym m : modifiers) {
        XTestFakeKeyEvent(m_display, Code(m), True, CurrentTime);
        Sync();
        Sleep(30);
    }
    XTestFakeKeyEvent(m_display, Code(key), True, CurrentTime);
    Sync();
    Sleep(40);
    XTestFakeKeyEvent(m_display, Code(key), False, CurrentTime);
    Sync();
    Sleep(30);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
        XTestFakeKeyEvent(m_display, Code(*m), False, CurrentTime);
        Sync();
        Sleep(30);
    }
}

// The key stays down, and auto-repeats, until Release is called.
void CXScreen::Press(KeySym key)
{
    XTestFakeKeyEvent(m_display, Code(key), True, CurrentTime);
    Sync();
}

void CXScreen::Release(KeySym key)
{
    XTestFakeKeyEvent(m_display, Code(key), False, CurrentTime);
    Sync();
}

// Characters outside a to z are skipped without notice, so "Ab c" types "bc". The letter keysyms
// are consecutive: 'c' gives XK_a + 2, which is XK_c.
void CXScreen::Type(const std::string& letters)
{
    for (char c : letters)
        if (c >= 'a' && c <= 'z')
            Tap(XK_a + (c - 'a'));
}

bool CXScreen::SetLayout(const std::string& layout, std::string* why)
{
    std::string output;
    if (RunCommand({"setxkbmap", "-display", m_name, "-layout", layout}, {}, 10, &output) == 0)
        return true;
    *why = "setxkbmap -layout " + layout + " failed: " + output;
    return false;
}

bool CXScreen::Screenshot(const fs::path& png, std::string* why)
{
    std::string output;
    if (RunCommand({"import", "-display", m_name, "-window", "root", png.string()}, {}, 15, &output) == 0)
        return true;
    *why = "import failed: " + output;
    return false;
}

bool CProgram::Start(const std::string& program, const std::vector<std::string>& env, std::string* why)
{
    fs::create_directories(m_folder);
    m_script = m_folder / "script.txt";
    m_report = m_folder / "report.txt";
    m_log = m_folder / "program.log";
    // Both files are emptied and the counters below reset together, because answers are matched by
    // number from 1 and old ones would pass for new.
    std::ofstream(m_script, std::ios::trunc).flush();
    std::ofstream(m_report, std::ios::trunc).flush();
    m_lines = 0;
    m_readUpTo = 0;
    m_answers.clear();
    m_partial.clear();
    std::vector<std::string> all = {"DISPLAY=" + m_screen.Name(),
                                    "NOCTERRA_PRESENTER=sdl",
                                    "LUMAUTOTEST_SCRIPT=" + m_script.string(),
                                    "LUMAUTOTEST_REPORT=" + m_report.string(),
                                    "LUMAUTOTEST_FOLLOW=1",
                                    "LUMAUTOTEST_TICK_MS=10"};
    all.insert(all.end(), env.begin(), env.end());
    if (!m_child.Start({program}, all, m_log)) {
        *why = "cannot start " + program;
        return false;
    }
    return true;
}

std::string CProgram::LogTail()
{
    std::ifstream in(m_log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string tail;
    // With 30 lines this starts at index 18; the size check keeps the unsigned subtraction from
    // wrapping on a short log.
    for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
        tail += "    " + lines[i] + "\n";
    return tail;
}

// Sends one line and waits for the answer with its number, such as "ok 3 ..." or "FAIL 3 ...". The
// line must hold no newline, or two script lines would share one number. An answer that comes
// after its timeout is filed under its own number and cannot be taken for a later one.
std::string CProgram::Ask(const std::string& line, int ms)
{
    {
        // The stream closes at the end of this block, which flushes the line to the file before
        // the wait begins.
        std::ofstream script(m_script, std::ios::app);
        script << line << "\n";
    }
    const int number = ++m_lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::ifstream in(m_report, std::ios::binary);
        in.seekg(m_readUpTo);
        std::stringstream text;
        text << in.rdbuf();
        const std::string fresh = text.str();
        m_readUpTo += static_cast<long>(fresh.size());
        // A read can end in the middle of a line, so the rest waits here: "ok 1" followed by "2 =
        // yes\n" is parsed once, as answer 12.
        m_partial += fresh;
        for (size_t at; (at = m_partial.find('\n')) != std::string::npos;) {
            const std::string got = m_partial.substr(0, at);
            m_partial.erase(0, at + 1);
            const bool ok = got.rfind("ok ", 0) == 0;
            if (ok || got.rfind("FAIL ", 0) == 0)
                m_answers[atoi(got.c_str() + (ok ? 3 : 5))] = got;
        }
        auto it = m_answers.find(number);
        if (it != m_answers.end())
            return it->second;
        // Lines are numbered from 1, so 0 belongs to no question. The entry stays, and later
        // unanswered calls end here too until Start clears it.
        if (m_answers.count(0))
            return "<no answer: the hook stopped: " + m_answers[0] + ">";
        if (!m_child.Running())
            return "<no answer: the program has ended>";
        if (std::chrono::steady_clock::now() >= end)
            return "<no answer within " + std::to_string(ms) + " ms to \"" + line + "\">";
        Sleep(3);
    }
}

// Keeps what follows the first " = ": "ok 4 = none" becomes "none". Without that mark the whole
// text is returned, so failures remain readable.
std::string CProgram::Answer(const std::string& line, int ms)
{
    const std::string got = Ask(line, ms);
    const size_t at = got.find(" = ");
    return at == std::string::npos ? got : got.substr(at + 3);
}

// The answer is dropped, so a failure does not show here.
void CProgram::Look(const std::string& window)
{
    Ask("look " + window);
}

// Reads words with their values and skips unknown words. Only "visible" sets found, and the raw
// answer is kept for messages. For example, visible 1 box 10 20 30 40 sets found and shown, with x
// 10, y 20, width 30 and height 40.
CElement CProgram::Parse(const std::string& answer)
{
    CElement e;
    e.answer = answer;
    std::istringstream in(answer);
    std::string word;
    while (in >> word) {
        if (word == "visible") {
            in >> e.visible;
            e.found = true;
        } else if (word == "enabled") {
            in >> e.enabled;
        } else if (word == "focused") {
            in >> e.focused;
        } else if (word == "checked") {
            in >> e.checked;
        } else if (word == "box") {
            // Read as a word because "none" may stand here; reading it as a number would fail the
            // stream and end the parsing.
            std::string first;
            in >> first;
            if (first != "none") {
                e.shown = true;
                e.x = atoi(first.c_str());
                in >> e.y >> e.width >> e.height;
            }
        } else if (word == "text") {
            // The rest is a quoted text with \" \\ and \n escaped.
            std::string rest;
            std::getline(in, rest);
            size_t at = rest.find('"');
            // Without an opening quote the loop starts at the end and the text stays empty.
            for (size_t i = at == std::string::npos ? rest.size() : at + 1; i < rest.size(); ++i) {
                if (rest[i] == '\\' && i + 1 < rest.size()) {
                    ++i;
                    e.text += rest[i] == 'n' ? '\n' : rest[i];
                } else if (rest[i] == '"') {
                    break;
                } else {
                    e.text += rest[i];
                }
            }
            // The text took the rest of the line, so it must be the last field; words inside the
            // quotes are never read as fields.
            break;
        }
    }
    return e;
}

CElement CProgram::Query(const std::string& name)
{
    return Parse(Answer("query " + name));
}

CElement CProgram::QueryText(const std::string& text)
{
    return Parse(Answer("query-text " + text));
}

CElement CProgram::QueryItem(const std::string& grid, int index)
{
    return Parse(Answer("query-item " + grid + " " + std::to_string(index)));
}

std::vector<std::string> CProgram::WindowClasses()
{
    std::vector<std::string> classes;
    const std::string windows = Windows();
    if (windows == "none")
        return classes;
    std::istringstream in(windows);
    for (std::string entry; std::getline(in, entry, ';');) {
        entry.erase(0, entry.find_first_not_of(' '));
        // Cuts the entry before its quoted part: Main "Title" gives Main. An entry without a quote
        // is kept whole.
        classes.push_back(entry.substr(0, entry.find(" \"")));
    }
    return classes;
}

bool CProgram::HasWindow(const std::string& cls)
{
    for (const std::string& c : WindowClasses())
        if (c == cls)
            return true;
    return false;
}

} // namespace xtest
