// The kinds of entry a sync tool, a mistaken link or another program can leave where a file
// belongs: tests of every reader make them in its place and check what the reader did.
#pragma once

#include <filesystem>

namespace nrtest {

// DanglingLink: a link to "nowhere" beside it, which is not there (a writer that follows it
// would create that file).
enum class COddFile { Fifo, Socket, LinkToDevZero, Folder, DanglingLink };

inline constexpr COddFile kOddFiles[] = {COddFile::Fifo, COddFile::Socket, COddFile::LinkToDevZero,
                                         COddFile::Folder, COddFile::DanglingLink};

const char* OddFileName(COddFile kind);
// Makes one at `path` (an empty folder for Folder); false when it cannot.
bool MakeOddFile(COddFile kind, const std::filesystem::path& path);
// The entry at `path` itself (a link is not followed) is of that kind; a dangling link still
// leads nowhere.
bool IsOddFile(COddFile kind, const std::filesystem::path& path);

} // namespace nrtest
