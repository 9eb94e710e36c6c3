// The sign-in receiver's socket work. Connections are read side by side, each bounded in size
// (8 KB) and time (5 s), so an idle or slow local client delays nobody: the browser's way back
// is answered as soon as it arrives.
#include "loopback_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <map>
#include <system_error>
#include <vector>

#include "url_codec.h"
#include "win/text_convert.h"

namespace nubivex {

namespace {

// Waits on a thread of its own for the browser to come back from the sign-in page to a port on
// 127.0.0.1. Open binds the socket and starts Run; Wait polls the listener, the wake-up event and
// the open connections; Read gathers a request's head and Check decides on it. The first request
// that passes is stored, answered and handed to the callback, and the thread ends. Close or the
// end of the lifetime stops it without one. m_lock guards the closed flag, the callback and the
// stored address, which both sides use; m_closeLock guards the join.
constexpr int kConnectionMs = 5000;
// Connections read at once; a newer one takes the place of the oldest.
constexpr size_t kConnections = 16;

const char kPage[] = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
                     "<body><p>You can close this page and go back to NocterraNR.</p></body></html>";

void Answer(int connection, int status, const char* reason, const std::string& body)
{
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                        "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                        "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t done = 0;
    while (done < reply.size()) {
        // MSG_NOSIGNAL turns a client that has gone into an error instead of a SIGPIPE. The socket
        // does not block, so a full send buffer also ends the answer rather than holding up the
        // thread.
        ssize_t n = send(connection, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

std::shared_ptr<CLoopbackReceiver> CLoopbackReceiver::Open(const std::string& path, const std::string& state,
                                                           std::chrono::milliseconds lifetime)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return nullptr;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below reads back which it was, for
    // RedirectUri and the Host check.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int wake = -1;
    // The event is made last, so whichever step fails, the listener is the only thing to close.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
        close(listener);
        return nullptr;
    }
    std::shared_ptr<CLoopbackReceiver> receiver(
        new CLoopbackReceiver(listener, wake, ntohs(address.sin_port), path, state, lifetime));
    // Held until m_threadId is written. The new thread stops at its first m_lock in Wait, and
    // Close reads the id under the same lock.
    std::lock_guard<std::mutex> guard(receiver->m_lock);
    try {
        receiver->m_thread = std::thread(&CLoopbackReceiver::Run, receiver.get(), receiver);
    } catch (const std::system_error&) {
        // Run normally closes the listener, and here it never started. The destructor takes care
        // of the event.
        close(listener);
        return nullptr;
    }
    receiver->m_threadId = receiver->m_thread.get_id();
    return receiver;
}

CLoopbackReceiver::CLoopbackReceiver(int listener, int wake, int port, std::string path, std::string state,
                                     std::chrono::milliseconds lifetime)
    : m_listener(listener), m_wake(wake), m_port(port), m_path(std::move(path)), m_state(std::move(state)),
      m_deadline(std::chrono::steady_clock::now() + lifetime)
{
}

CLoopbackReceiver::~CLoopbackReceiver()
{
    // Destroying a std::thread that is still joinable ends the program, and a thread cannot join
    // itself.
    if (m_thread.joinable())
        m_thread.detach();
    if (m_callback)
        m_callback->Release();
    close(m_wake);
}

std::string CLoopbackReceiver::RedirectUri() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + m_path;
}

void CLoopbackReceiver::SetCallback(IVtrNubivexPageCB* callback)
{
    // The new reference is taken before the old one is dropped, so setting the same callback again
    // cannot free it in between.
    if (callback)
        callback->AddRef();
    IVtrNubivexPageCB* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = m_callback;
        m_callback = callback;
    }
    // Released outside the lock: this may run the program's code, and m_lock cannot be taken twice
    // by one thread.
    if (old)
        old->Release();
}

std::string CLoopbackReceiver::Captured() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_captured;
}

// May be called repeatedly and from several threads. Once it returns on a thread other than the
// receiver's own, no notice is running and none will follow.
void CLoopbackReceiver::Close()
{
    std::thread::id worker;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
        worker = m_threadId;
    }
    // Written after the flag is set, so the woken thread finds m_closed true. Nothing reads the
    // event, so it stays signalled and a poll that starts later returns at once too.
    uint64_t one = 1;
    ssize_t written = write(m_wake, &one, sizeof one);
    (void)written;
    if (std::this_thread::get_id() == worker)
        return; // inside the notice: the thread ends once it returns
    // A second caller waits here for the first one's join, then finds nothing left to join.
    std::lock_guard<std::mutex> closing(m_closeLock);
    if (m_thread.joinable())
        m_thread.join();
}

// `self` keeps the receiver alive while its thread runs, even if everyone else has let go of it.
void CLoopbackReceiver::Run(std::shared_ptr<CLoopbackReceiver> self)
{
    try {
        Wait();
    } catch (...) {
        // Out of memory on this thread: the sign-in simply receives nothing.
    }
    // Nobody else reaches the listener: stop taking connections at once.
    close(m_listener);
    // The thread object of a receiver destroyed on this very thread is detached there.
    self.reset();
}

void CLoopbackReceiver::Wait()
{
    // Kept in order of arrival: new connections go to the back and erasing keeps the order, so
    // index 0 is the oldest.
    std::vector<Connection> open;
    open.reserve(kConnections);
    auto drop = [&open](size_t at) {
        close(open[at].socket);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
    };
    bool captured = false;
    while (!captured) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_closed)
                break;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= m_deadline)
            break;
        // Connections past their time go; the wait ends at the next deadline.
        for (size_t i = open.size(); i-- > 0;)
            if (open[i].until <= now)
                drop(i);
        auto wake = m_deadline;
        for (const Connection& connection : open)
            wake = std::min(wake, connection.until);
        // The cast cuts off fractions: with 0.4 ms left it gives 0, and poll would spin until the
        // deadline. The added 1 makes that a wait of 1 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}, {m_wake, POLLIN, 0}};
        for (const Connection& connection : open)
            fds.push_back({connection.socket, POLLIN, 0});
        // The cap keeps a long lifetime within an int; waking early just goes round the loop
        // again.
        int ready = poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 60000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0 || (fds[1].revents & POLLIN))
            continue;
        // What arrived first, before new connections are taken.
        for (size_t i = open.size(); i-- > 0 && !captured;) {
            // Walking backwards keeps fds[2 + i] matched to open[i] after a drop: with three open,
            // dropping 2 leaves 0 and 1 on fds[2] and fds[3]. Hang-ups and errors go to Read as
            // well, where recv reports them.
            if (!(fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Progress progress = Read(&open[i]);
            captured = progress == Progress::kCaptured;
            if (progress != Progress::kMore)
                drop(i);
        }
        if (captured || !(fds[0].revents & POLLIN))
            continue;
        // Takes all that are queued; the listener does not block, so accept4 fails once none is
        // left. With 16 open, the next one pushes out the oldest.
        for (;;) {
            int socket = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (socket < 0)
                break;
            if (open.size() == kConnections)
                drop(0);
            open.push_back(
                {socket, {}, std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectionMs)});
        }
    }
    for (const Connection& connection : open)
        close(connection.socket);
}

CLoopbackReceiver::Progress CLoopbackReceiver::Read(Connection* connection)
{
    char buffer[2048];
    for (;;) {
        ssize_t n = recv(connection->socket, buffer, sizeof buffer, 0);
        // Nothing more for now: the head so far stays with the connection, and Wait calls again
        // when poll reports more.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Progress::kMore;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Progress::kEnded;
        connection->head.append(buffer, static_cast<size_t>(n));
        // Searches the whole head, because the blank line may be split between two reads.
        size_t end = connection->head.find("\r\n\r\n");
        if (end != std::string::npos) {
            // Cuts off whatever follows the head but keeps the last field's line end, which Check
            // relies on. For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" `end` is 23 and 25 of the 27
            // characters stay.
            connection->head.resize(end + 2);
            break;
        }
        if (connection->head.size() > kRequestLimit)
            break;
    }
    const int socket = connection->socket;
    // Tested again after the loop, since the read that completes a head can also take it past the
    // limit.
    if (connection->head.size() > kRequestLimit) {
        Answer(socket, 431, "Request Header Fields Too Large", "");
        return Progress::kEnded;
    }
    std::string target;
    if (!Check(connection->head, &target)) {
        Answer(socket, 400, "Bad Request", "");
        return Progress::kEnded;
    }
    std::string address = "http://127.0.0.1:" + std::to_string(m_port) + target;
    {
        // The closed flag and the stored address share one lock, so nothing is captured once Close
        // has set the flag. Storing comes before the notice, so Captured already has the address
        // when OnPage runs.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed)
            return Progress::kEnded;
        m_captured = address;
    }
    // Sent before the notice, so a slow OnPage does not hold back the browser's page.
    Answer(socket, 200, "OK", kPage);
    Deliver(address);
    return Progress::kCaptured;
}

// Judges a head as Read leaves it, with every line ended by "\r\n". `target` may be filled even
// when the answer is false, so it counts only on true.
bool CLoopbackReceiver::Check(const std::string& head, std::string* target) const
{
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    if (line.rfind("GET ", 0) != 0)
        return false;
    // In "GET /a?state=x HTTP/1.1" the space is at 14, so the target is the 10 characters from 4
    // on.
    size_t space = line.find(' ', 4);
    if (space == std::string::npos || line.substr(space + 1).rfind("HTTP/1.", 0) != 0)
        return false;
    *target = line.substr(4, space - 4);
    size_t question = target->find('?');
    if (question == std::string::npos || target->substr(0, question) != m_path)
        return false;
    if (target->find('#') != std::string::npos)
        return false;
    std::map<std::string, std::string> query;
    if (!ParseQuery(std::string_view(*target).substr(question + 1), &query))
        return false;
    auto state = query.find("state");
    // A request without this sign-in's state gets a 400, and the receiver goes on waiting.
    if (state == query.end() || state->second != m_state)
        return false;
    // Exactly one Host, naming this receiver; no body.
    int hosts = 0;
    bool hostRight = false;
    size_t at = lineEnd + 2;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        std::string field = head.substr(at, end - at);
        at = end + 2;
        size_t colon = field.find(':');
        if (colon == std::string::npos)
            return false;
        std::string name = Lower(field.substr(0, colon));
        std::string value = field.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase(0, 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        if (name == "host") {
            ++hosts;
            hostRight = value == "127.0.0.1:" + std::to_string(m_port);
        } else if ((name == "content-length" && value != "0") || name == "transfer-encoding") {
            return false;
        }
    }
    return hosts == 1 && hostRight;
}

void CLoopbackReceiver::Deliver(const std::string& address)
{
    IVtrNubivexPageCB* callback = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed || !m_callback)
            return;
        callback = m_callback;
        // This reference, taken under the lock, keeps the callback alive if SetCallback replaces
        // it meanwhile. The call itself is made without the lock, so OnPage may use Captured,
        // SetCallback or Close.
        callback->AddRef();
    }
    std::wstring wide = NrUtf8ToWide(address);
    callback->OnPage(wide.c_str());
    callback->Release();
}

} // namespace nubivex
