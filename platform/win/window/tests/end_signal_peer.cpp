// The program side of the ending-signal tests: a window whose thread watches SIGTERM, SIGHUP and
// SIGINT, closes when told (a marker file written, as a program saves its settings) and then
// ends by the signal it was sent. A close can be made to take longer than the grace time.
// Usage: end_signal_peer <marker file> <close ms> <grace ms>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <thread>

#include "win/end_signals.h"
#include "win/window.h"

namespace {

constexpr UINT kEndSession = WM_APP + 1;
const char* g_marker = nullptr;
int g_closeMs = 0;

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != kEndSession)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    printf("closing %d\n", static_cast<int>(wParam));
    fflush(stdout);
    // A close that blocks the UI thread, as one stuck in a dialog or a slow disk would.
    // A signal's handler interrupts a sleep: the time is waited out whole.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_closeMs);
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
    if (FILE* f = fopen(g_marker, "w")) {
        fputs("saved\n", f);
        fclose(f);
    }
    PostQuitMessage(0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    g_marker = argv[1];
    g_closeMs = atoi(argv[2]);
    // Started as a program from a desktop or a terminal is: a test runner may ignore SIGINT.
    for (int s : {SIGTERM, SIGHUP, SIGINT})
        signal(s, SIG_DFL);

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = L"EndSignalPeer";
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, L"EndSignalPeer", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    bool watching = hwnd && NrCatchEndSignals(hwnd, kEndSession, static_cast<DWORD>(atoi(argv[3])));
    // ThreadSanitizer (of g++ 12) may hold a signal that reaches a thread blocked in a condition
    // wait until long after: the signals go to the threads that wait in poll (the watch's own,
    // the window model's), which it hands them at once. Without it any thread takes them.
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    printf("%s\n", watching ? "ready" : "no-watch");
    fflush(stdout);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    DestroyWindow(hwnd);
    int caught = NrStopCatchingEndSignals();
    printf("closed\n");
    fflush(stdout);
    if (caught)
        NrEndBySignal(caught);
    return 0;
}
