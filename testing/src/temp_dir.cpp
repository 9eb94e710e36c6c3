// Temporary folders below the test process's private home.
#include "testing/temp_dir.h"

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace nrtest {

namespace fs = std::filesystem;

CTempDir::CTempDir()
{
    std::string pattern = (TestHome() / "tmp" / "t-XXXXXX").string();
    fs::create_directories(TestHome() / "tmp");
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

CTempDir::~CTempDir()
{
    RemoveTree(m_path);
}

void RemoveTree(const fs::path& root)
{
    // Tests may leave read-only folders behind: each real folder is made writable before its
    // entries go. Links are never followed: a link (to /dev/zero, to a file outside) is
    // removed as a link, and whatever it leads to keeps its mode and bytes.
    std::error_code ec;
    if (fs::symlink_status(root, ec).type() != fs::file_type::directory) {
        fs::remove(root, ec);
        return;
    }
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it); it.increment(ec)) {
        std::error_code entry;
        if (it->symlink_status(entry).type() == fs::file_type::directory)
            fs::permissions(it->path(), fs::perms::owner_all,
                            fs::perm_options::add | fs::perm_options::nofollow, entry);
    }
    fs::remove_all(root, ec);
}

fs::path CTempDir::WriteFile(const std::string& name, const std::string& bytes) const
{
    fs::path p = m_path / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

fs::path SourcePath(const std::string& relative)
{
    return fs::path(NOCTERRA_SOURCE_DIR) / relative;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool MakeSocketFile(const fs::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path)
        return false;
    strcpy(address.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

} // namespace nrtest
