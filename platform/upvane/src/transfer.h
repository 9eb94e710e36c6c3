// Reading a feed and downloading a package: http(s) addresses through libcurl, local files
// (a path or a file:// address) directly. Bounded in time and size; an abort check is asked
// while bytes flow, so a closing client never waits for a slow server.
#pragma once

#include <functional>
#include <string>

namespace upvane {

// Answers true to abandon the transfer.
using AbortCheck = std::function<bool()>;

// How a transfer ended: whole, without reaching the resource at all (no connection, no such
// host, nothing in time, no such local file), or otherwise failed (an error status, too large,
// not a file, an address of another kind, abandoned).
enum class TransferResult { Done, Unreachable, Failed };

// The whole resource into `body`, at most `limit` bytes, within `timeoutSeconds` (0: no bound
// beyond the stalled-transfer one).
TransferResult FetchToMemory(const std::string& address, size_t limit, long timeoutSeconds,
                             const AbortCheck& abort, std::string* body, std::string* error);
// The resource into a new file (created 0600, never over an existing file or through a link);
// the partial file is removed on failure.
bool DownloadToFile(const std::string& address, const std::string& path, const AbortCheck& abort,
                    std::string* error);

} // namespace upvane
