// The kinds of entry a sync tool, a mistaken link or another program can leave where a file
// belongs: tests of every reader make them in its place and check what the reader did.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace nrtest {

// DanglingLink: a link to "nowhere" beside it, which is not there (a writer that follows it
// would create that file).
enum class COddFile { Fifo, Socket, LinkToDevice, Folder, DanglingLink };

inline constexpr COddFile kOddFiles[] = {COddFile::Fifo, COddFile::Socket, COddFile::LinkToDevice,
                                         COddFile::Folder, COddFile::DanglingLink};

const char* OddFileName(COddFile kind);
// Makes one at `path` (an empty folder for Folder); false when it cannot.
bool MakeOddFile(COddFile kind, const std::filesystem::path& path);
// The entry at `path` itself (a link is not followed) is of that kind; a dangling link still
// leads nowhere.
bool IsOddFile(COddFile kind, const std::filesystem::path& path);

// What LinkToDevice links to: an endless character device the test can own. As root it is a
// copy of /dev/zero made once in the process's private home (the same device, a node of its
// own), so a fault that writes, renames or changes modes through the link reaches only that
// copy and never the machine's /dev/zero; as another user it is /dev/zero itself, which that
// user can neither change nor replace. Empty when no copy can be made.
std::filesystem::path ZeroDevice();

// How a call beside a FIFO went.
struct CFifoCall {
    bool held = false;  // still running at the bound: it waited on the FIFO
    double seconds = 0; // from the start to its end (or to the bound, when held)
};
// Runs `call` on a thread of its own and waits up to `bound` for it to end. A call still running
// then waits in open() of `fifo` (the fault a test looks for): the FIFO's other end is opened so
// that the call ends and the test with it, and the answer says the call was held.
CFifoCall CallBesideFifo(const std::function<void()>& call, const std::filesystem::path& fifo,
                         std::chrono::milliseconds bound = std::chrono::seconds(10));

} // namespace nrtest
