// The tests' loopback web server over cpp-httplib.
#include "testing/loopback_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/http_server_thread.h"

namespace nrtest {

// Lets the kernel pick a free port, notes it and closes the socket without listening, so a
// connection there is refused. Returns 0 on failure.
int ClosedLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fprintf(stderr, "no socket for a closed loopback port: %s\n", strerror(errno));
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // The port in address is still 0 here, which asks bind for a free one; getsockname then reads
    // back the choice.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (port == 0)
        fprintf(stderr, "no loopback port could be bound: %s\n", strerror(errno));
    close(fd);
    return port;
}

CLoopbackServer::CLoopbackServer(int requestLimit)
    : m_server(std::make_unique<httplib::Server>()), m_limit(requestLimit)
{
    m_server->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        // Every GET counts, also one answered 404 or held. With a limit of 2 the third gets 429.
        if (++m_requests > m_limit) {
            response.status = 429;
            return;
        }
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_heldPath.empty() && request.path == m_heldPath) {
            m_heldArrived = true;
            m_changed.notify_all();
            // The wait gives up the lock, so Serve and other requests go on meanwhile. m_released
            // stays set, so later requests for this path pass straight through.
            m_changed.wait(guard, [this] { return m_released; });
        }
        // Looked up after the wait, so a body served during the hold is the one sent.
        auto it = m_bodies.find(request.path);
        if (it == m_bodies.end()) {
            response.status = 404;
            return;
        }
        response.set_content(it->second, "application/octet-stream");
    });
    // Started last, because requests can arrive as soon as the thread listens.
    m_thread = std::make_unique<CHttpServerThread>(*m_server);
    m_port = m_thread->Port();
}

CLoopbackServer::~CLoopbackServer()
{
    // Must come before the thread is stopped: its join would wait forever for a handler still
    // held.
    ReleaseHeld();
    m_thread.reset();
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

// Call this before the request is made; one already past the path check is not held.
void CLoopbackServer::Hold(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_heldPath = path;
}

// Has no time limit, but returns at once if the held request has already arrived.
void CLoopbackServer::WaitForHeldRequest()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_heldArrived; });
}

void CLoopbackServer::ReleaseHeld()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_released = true;
    m_changed.notify_all();
}

} // namespace nrtest
