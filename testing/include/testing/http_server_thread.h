// Runs a cpp-httplib server on 127.0.0.1 at an ephemeral port on a thread of its own, and stops
// and joins it on destruction. Shared by the tests' web servers.
#pragma once

#include <thread>

namespace httplib {
class Server;
}

namespace nrtest {

class CHttpServerThread {
public:
    // Binds `server` (its routes already set) and starts it; Port() is 0 when binding failed.
    explicit CHttpServerThread(httplib::Server& server);
    // Stops the server and waits for its thread. Handlers that may block must have been
    // released by then.
    ~CHttpServerThread();
    CHttpServerThread(const CHttpServerThread&) = delete;
    CHttpServerThread& operator=(const CHttpServerThread&) = delete;

    int Port() const { return m_port; }

private:
    httplib::Server& m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace nrtest
