// The sign-in receiver: a listening socket on 127.0.0.1 at an ephemeral port that takes the one
// address the user's browser is sent back to. Only a GET of the expected path, with the Host
// 127.0.0.1:<port> and the sign-in's exact `state`, in at most 8 KB, is captured; anything else
// is answered with an error and waited past. Up to 16 connections are read side by side, each
// for at most 5 s. After the capture, on Close and after its lifetime it stops listening.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "nubivex/nubivex.h"

namespace nubivex {

class CLoopbackReceiver : public std::enable_shared_from_this<CLoopbackReceiver> {
public:
    static constexpr size_t kRequestLimit = 8 * 1024;

    // Listens and starts the waiting thread; null when no socket could be had.
    static std::shared_ptr<CLoopbackReceiver> Open(const std::string& path, const std::string& state,
                                                   std::chrono::milliseconds lifetime);
    ~CLoopbackReceiver();
    CLoopbackReceiver(const CLoopbackReceiver&) = delete;
    CLoopbackReceiver& operator=(const CLoopbackReceiver&) = delete;

    // "http://127.0.0.1:<port><path>"
    std::string RedirectUri() const;
    // Told once, on the receiver's thread, the captured address. Holds a reference.
    void SetCallback(IVtrNubivexPageCB* callback);
    // The captured address; empty until then.
    std::string Captured() const;
    // Stops listening. No notice follows once it returned (called from inside the notice, the
    // thread ends on its own right after it).
    void Close();

private:
    CLoopbackReceiver(int listener, int wake, int port, std::string path, std::string state,
                      std::chrono::milliseconds lifetime);
    // One connection being read: what arrived of its request, and until when it may take.
    struct Connection {
        int socket;
        std::string head;
        std::chrono::steady_clock::time_point until;
    };
    enum class Progress { kMore, kEnded, kCaptured };

    void Run(std::shared_ptr<CLoopbackReceiver> self);
    // Takes connections, several at a time, until the capture, Close or the end of the lifetime.
    void Wait();
    // Reads what a connection has ready; once its request is whole, answers it.
    Progress Read(Connection* connection);
    bool Check(const std::string& head, std::string* target) const;
    void Deliver(const std::string& address);

    const int m_listener; // closed by the thread when it ends
    const int m_wake;     // eventfd: written by Close
    const int m_port;
    const std::string m_path;
    const std::string m_state;
    const std::chrono::steady_clock::time_point m_deadline;
    std::thread m_thread;
    std::thread::id m_threadId;
    mutable std::mutex m_lock;
    std::string m_captured;                  // guarded by m_lock
    IVtrNubivexPageCB* m_callback = nullptr; // guarded by m_lock
    bool m_closed = false;                   // guarded by m_lock
    std::mutex m_closeLock;                  // one Close joins
};

} // namespace nubivex
