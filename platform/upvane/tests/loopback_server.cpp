// The tests' loopback web server over cpp-httplib.
#include "loopback_server.h"

#include <httplib.h>

#include <chrono>

namespace nrtest {

// Answers GET requests on a local port from a map of path to body, on a thread of its own, with
// 404 for an unknown path and 429 past the request limit. A test can stall one path: Hold, send
// the request, WaitForHeldRequest, then ReleaseHeld. The handler and these calls share the map and
// the hold flags under m_lock.
CLoopbackServer::CLoopbackServer(int requestLimit)
    : m_server(std::make_unique<httplib::Server>()), m_limit(requestLimit)
{
    m_server->set_read_timeout(5, 0);
    m_server->set_write_timeout(5, 0);
    m_server->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        if (++m_requests > m_limit) {
            response.status = 429;
            return;
        }
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_heldPath.empty() && request.path == m_heldPath) {
            m_heldArrived = true;
            m_changed.notify_all();
            // Waiting gives up m_lock, so Serve can still run; the body is looked up after waking
            // and may have been set meanwhile.
            m_changed.wait(guard, [this] { return m_released; });
        }
        auto it = m_bodies.find(request.path);
        if (it == m_bodies.end()) {
            response.status = 404;
            return;
        }
        response.set_content(it->second, "application/octet-stream");
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port > 0) {
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // stop() is ignored until the accept loop runs; a server stopped before that would
        // never end. Wait for it, a bounded number of times.
        for (int i = 0; i < 10000 && !m_server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

CLoopbackServer::~CLoopbackServer()
{
    // Must come before stop and join: a handler still waiting for m_released would keep the server
    // thread from ending.
    ReleaseHeld();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void CLoopbackServer::Serve(const std::string& path, const std::string& body)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bodies[path] = body;
}

std::string CLoopbackServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

} // namespace nrtest

namespace nrtest {

void CLoopbackServer::Hold(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_heldPath = path;
}

void CLoopbackServer::WaitForHeldRequest()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_heldArrived; });
}

void CLoopbackServer::ReleaseHeld()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Nothing here clears it again, so later requests for the held path pass without waiting.
    m_released = true;
    m_changed.notify_all();
}

} // namespace nrtest
