// Windows of other processes. A process that has a top-level window of a class listens on a
// Unix socket named after the class in the private runtime folder; FindWindowW in another
// process connects to it and answers a stand-in handle, and PostMessageW to that handle sends
// one 24-byte little-endian record {message, reserved, wParam, lParam} per message over one
// connection, so the records arrive in posting order. The listener takes records only from
// processes of the same user and only in the WM_APP range, and posts them to its own window of
// the class. The listening process holds a lock on the class's lock file: a socket left by a
// process that died is found dead (nobody answers) and is replaced by the next start.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "model.h"
#include "objects.h"

namespace nrwin {
namespace {

constexpr size_t kRecordSize = 24;
constexpr size_t kMaxConnections = 64;

struct CListener {
    std::wstring key; // lower-cased class name
    int lockFd = -1;
    int sockFd = -1;
};

struct CConnection {
    int fd = -1;
    std::wstring key;
};

struct CRemote {
    int fd = -1;
    pid_t pid = 0;
};

struct CRemoteState {
    std::mutex lock;
    std::map<std::wstring, CListener> listeners;
    std::vector<int> closing; // listening sockets the thread closes on its next turn
    bool threadStarted = false;
    int wake[2] = {-1, -1};
    std::map<HWND, CRemote> remotes; // stand-ins of windows of other processes
};

CRemoteState& State()
{
    static CRemoteState* state = new CRemoteState;
    return *state;
}

void PutLe(unsigned char* p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t GetLe(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// A socket address for `path`. A path too long for sun_path goes through the folder's
// descriptor, which `dirFd` holds open until the caller closes it.
bool MakeAddress(const std::string& path, sockaddr_un* addr, int* dirFd)
{
    *dirFd = -1;
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    std::string target = path;
    if (target.size() >= sizeof(addr->sun_path)) {
        size_t slash = path.rfind('/');
        *dirFd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*dirFd < 0)
            return false;
        target = "/proc/self/fd/" + std::to_string(*dirFd) + path.substr(slash);
        if (target.size() >= sizeof(addr->sun_path))
            return false;
    }
    memcpy(addr->sun_path, target.c_str(), target.size() + 1);
    return true;
}

bool PeerIsUs(int fd, pid_t* pid)
{
    ucred cred = {};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid())
        return false;
    if (pid)
        *pid = cred.pid;
    return true;
}

// Connects to the class's socket; -1 when no live process of this user listens there.
int ConnectClass(const std::wstring& className, pid_t* pid)
{
    std::string path = ClassSocketPath(className);
    sockaddr_un addr;
    int dirFd;
    if (path.empty() || !MakeAddress(path, &addr, &dirFd))
        return -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    bool ok =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && PeerIsUs(fd, pid);
    if (dirFd >= 0)
        close(dirFd);
    if (!ok && fd >= 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

HWND LocalWindowOfClass(const std::wstring& key)
{
    auto& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    for (HWND h : m.zorder) {
        auto w = FindLocked(h);
        if (w && w->cls && !w->destroying && SameClassName(w->cls->name, key))
            return h;
    }
    return nullptr;
}

// One record from a connection: dropped unless it is whole, well-formed and private.
void Deliver(const std::wstring& key, const unsigned char* rec, ssize_t n, int flags)
{
    if (n != static_cast<ssize_t>(kRecordSize) || (flags & MSG_TRUNC))
        return;
    auto message = static_cast<UINT>(GetLe(rec, 4));
    auto reserved = static_cast<UINT>(GetLe(rec + 4, 4));
    if (reserved != 0 || message < WM_APP || message > NR_WM_APP_LAST)
        return;
    if (HWND target = LocalWindowOfClass(key))
        PostMessageW(target, message, static_cast<WPARAM>(GetLe(rec + 8, 8)),
                     static_cast<LPARAM>(GetLe(rec + 16, 8)));
}

void ListenLoop()
{
    auto& s = State();
    std::vector<CConnection> connections;
    for (;;) {
        std::vector<std::pair<int, std::wstring>> listeners;
        int wakeFd;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            for (int fd : s.closing)
                close(fd);
            s.closing.clear();
            for (const auto& [key, l] : s.listeners)
                listeners.emplace_back(l.sockFd, key);
            wakeFd = s.wake[0];
        }
        std::vector<pollfd> fds;
        fds.push_back({wakeFd, POLLIN, 0});
        for (const auto& l : listeners)
            fds.push_back({l.first, POLLIN, 0});
        for (const auto& c : connections)
            fds.push_back({c.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            char buf[64];
            while (read(wakeFd, buf, sizeof(buf)) > 0) {
            }
        }
        std::vector<CConnection> accepted; // polled from the next turn on
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (!(fds[1 + i].revents & POLLIN))
                continue;
            int fd = accept4(listeners[i].first, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            // Records are taken only from processes of the same user.
            if (!PeerIsUs(fd, nullptr) || connections.size() + accepted.size() >= kMaxConnections)
                close(fd);
            else
                accepted.push_back({fd, listeners[i].second});
        }
        std::vector<CConnection> keep;
        for (size_t i = 0; i < connections.size(); ++i) {
            const auto& c = connections[i];
            short ev = fds[1 + listeners.size() + i].revents;
            bool open = true;
            if (ev & POLLIN) {
                for (;;) {
                    unsigned char rec[kRecordSize + 8];
                    iovec iov = {rec, sizeof(rec)};
                    msghdr mh = {};
                    mh.msg_iov = &iov;
                    mh.msg_iovlen = 1;
                    ssize_t n = recvmsg(c.fd, &mh, MSG_DONTWAIT);
                    if (n < 0) {
                        open = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
                        break;
                    }
                    if (n == 0) {
                        open = false;
                        break;
                    }
                    Deliver(c.key, rec, n, mh.msg_flags);
                }
            } else if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
                open = false;
            }
            if (open)
                keep.push_back(c);
            else
                close(c.fd);
        }
        keep.insert(keep.end(), accepted.begin(), accepted.end());
        connections.swap(keep);
    }
}

void Poke(CRemoteState& s)
{
    if (s.wake[1] >= 0) {
        char one = 1;
        ssize_t rc = write(s.wake[1], &one, 1);
        (void)rc; // a full pipe already holds a wake-up
    }
}

// The connection of a stand-in, made again when the other side went away (a new instance may
// have taken the class since). The caller holds the state lock.
bool EnsureConnectedLocked(const std::wstring& className, CRemote* r)
{
    if (r->fd >= 0) {
        pollfd p = {r->fd, 0, 0};
        if (poll(&p, 1, 0) == 0)
            return true;
        close(r->fd);
        r->fd = -1;
    }
    r->fd = ConnectClass(className, &r->pid);
    return r->fd >= 0;
}

} // namespace

std::string ClassSocketPath(std::wstring_view className)
{
    std::string folder;
    if (!ObjectFolder(&folder))
        return {};
    return folder + "/" + ObjectFileName("wnd", LowerName(className)) + ".sock";
}

void AttachClassListener(const std::wstring& className)
{
    auto& s = State();
    std::wstring key = LowerName(className);
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.listeners.count(key))
        return;
    std::string sockPath = ClassSocketPath(key);
    if (sockPath.empty())
        return;
    std::string lockPath = sockPath.substr(0, sockPath.size() - 5) + ".lock";
    CListener l;
    l.key = key;
    l.lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Held by another live process: that one answers for the class.
    if (l.lockFd < 0 || flock(l.lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (l.lockFd >= 0)
            close(l.lockFd);
        return;
    }
    unlink(sockPath.c_str()); // left by a process that died
    sockaddr_un addr;
    int dirFd;
    bool ok = MakeAddress(sockPath, &addr, &dirFd);
    l.sockFd = ok ? socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
    ok = l.sockFd >= 0 && bind(l.sockFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
         listen(l.sockFd, 16) == 0;
    if (dirFd >= 0)
        close(dirFd);
    if (!ok) {
        fprintf(stderr, "window class cannot be reached from other processes: %s\n", sockPath.c_str());
        if (l.sockFd >= 0)
            close(l.sockFd);
        close(l.lockFd);
        return;
    }
    s.listeners[key] = l;
    if (!s.threadStarted) {
        if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        s.threadStarted = true;
        // Lives as long as the process; it holds no state that needs tearing down at exit.
        std::thread(ListenLoop).detach();
    }
    Poke(s);
}

void DetachClassListener(const std::wstring& className)
{
    auto& s = State();
    std::wstring key = LowerName(className);
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.listeners.find(key);
    if (it == s.listeners.end())
        return;
    std::string sockPath = ClassSocketPath(key);
    if (!sockPath.empty())
        unlink(sockPath.c_str());
    close(it->second.lockFd);
    // The listening thread may be polling the socket: it closes it itself.
    s.closing.push_back(it->second.sockFd);
    s.listeners.erase(it);
    Poke(s);
}

HWND FindRemoteWindow(const std::wstring& className)
{
    CRemote r;
    r.fd = ConnectClass(className, &r.pid);
    if (r.fd < 0)
        return nullptr;
    std::wstring key = LowerName(className);
    auto& m = Model();
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> guard(m.lock);
        for (const auto& [h, w] : m.windows)
            if (w->remote && w->remoteClass == key)
                hwnd = h;
        if (!hwnd) {
            auto w = std::make_shared<CWindow>();
            w->hwnd = hwnd = NewHandleLocked();
            w->remote = true;
            w->remoteClass = key;
            w->style = WS_POPUP;
            m.windows[hwnd] = w;
        }
    }
    auto& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    auto& slot = s.remotes[hwnd];
    if (slot.fd >= 0)
        close(slot.fd);
    slot = r;
    return hwnd;
}

bool RemoteWindowAlive(const CWindow& w)
{
    auto& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return EnsureConnectedLocked(w.remoteClass, &s.remotes[w.hwnd]);
}

DWORD RemoteProcessId(const CWindow& w)
{
    auto& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.remotes.find(w.hwnd);
    return it == s.remotes.end() ? 0 : static_cast<DWORD>(it->second.pid);
}

BOOL PostRemote(const CWindow& w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg < WM_APP || msg > NR_WM_APP_LAST) {
        SetLastError(ERROR_ACCESS_DENIED); // the other side would drop it
        return FALSE;
    }
    unsigned char rec[kRecordSize];
    PutLe(rec, msg, 4);
    PutLe(rec + 4, 0, 4);
    PutLe(rec + 8, static_cast<uint64_t>(wParam), 8);
    PutLe(rec + 16, static_cast<uint64_t>(lParam), 8);
    auto& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    auto& r = s.remotes[w.hwnd];
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!EnsureConnectedLocked(w.remoteClass, &r))
            break;
        if (send(r.fd, rec, sizeof(rec), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(sizeof(rec)))
            return TRUE;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
        close(r.fd);
        r.fd = -1;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

} // namespace nrwin
