// Reading a feed and downloading a package: http(s) addresses through libcurl, local files
// (a path or a file:// address) directly. Bounded in time and size; an abort check is asked
// while bytes flow, so a closing client never waits for a slow server.
#pragma once

#include <functional>
#include <string>

namespace upvane {

// Answers true to abandon the transfer.
using AbortCheck = std::function<bool()>;

// The whole resource into `body`, at most `limit` bytes.
bool FetchToMemory(const std::string& address, size_t limit, const AbortCheck& abort, std::string* body,
                   std::string* error);
// The resource into a new file (created 0600, never over an existing file or through a link);
// the partial file is removed on failure.
bool DownloadToFile(const std::string& address, const std::string& path, const AbortCheck& abort,
                    std::string* error);

} // namespace upvane
