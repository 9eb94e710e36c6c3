// Two real processes: a second start finds the first one's window by its class, posts to it
// in order and hands text over through a named mapping; after the first is killed, a new start
// is first again. Also what the listening side drops: records that are malformed or outside
// the private message range.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "objects.h"
#include "test_window.h"
#include "testing/child_process.h"
#include "win/single_instance.h"

using nrtest::CChildProcess;
using nrtest::CMsgLog;
using nrtest::CTestWindows;

namespace {

constexpr UINT kTakeCmdline = WM_APP + 0x484;
constexpr UINT kActivateMain = WM_APP + 0x485;
constexpr UINT kCloseMain = WM_APP + 0x486;
constexpr int kWaitMs = 10000; // a bound for failures only; a passing run takes milliseconds

std::string Narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

// The peer: a first instance listening on the class, the mutex and the mapping given.
std::vector<std::string> PeerArgs(const std::wstring& cls, const std::wstring& mutex, const std::wstring& mapping)
{
    return {Narrow(cls), Narrow(mutex), Narrow(mapping)};
}

// What a second start does to hand its command line over: the text in the named mapping, and
// the mapping handed to the process that owns the running instance's window.
void WriteHandOver(HWND first, const std::wstring& mapping, const std::u16string& text)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(first, &pid);
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, mapping.c_str());
    ASSERT_NE(map, nullptr);
    auto* view = static_cast<char16_t*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 4096));
    ASSERT_NE(view, nullptr);
    memcpy(view, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    UnmapViewOfFile(view);
    EXPECT_TRUE(DuplicateHandle(NR_CURRENT_PROCESS, map, process, nullptr, 0, FALSE, DUPLICATE_SAME_ACCESS));
    CloseHandle(map);
    CloseHandle(process);
}

TEST(CrossProcess, SecondStartHandsOverToTheFirstAndAKilledFirstLeavesNothingBehind)
{
    std::wstring cls = nrtest::UniqueName(L"32A2C6AE-peer");
    std::wstring mutex = L"Global\\" + nrtest::UniqueName(L"peer_mutex");
    std::wstring mapping = nrtest::UniqueName(L"C88AAB8B-peer");

    auto first = std::make_unique<CChildProcess>(WINMODEL_PEER_PATH, PeerArgs(cls, mutex, mapping));
    ASSERT_EQ(first->ReadLine(), "first");
    ASSERT_EQ(first->ReadLine(), "ready " + std::to_string(first->Pid()));

    // The second start.
    HANDLE ours = CreateMutexW(nullptr, FALSE, mutex.c_str());
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HWND hwnd = FindWindowW(cls.c_str(), nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindow(hwnd));
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(first->Pid()));

    // Only the private range crosses processes.
    EXPECT_FALSE(PostMessageW(hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    ASSERT_TRUE(PostMessageW(hwnd, kActivateMain, 0, 0));
    WriteHandOver(hwnd, mapping, u"-AssetFilePath \"/photos/night 01.jpg\"");
    ASSERT_TRUE(PostMessageW(hwnd, kTakeCmdline, 0, 0));
    ASSERT_TRUE(PostMessageW(hwnd, WM_APP + 7, 0xFFFFFFFF00000001ull, -2));
    EXPECT_EQ(first->ReadLine(), "msg 8485 0 0");
    EXPECT_EQ(first->ReadLine(), "msg 8484 0 0");
    EXPECT_EQ(first->ReadLine(), "cmdline -AssetFilePath \"/photos/night 01.jpg\"");
    EXPECT_EQ(first->ReadLine(), "msg 8007 ffffffff00000001 fffffffffffffffe");

    // kill -9: its lock and socket die with it.
    first->Kill();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(FindWindowW(cls.c_str(), nullptr), nullptr);
    EXPECT_FALSE(PostMessageW(hwnd, kActivateMain, 0, 0));
    CloseHandle(ours);
    HANDLE probe = CreateMutexW(nullptr, FALSE, mutex.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(probe);

    // A new start is first again and takes over the class from the dead one.
    CChildProcess next(WINMODEL_PEER_PATH, PeerArgs(cls, mutex, mapping));
    ASSERT_EQ(next.ReadLine(), "first");
    ASSERT_EQ(next.ReadLine(), "ready " + std::to_string(next.Pid()));
    EXPECT_TRUE(IsWindow(hwnd)); // the stand-in reaches whoever holds the class now
    HWND again = FindWindowW(cls.c_str(), nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(PostMessageW(again, kTakeCmdline, 0, 0)); // the mapping outlived the killed instance
    EXPECT_EQ(next.ReadLine(), "msg 8484 0 0");
    EXPECT_EQ(next.ReadLine(), "cmdline -AssetFilePath \"/photos/night 01.jpg\"");
    ASSERT_TRUE(PostMessageW(again, kCloseMain, 0, 0));
    EXPECT_EQ(next.ReadLine(), "msg 8486 0 0");
    EXPECT_EQ(next.ReadLine(), "bye");
    EXPECT_EQ(next.Wait(), 0);
}

TEST(CrossProcess, SecondStartWithoutAFirstFindsNothing)
{
    std::wstring cls = nrtest::UniqueName(L"nobody-listens");
    EXPECT_EQ(FindWindowW(cls.c_str(), nullptr), nullptr);
    std::wstring mutex = nrtest::UniqueName(L"alone");
    HANDLE m = CreateMutexW(nullptr, FALSE, mutex.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(m);
}

int ConnectRaw(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Record(uint32_t msg, uint32_t reserved, uint64_t w, int64_t l, size_t size = 24)
{
    std::string r(size, '\0');
    for (int i = 0; i < 4 && static_cast<size_t>(i) < size; ++i)
        r[i] = static_cast<char>(msg >> (8 * i));
    for (int i = 0; i < 4 && static_cast<size_t>(4 + i) < size; ++i)
        r[4 + i] = static_cast<char>(reserved >> (8 * i));
    for (int i = 0; i < 8 && static_cast<size_t>(8 + i) < size; ++i)
        r[8 + i] = static_cast<char>(w >> (8 * i));
    for (int i = 0; i < 8 && static_cast<size_t>(16 + i) < size; ++i)
        r[16 + i] = static_cast<char>(static_cast<uint64_t>(l) >> (8 * i));
    return r;
}

// Pumps until a message of `want` arrives (bounded), answering every message seen.
std::vector<MSG> PumpUntil(UINT want)
{
    std::vector<MSG> seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            seen.push_back(msg);
            if (msg.message == want)
                return seen;
        }
        usleep(1000);
    }
    return seen;
}

TEST(CrossProcess, ListenerDropsMalformedAndNonPrivateRecords)
{
    CTestWindows t;
    CMsgLog log;
    HWND hwnd = t.Create(&log, WS_POPUP);
    ASSERT_NE(hwnd, nullptr);
    std::string path = nrwin::ClassSocketPath(t.ClassName());
    int fd = ConnectRaw(path);
    ASSERT_GE(fd, 0) << path;

    const std::string records[] = {
        Record(WM_APP + 1, 0, 1, 1, 10), // short
        Record(WM_APP + 1, 0, 2, 2, 32), // long
        Record(WM_CLOSE, 0, 3, 3),       // outside the private range
        Record(WM_USER + 5, 0, 4, 4),    // outside the private range
        Record(0xC000, 0, 5, 5),         // past the private range
        Record(WM_APP + 1, 9, 6, 6),     // reserved not zero
        Record(WM_APP + 2, 0, 0x1122334455667788ull, -2),
        Record(WM_APP + 3, 0, 8, 8),
    };
    for (const auto& r : records)
        ASSERT_EQ(send(fd, r.data(), r.size(), MSG_NOSIGNAL), static_cast<ssize_t>(r.size()));
    auto seen = PumpUntil(WM_APP + 3);
    close(fd);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].hwnd, hwnd);
    EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_APP + 2));
    EXPECT_EQ(seen[0].wParam, 0x1122334455667788ull);
    EXPECT_EQ(seen[0].lParam, -2);
    EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_APP + 3));
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST(CrossProcess, StaleSocketOfADeadProcessIsReplaced)
{
    CTestWindows t;
    std::string path = nrwin::ClassSocketPath(t.ClassName());
    // A socket file nobody listens on, as a killed process leaves it.
    int dead = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    close(dead);
    EXPECT_EQ(ConnectRaw(path), -1);
    EXPECT_EQ(FindWindowW(t.ClassName().c_str(), nullptr), nullptr);

    CMsgLog log;
    HWND hwnd = t.Create(&log, WS_POPUP);
    int fd = ConnectRaw(path);
    ASSERT_GE(fd, 0);
    std::string r = Record(WM_APP + 4, 0, 0, 0);
    send(fd, r.data(), r.size(), MSG_NOSIGNAL);
    auto seen = PumpUntil(WM_APP + 4);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().hwnd, hwnd);
    close(fd);

    // The last window of the class takes the socket away.
    DestroyWindow(hwnd);
    EXPECT_EQ(ConnectRaw(path), -1);
}

} // namespace
