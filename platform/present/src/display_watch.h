// Wakes the UI thread's loop when the display connection has input, so that a quiet loop can
// sleep long instead of looking at the display many times a second.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

#include "win/types.h"

class CDisplayWatch {
public:
    // Watches `fd` (the display connection, not owned) for the loop of thread `uiThread`.
    CDisplayWatch(int fd, DWORD uiThread);
    ~CDisplayWatch();
    CDisplayWatch(const CDisplayWatch&) = delete;
    CDisplayWatch& operator=(const CDisplayWatch&) = delete;
    // False when the watcher could not start (the loop must keep looking by itself).
    bool Running() const { return m_running; }
    // UI thread, after reading the display's input: the next input wakes the loop again. Until
    // then a readable connection wakes it once, not over and over.
    void Drained();

private:
    void Run();
    int m_fd;
    DWORD m_uiThread;
    int m_stop[2] = {-1, -1};
    bool m_running = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    unsigned long long m_drains = 0; // guarded by m_lock
    bool m_stopping = false;         // guarded by m_lock
    std::thread m_thread;
};
