// The display watcher: a thread blocked in poll() on the display connection.
#include "display_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "win/messages.h"

CDisplayWatch::CDisplayWatch(int fd, DWORD uiThread) : m_fd(fd), m_uiThread(uiThread)
{
    if (fd < 0 || pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
}

CDisplayWatch::~CDisplayWatch()
{
    if (m_running) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        char byte = 0;
        while (write(m_stop[1], &byte, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    for (int fd : m_stop)
        if (fd >= 0)
            close(fd);
}

void CDisplayWatch::Drained()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_drains;
    }
    m_changed.notify_all();
}

void CDisplayWatch::Run()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stopping)
                return;
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return; // the loop falls back to its own looks (short waits are kept without us)
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return;
        // Only a reading after this wake counts: one the UI thread did for another reason while
        // we polled (its first idle run, say) may have come before the input, and would let us
        // wake it twice for the same input.
        unsigned long long seen;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            seen = m_drains;
        }
        NrWakeLoop(m_uiThread);
        // The connection stays readable until the UI thread has read it: wait for that rather
        // than wake it again and again. A hang-up is read there too, and ends the program.
        std::unique_lock<std::mutex> lk(m_lock);
        m_changed.wait(lk, [&] { return m_stopping || m_drains != seen; });
        if (m_stopping)
            return;
        if (fds[0].revents & POLLHUP)
            return;
    }
}
