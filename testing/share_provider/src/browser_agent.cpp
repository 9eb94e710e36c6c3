// The tests' stand-in for the user's browser.
#include "testing/browser_agent.h"

#include <curl/curl.h>

#include <mutex>

namespace nrtest {

namespace {

// Sends one request with libcurl and gathers the answer into an AgentReply. While
// curl_easy_perform runs, libcurl hands body bytes to OnBody and header lines to OnHeader, and
// both write through the user pointer set beside them in AgentFetch. The status is read only after
// a completed transfer; a failed one can still leave part of a body or header in the reply, with
// reached false.
size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* reply = static_cast<AgentReply*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    // The names passed are lower case and hold the colon and space, so "Location: /a" and
    // "location: /a" both give "/a".
    auto take = [&](const char* name, std::string* out) {
        std::string lower = line.substr(0, std::string(name).size());
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (lower == name)
            *out = line.substr(std::string(name).size());
    };
    take("location: ", &reply->location);
    take("cache-control: ", &reply->cacheControl);
    return size * count;
}

} // namespace

AgentReply AgentFetch(const std::string& url, const std::vector<std::string>& headers,
                      const std::string& method)
{
    // Global initialisation has to come before the first handle and happen once, also when several
    // threads fetch.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    AgentReply reply;
    CURL* curl = curl_easy_init();
    if (!curl)
        return reply;
    curl_slist* list = nullptr;
    for (const std::string& header : headers)
        list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "a=b");
    }
    reply.reached = curl_easy_perform(curl) == CURLE_OK;
    if (reply.reached)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // libcurl does not copy the header list, so it may be freed only after the transfer.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

} // namespace nrtest
