// libcurl driven through its multi interface, so the exit control is asked between waits of at
// most 100 ms instead of at libcurl's once-a-second progress calls.
#include "http_call.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

namespace nubivex {

namespace {

constexpr auto kExitPoll = std::chrono::milliseconds(100);

struct Sink {
    std::string* body;
    bool tooLarge = false;
};

size_t OnData(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    size_t bytes = size * count;
    if (sink->body->size() + bytes > kReplyLimit) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, bytes);
    return bytes;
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
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_URL_MALFORMAT:
        return E_FAIL;
    default:
        // Name lookup, connection, TLS, time-outs, broken transfers.
        return NBX_E_NETWORK;
    }
}

} // namespace

HRESULT HttpCall(const HttpRequest& request, IVtrNubivexSyncExitCtrl* exit, HttpReply* reply)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    reply->status = 0;
    reply->body.clear();
    bool loopback = IsLoopbackUrl(request.url);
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
    Sink sink{&reply->body};
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers)
        headers = curl_slist_append(headers, header.c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A loopback service is never reached through a proxy; others use the environment's.
    if (loopback)
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kReplyLimit));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (!request.form.empty()) {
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
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(kExitPoll.count()), nullptr);
        auto now = std::chrono::steady_clock::now();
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
        CURLcode code = CURLE_GOT_NOTHING;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE)
                code = message->data.result;
        hr = sink.tooLarge ? E_FAIL : MapCurl(code);
        if (hr == S_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply->status);
    }
    curl_multi_remove_handle(multi, curl);
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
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
