// The other process of the two-process tests: starts as an instance of a program would
// (named mutex, a hidden top-level window of a known class), then reports on standard output
// every private message that reaches its window and the text found in the hand-over mapping.
// Usage: winmodel_peer <window class> <mutex name> <mapping name>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "win/single_instance.h"
#include "win/window.h"

namespace {

const wchar_t* g_mapping = nullptr;

constexpr UINT kTakeCmdline = WM_APP + 0x484;
constexpr UINT kCloseMain = WM_APP + 0x486;

std::wstring Widen(const char* s)
{
    return std::wstring(s, s + strlen(s));
}

void PrintCmdline()
{
    HANDLE map = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, g_mapping);
    if (!map) {
        printf("mapping error=0x%x\n", static_cast<unsigned>(GetLastError()));
        return;
    }
    auto* text = static_cast<const char16_t*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
    std::string out;
    for (size_t i = 0; text && i < 2048 && text[i]; ++i)
        out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    printf("cmdline %s\n", out.c_str());
    if (text)
        UnmapViewOfFile(text);
    CloseHandle(map);
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg >= WM_USER || msg == WM_CLOSE) {
        printf("msg %x %llx %llx\n", msg, static_cast<unsigned long long>(wParam),
               static_cast<unsigned long long>(lParam));
        if (msg == kTakeCmdline)
            PrintCmdline();
        if (msg == kCloseMain)
            PostQuitMessage(0);
        fflush(stdout);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    std::wstring cls = Widen(argv[1]), mutex = Widen(argv[2]), mapping = Widen(argv[3]);
    g_mapping = mapping.c_str();
    HANDLE m = CreateMutexW(nullptr, FALSE, mutex.c_str());
    printf("%s\n", !m ? "error" : GetLastError() == ERROR_ALREADY_EXISTS ? "running" : "first");

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PeerProc;
    wc.cbWndExtra = 4;
    wc.lpszClassName = cls.c_str();
    RegisterClassExW(&wc);
    HWND hwnd =
        CreateWindowExW(0, cls.c_str(), L"", 0, 0, 0, 1, 1, GetDesktopWindow(), nullptr, nullptr, nullptr);
    ShowWindow(hwnd, SW_HIDE);
    printf("%s %d\n", hwnd ? "ready" : "no-window", static_cast<int>(getpid()));
    fflush(stdout);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    DestroyWindow(hwnd);
    CloseHandle(m);
    printf("bye\n");
    return 0;
}
