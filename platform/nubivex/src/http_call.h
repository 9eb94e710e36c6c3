// One request to a service through libcurl: TLS verified, no redirects followed, libcurl's
// environment proxies, bounded in time and size, ended early when the exit control says stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nubivex/nubivex.h"

namespace nubivex {

struct HttpRequest {
    std::string url;
    std::string form; // POST body (application/x-www-form-urlencoded) when not empty
    std::vector<std::string> headers;
    // Set: ends the call with E_ABORT at the next check (a progress call or a wait).
    const std::atomic<bool>* cancel = nullptr;
    // A multipart/form-data POST when `file` is set: the fields, then the file's part named
    // "file", read from `file` (owned by the caller) as it goes out. No whole-request time limit.
    std::vector<std::pair<std::string, std::string>> fields;
    FILE* file = nullptr;
    std::string fileName;
    uint64_t fileSize = 0;
    // Told the file's bytes read so far (never decreasing).
    std::function<void(uint64_t done, uint64_t total)> onFileBytes;
    // The largest answer taken; a larger one fails the call.
    size_t replyLimit = 64 * 1024;
};

struct HttpReply {
    long status = 0;
    std::string body;
};

// S_OK when the service answered (any status); NBX_E_NETWORK for no connection, name lookup,
// TLS, time-out; E_ABORT when `exit` said stop; E_FAIL for an answer past the request's limit
// or one there was no memory to hold.
HRESULT HttpCall(const HttpRequest& request, IVtrNubivexSyncExitCtrl* exit, HttpReply* reply);

// The result of a service's answer: S_OK for 2xx, NBX_E_AUTH for 401/403 or a refused grant,
// else E_FAIL.
HRESULT ReplyResult(const HttpReply& reply);

} // namespace nubivex
