// A web server on 127.0.0.1 that serves fixed bodies at fixed paths, counts the requests it
// answers and refuses more than its limit. Stopped and joined on destruction.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace nrtest {

class CHttpServerThread;

// A port on 127.0.0.1 that nothing listens on (bound for a moment and let go): a connection to
// it is refused at once. 0, with the reason on standard error, when no port could be had.
int ClosedLoopbackPort();

class CLoopbackServer {
public:
    explicit CLoopbackServer(int requestLimit = 20);
    ~CLoopbackServer();
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    // Serves `body` at `path` (200); other paths answer 404.
    void Serve(const std::string& path, const std::string& body);
    // "http://127.0.0.1:<port><path>"
    std::string Url(const std::string& path) const;
    // Requests of `path` wait until ReleaseHeld (or the server's end) before they are answered.
    void Hold(const std::string& path);
    // Blocks until a request of a held path has arrived.
    void WaitForHeldRequest();
    void ReleaseHeld();
    int Requests() const { return m_requests.load(); }
    int Port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<CHttpServerThread> m_thread;
    int m_port = 0;
    const int m_limit;
    std::atomic<int> m_requests{0};
    std::mutex m_lock;
    std::map<std::string, std::string> m_bodies; // guarded by m_lock
    std::condition_variable m_changed;
    std::string m_heldPath;     // guarded by m_lock
    bool m_heldArrived = false; // guarded by m_lock
    bool m_released = false;    // guarded by m_lock
};

} // namespace nrtest
