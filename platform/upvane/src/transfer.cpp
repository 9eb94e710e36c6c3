// libcurl and local-file transfers of the exchange library.
#include "transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "win/file_read.h"

namespace upvane {

namespace {

// Larger packages are refused rather than filling the disk.
constexpr curl_off_t kPackageLimit = 1024LL * 1024 * 1024;

// rfind with position 0 can match only at the start, which makes it a prefix test. It is
// case-sensitive.
bool IsHttp(const std::string& address)
{
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// A local path for a file:// address or an absolute path; empty for anything else.
std::string LocalPath(const std::string& address)
{
    if (address.rfind("file://", 0) == 0)
        return address.substr(7);
    if (!address.empty() && address[0] == '/')
        return address;
    return {};
}

// Where a transfer puts its bytes and what it may use. Curl and local reads both deliver through
// OnData, which writes to body when that is set and to fd otherwise, so one size rule covers both.
struct Sink {
    std::string* body = nullptr;
    int fd = -1;
    size_t limit = 0;
    // Read only by CurlTransfer; 0 sets no total time.
    long timeoutSeconds = 0;
    size_t written = 0;
    // Set by OnData when it refuses or cannot store a block, so that CurlTransfer can tell this
    // from a network error.
    bool failed = false;
};

// The codes of a transfer that never reached the resource: no connection could be made or
// nothing came back.
bool IsUnreachable(CURLcode code)
{
    // The connect, total and low-speed limits all end as CURLE_OPERATION_TIMEDOUT. An HTTP error
    // status falls to the default, since a server did answer.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
        return true;
    default:
        return false;
    }
}

// Has the shape of libcurl's write callback: any return other than the byte count makes curl stop
// the transfer. FileTransfer calls it directly and applies the same test.
size_t OnData(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    size_t bytes = size * count;
    // Checked before storing, so the target never holds more than the limit. With a limit of 10
    // and 8 written, a block of 2 passes and a block of 4 is refused whole.
    if (sink->written + bytes > sink->limit) {
        sink->failed = true;
        return 0;
    }
    if (sink->body) {
        sink->body->append(data, bytes);
    } else {
        // write may take only part of a block, so the rest is offered again from where it stopped.
        for (size_t done = 0; done < bytes;) {
            ssize_t n = write(sink->fd, data + done, bytes - done);
            if (n <= 0) {
                sink->failed = true;
                return 0;
            }
            done += static_cast<size_t>(n);
        }
    }
    sink->written += bytes;
    return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* abort = static_cast<const AbortCheck*>(user);
    // A non-zero answer makes curl give up with an error that IsUnreachable does not list, so an
    // abandoned transfer counts as Failed. An empty function is never called.
    return (*abort && (*abort)()) ? 1 : 0;
}

TransferResult CurlTransfer(const std::string& address, Sink* sink, const AbortCheck& abort,
                            std::string* error)
{
    static std::once_flag once;
    // Transfers may start on several threads; call_once makes the others wait until the global
    // set-up is finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        *error = "libcurl could not be set up";
        return TransferResult::Failed;
    }
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may lead from http to https but never to plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its timeouts, which would disturb a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A status of 400 or above becomes an error, so an error page is never taken for a feed or a
    // package.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // A stalled server is given up after 30 s below 1 byte/s.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    // DownloadToFile leaves this at 0: a large package may take as long as it needs while bytes
    // keep flowing.
    if (sink->timeoutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, sink->timeoutSeconds);
    // Refuses early when the server announces the size; OnData still counts the bytes for replies
    // that don't.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink->limit));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
    // Progress calls are off by default; without this the abort check would never be asked.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abort);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (code == CURLE_OK && !sink->failed)
        return TransferResult::Done;
    // Tested before curl's own code, which would only say that writing failed.
    if (sink->failed) {
        *error = "the resource is too large or could not be stored";
        return TransferResult::Failed;
    }
    *error = message[0] ? message : curl_easy_strerror(code);
    return IsUnreachable(code) ? TransferResult::Unreachable : TransferResult::Failed;
}

TransferResult FileTransfer(const std::string& path, Sink* sink, const AbortCheck& abort, std::string* error)
{
    NrFileRead outcome;
    int fd = NrOpenRegularFile(path, 0, &outcome);
    if (fd < 0) {
        *error = (outcome == NrFileRead::NotAFile ? "not a file: " : "cannot open ") + path;
        // A missing local file is the counterpart of a host that cannot be reached.
        return outcome == NrFileRead::Missing ? TransferResult::Unreachable : TransferResult::Failed;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        // Asked before each block of up to 64 KB, so a long copy can be abandoned between blocks.
        if (abort && abort()) {
            *error = "abandoned";
            ok = false;
            break;
        }
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            *error = "cannot read " + path;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (OnData(buffer, 1, static_cast<size_t>(n), sink) != static_cast<size_t>(n)) {
            *error = "the resource is too large or could not be stored";
            ok = false;
            break;
        }
    }
    close(fd);
    return ok ? TransferResult::Done : TransferResult::Failed;
}

TransferResult Transfer(const std::string& address, Sink* sink, const AbortCheck& abort, std::string* error)
{
    if (IsHttp(address))
        return CurlTransfer(address, sink, abort, error);
    std::string path = LocalPath(address);
    if (path.empty()) {
        *error = "not an http(s) address or local file: " + address;
        return TransferResult::Failed;
    }
    return FileTransfer(path, sink, abort, error);
}

} // namespace

// Bytes are appended to body, and a failed transfer can leave the part already received in it.
TransferResult FetchToMemory(const std::string& address, size_t limit, long timeoutSeconds,
                             const AbortCheck& abort, std::string* body, std::string* error)
{
    Sink sink;
    sink.body = body;
    sink.limit = limit;
    sink.timeoutSeconds = timeoutSeconds;
    return Transfer(address, &sink, abort, error);
}

bool DownloadToFile(const std::string& address, const std::string& path, const AbortCheck& abort,
                    std::string* error)
{
    Sink sink;
    // O_EXCL makes this fail when the name is already taken. The early return below then skips the
    // unlink, so a file made by someone else is never removed.
    sink.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (sink.fd < 0) {
        *error = "cannot create " + path;
        return false;
    }
    sink.limit = static_cast<size_t>(kPackageLimit);
    bool ok = Transfer(address, &sink, abort, error) == TransferResult::Done;
    // close runs whatever the result, and it can report a write error that came late. An earlier
    // error text is kept.
    if (close(sink.fd) != 0 && ok) {
        *error = "cannot write " + path;
        ok = false;
    }
    if (!ok)
        unlink(path.c_str());
    return ok;
}

} // namespace upvane
