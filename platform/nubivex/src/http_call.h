// One request to a service through libcurl: TLS verified, no redirects followed, libcurl's
// environment proxies, bounded in time and size, ended early when the exit control says stop.
#pragma once

#include <string>
#include <vector>

#include "nubivex/nubivex.h"

namespace nubivex {

struct HttpRequest {
    std::string url;
    std::string form; // POST body (application/x-www-form-urlencoded) when not empty
    std::vector<std::string> headers;
};

struct HttpReply {
    long status = 0;
    std::string body;
};

// Answers of a service are at most this large.
constexpr size_t kReplyLimit = 64 * 1024;

// S_OK when the service answered (any status); NBX_E_NETWORK for no connection, name lookup,
// TLS, time-out; E_ABORT when `exit` said stop; E_FAIL for an oversized answer.
HRESULT HttpCall(const HttpRequest& request, IVtrNubivexSyncExitCtrl* exit, HttpReply* reply);

// The result of a service's answer: S_OK for 2xx, NBX_E_AUTH for 401/403 or a refused grant,
// else E_FAIL.
HRESULT ReplyResult(const HttpReply& reply);

} // namespace nubivex
