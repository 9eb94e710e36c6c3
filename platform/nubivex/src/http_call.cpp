// libcurl driven through its multi interface, so the exit control is asked between waits of at
// most 100 ms instead of at libcurl's once-a-second progress calls.
#include "http_call.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

namespace nubivex {

namespace {

// Runs one request to its end on the calling thread and turns the outcome into the library's
// result codes. HttpCall hangs the callbacks on an easy handle and drives it through a multi
// handle in a loop: the reply gathers through a Sink, and a file to upload is read through a
// FileSource. Both live on HttpCall's stack, so the handles are freed before it returns. HttpCall
// reports whether an answer came at all; ReplyResult then judges its status and body.
constexpr auto kExitPoll = std::chrono::milliseconds(100);

struct Sink {
    std::string* body;
    size_t limit;
    bool failed = false; // past the limit, or no memory for it
};

size_t OnData(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    size_t bytes = size * count;
    // Counts what really arrives, so a reply that announces no length is bounded too. With a limit
    // of 65536 and 65000 bytes held, a piece of 536 is taken and one of 537 fails. Returning 0 for
    // a piece that has bytes makes libcurl end the transfer.
    if (sink->body->size() + bytes > sink->limit) {
        sink->failed = true;
        return 0;
    }
    // No exception may cross libcurl's frames.
    try {
        sink->body->append(data, bytes);
    } catch (...) {
        sink->failed = true;
        return 0;
    }
    return bytes;
}

// `done` follows the read position and drops back on a rewind; `reported` is the highest count
// told so far.
struct FileSource {
    const HttpRequest* request;
    uint64_t done = 0;
    uint64_t reported = 0;
};

size_t ReadFile(char* buffer, size_t size, size_t count, void* user)
{
    auto* source = static_cast<FileSource*>(user);
    if (source->request->cancel && source->request->cancel->load())
        return CURL_READFUNC_ABORT;
    size_t got = fread(buffer, 1, size * count, source->request->file);
    if (got == 0 && ferror(source->request->file))
        return CURL_READFUNC_ABORT;
    source->done += got;
    // A rewind for a resend reads bytes again: the count the program sees never goes back.
    if (source->done > source->reported && source->request->onFileBytes) {
        // After 3000 bytes were reported and a rewind to 0, nothing is told until `done` passes
        // 3000 again. The minimum keeps the count within the total if more bytes are read than the
        // size given.
        source->reported = std::min(source->done, source->request->fileSize);
        source->request->onFileBytes(source->reported, source->request->fileSize);
    }
    return got;
}

// Lets libcurl rewind the part when it must send the body again. The offset is applied to the file
// as it stands, so the part has to begin at the file's start.
int SeekFile(void* user, curl_off_t offset, int origin)
{
    auto* source = static_cast<FileSource*>(user);
    if (fseeko(source->request->file, static_cast<off_t>(offset), origin) != 0)
        return CURL_SEEKFUNC_CANTSEEK;
    source->done = static_cast<uint64_t>(ftello(source->request->file));
    return CURL_SEEKFUNC_OK;
}

int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* request = static_cast<const HttpRequest*>(user);
    // A nonzero answer ends the transfer as CURLE_ABORTED_BY_CALLBACK, which becomes E_ABORT. The
    // exit control is not asked here but in HttpCall's loop.
    return request->cancel && request->cancel->load() ? 1 : 0;
}

bool IsLoopbackUrl(const std::string& url)
{
    return url.rfind("http://127.0.0.1:", 0) == 0 || url.rfind("http://127.0.0.1/", 0) == 0 ||
           url.rfind("http://[::1]:", 0) == 0 || url.rfind("http://[::1]/", 0) == 0;
}

HRESULT MapCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return S_OK;
    // A refusal by OnData arrives as a write error and an announced length over the limit as
    // CURLE_FILESIZE_EXCEEDED; both have to give the same result.
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_URL_MALFORMAT:
    case CURLE_READ_ERROR:
        return E_FAIL;
    case CURLE_ABORTED_BY_CALLBACK:
        return E_ABORT;
    default:
        // Name lookup, connection, TLS, time-outs, broken transfers.
        return NBX_E_NETWORK;
    }
}

} // namespace

HRESULT HttpCall(const HttpRequest& request, IVtrNubivexSyncExitCtrl* exit, HttpReply* reply)
{
    static std::once_flag once;
    // Calls may start on several threads at once: the later ones wait here until libcurl's global
    // set-up is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    reply->status = 0;
    reply->body.clear();
    bool loopback = IsLoopbackUrl(request.url);
    // An empty address ends here as well, with the network code and before any connection.
    if (!loopback && request.url.rfind("https://", 0) != 0)
        return NBX_E_NETWORK;

    CURL* curl = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!curl || !multi) {
        if (curl)
            curl_easy_cleanup(curl);
        if (multi)
            curl_multi_cleanup(multi);
        return E_FAIL;
    }
    Sink sink{&reply->body, request.replyLimit};
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers)
        headers = curl_slist_append(headers, header.c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https");
    // A redirect comes back as its own 3xx status, which ReplyResult turns into E_FAIL.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A loopback service is never reached through a proxy; others use the environment's.
    if (loopback)
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // Less than one byte a second for 30 seconds counts as a time-out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    // An upload's length depends on the file and the line; the stall limit still ends a dead one.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.file ? 0L : 60L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.replyLimit));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // libcurl leaves progress calls off by default; without this OnTransferInfo would not run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
    FileSource source{&request};
    curl_mime* mime = nullptr;
    if (request.file) {
        mime = curl_mime_init(curl);
        for (const auto& [name, value] : request.fields) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, name.c_str());
            // The size is passed along, so a value may hold zero bytes.
            curl_mime_data(part, value.data(), value.size());
        }
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, "file");
        curl_mime_filename(part, request.fileName.c_str());
        curl_mime_type(part, "application/octet-stream");
        curl_mime_data_cb(part, static_cast<curl_off_t>(request.fileSize), ReadFile, SeekFile, nullptr,
                          &source);
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    } else if (!request.form.empty()) {
        // Reached only without a file: a file takes precedence over `form`, and with neither the
        // request stays a GET. libcurl does not copy the form text, so `request` has to stay
        // unchanged during the call.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.form.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.form.c_str());
    }
    curl_multi_add_handle(multi, curl);

    HRESULT hr = S_OK;
    bool aborted = false;
    auto lastPoll = std::chrono::steady_clock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            hr = E_FAIL;
            break;
        }
        if (!running)
            break;
        // Returns early when a socket has something to do, so 100 ms is the longest wait, not the
        // pace of the transfer.
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(kExitPoll.count()), nullptr);
        if (request.cancel && request.cancel->load()) {
            aborted = true;
            break;
        }
        auto now = std::chrono::steady_clock::now();
        // Busy sockets can end the wait far sooner, so the clock decides when the program is asked
        // again. A 0 is acted on at once because the control clears itself: a second question
        // could get a different answer.
        if (exit && now - lastPoll >= kExitPoll) {
            lastPoll = now;
            if (!exit->ShouldContinue()) {
                aborted = true;
                break;
            }
        }
    }
    if (aborted) {
        hr = E_ABORT;
    } else if (hr == S_OK) {
        int left = 0;
        // Stands if no completion message is found, and maps to NBX_E_NETWORK.
        CURLcode code = CURLE_GOT_NOTHING;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE)
                code = message->data.result;
        // A transfer that ended before the cancel took hold reports what the service answered:
        // its photo is published.
        hr = sink.failed ? E_FAIL : MapCurl(code);
        if (hr == S_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply->status);
    }
    // The easy handle leaves the multi handle before either is freed; the header list and the form
    // parts go last because the easy handle still refers to them.
    curl_multi_remove_handle(multi, curl);
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    if (mime)
        curl_mime_free(mime);
    // A failed call leaves no partial reply behind.
    if (hr != S_OK)
        reply->body.clear();
    return hr;
}

HRESULT ReplyResult(const HttpReply& reply)
{
    if (reply.status >= 200 && reply.status < 300)
        return S_OK;
    if (reply.status == 401 || reply.status == 403)
        return NBX_E_AUTH;
    if (reply.status == 400) {
        // With exceptions turned off, a body that is not JSON gives a value that is no object and
        // falls through to E_FAIL. {"error":"invalid_grant"} gives NBX_E_AUTH,
        // {"error":"invalid_request"} gives E_FAIL.
        auto json = nlohmann::json::parse(reply.body, nullptr, false);
        if (json.is_object() && json.contains("error") && json["error"].is_string()) {
            const std::string error = json["error"].get<std::string>();
            if (error == "invalid_grant" || error == "invalid_client" || error == "access_denied")
                return NBX_E_AUTH;
        }
    }
    return E_FAIL;
}

} // namespace nubivex
