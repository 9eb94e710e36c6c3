// Plays the user's browser in the web-sharing tests: one request through libcurl, redirects
// not followed, so a test sees each hop and can bend it (another Host, a POST, a padded
// request).
#pragma once

#include <string>
#include <vector>

namespace nrtest {

struct AgentReply {
    bool reached = false; // false when no answer came (refused connection, time-out)
    long status = 0;
    std::string location;
    std::string body;
    std::string cacheControl;
};

// `headers` are added as they are ("Host: ..." replaces the Host); `method` "GET" or "POST".
AgentReply AgentFetch(const std::string& url, const std::vector<std::string>& headers = {},
                      const std::string& method = "GET");

} // namespace nrtest
