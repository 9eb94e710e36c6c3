// The tests' web-server thread over cpp-httplib.
#include "testing/http_server_thread.h"

#include <httplib.h>

#include <chrono>

namespace nrtest {

CHttpServerThread::CHttpServerThread(httplib::Server& server) : m_server(server)
{
    m_server.set_read_timeout(5, 0);
    m_server.set_write_timeout(5, 0);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        m_port = 0;
        return;
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() is ignored until the accept loop runs; a server stopped before that would never
    // end. Wait for it, a bounded number of times.
    for (int i = 0; i < 10000 && !m_server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CHttpServerThread::~CHttpServerThread()
{
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace nrtest
