// Odd entries in a file's place for the readers' tests.
#include "testing/odd_file.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace nrtest {

const char* OddFileName(COddFile kind)
{
    switch (kind) {
    case COddFile::Fifo:
        return "FIFO";
    case COddFile::Socket:
        return "socket";
    case COddFile::LinkToDevZero:
        return "link to /dev/zero";
    case COddFile::Folder:
        return "folder";
    case COddFile::DanglingLink:
        return "link to nowhere";
    }
    return "?";
}

bool MakeOddFile(COddFile kind, const std::filesystem::path& path)
{
    switch (kind) {
    case COddFile::Fifo:
        return mkfifo(path.c_str(), 0600) == 0;
    case COddFile::Socket:
        return MakeSocketFile(path);
    case COddFile::LinkToDevZero:
        return symlink("/dev/zero", path.c_str()) == 0;
    case COddFile::Folder:
        return mkdir(path.c_str(), 0700) == 0;
    case COddFile::DanglingLink:
        return !std::filesystem::exists(path.parent_path() / "nowhere") &&
               symlink("nowhere", path.c_str()) == 0;
    }
    return false;
}

bool IsOddFile(COddFile kind, const std::filesystem::path& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    switch (kind) {
    case COddFile::Fifo:
        return S_ISFIFO(st.st_mode);
    case COddFile::Socket:
        return S_ISSOCK(st.st_mode);
    case COddFile::LinkToDevZero: {
        std::error_code error;
        return S_ISLNK(st.st_mode) && std::filesystem::read_symlink(path, error) == "/dev/zero";
    }
    case COddFile::Folder:
        return S_ISDIR(st.st_mode);
    case COddFile::DanglingLink: {
        std::error_code error;
        return S_ISLNK(st.st_mode) && std::filesystem::read_symlink(path, error) == "nowhere" &&
               stat(path.c_str(), &st) != 0 && errno == ENOENT;
    }
    }
    return false;
}

} // namespace nrtest
