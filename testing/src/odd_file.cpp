// Odd entries in a file's place for the readers' tests.
#include "testing/odd_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "testing/temp_dir.h"

namespace nrtest {

namespace fs = std::filesystem;

// Making a device node needs privilege, so other users get the system's own. As root, an empty
// path means failure; only success is remembered, so a later call tries again.
fs::path ZeroDevice()
{
    if (geteuid() != 0)
        return "/dev/zero";
    static std::mutex lock;
    static fs::path made;
    std::lock_guard<std::mutex> guard(lock);
    if (!made.empty() || TestHome().empty())
        return made;
    // The device number is copied from the system's node, so none has to be written here.
    struct stat zero;
    if (stat("/dev/zero", &zero) != 0 || !S_ISCHR(zero.st_mode))
        return made;
    const fs::path folder = TestHome() / "devices";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path node = folder / "zero";
    // A node left by an earlier attempt in the same home is accepted.
    if (mknod(node.c_str(), S_IFCHR | 0666, zero.st_rdev) == 0 || errno == EEXIST)
        made = node;
    return made;
}

const char* OddFileName(COddFile kind)
{
    switch (kind) {
    case COddFile::Fifo:
        return "FIFO";
    case COddFile::Socket:
        return "socket";
    case COddFile::LinkToDevice:
        return "link to a zero device";
    case COddFile::Folder:
        return "folder";
    case COddFile::DanglingLink:
        return "link to nowhere";
    }
    return "?";
}

// Nothing may exist at path yet: mkfifo, symlink and mkdir all refuse an existing entry, and the
// result is then false.
bool MakeOddFile(COddFile kind, const fs::path& path)
{
    switch (kind) {
    case COddFile::Fifo:
        return mkfifo(path.c_str(), 0600) == 0;
    case COddFile::Socket:
        return MakeSocketFile(path);
    case COddFile::LinkToDevice: {
        const fs::path device = ZeroDevice();
        return !device.empty() && symlink(device.c_str(), path.c_str()) == 0;
    }
    case COddFile::Folder:
        return mkdir(path.c_str(), 0700) == 0;
    case COddFile::DanglingLink:
        // The relative target is resolved from the link's own folder, so a "nowhere" beside it
        // would make the link valid.
        return !std::filesystem::exists(path.parent_path() / "nowhere") &&
               symlink("nowhere", path.c_str()) == 0;
    }
    return false;
}

// Tells whether the entry is still what MakeOddFile made, so a test can see that a reader did not
// replace it.
bool IsOddFile(COddFile kind, const fs::path& path)
{
    struct stat st;
    // lstat looks at a link itself; stat would report what it points to.
    if (lstat(path.c_str(), &st) != 0)
        return false;
    switch (kind) {
    case COddFile::Fifo:
        return S_ISFIFO(st.st_mode);
    case COddFile::Socket:
        return S_ISSOCK(st.st_mode);
    case COddFile::LinkToDevice: {
        std::error_code error;
        // The order matters: the second stat overwrites st with the target's data, so the link
        // check has to come first.
        return S_ISLNK(st.st_mode) && fs::read_symlink(path, error) == ZeroDevice() &&
               stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    }
    case COddFile::Folder:
        return S_ISDIR(st.st_mode);
    case COddFile::DanglingLink: {
        std::error_code error;
        // ENOENT shows the target is absent, as opposed to a link that cannot be followed for
        // another reason.
        return S_ISLNK(st.st_mode) && std::filesystem::read_symlink(path, error) == "nowhere" &&
               stat(path.c_str(), &st) != 0 && errno == ENOENT;
    }
    }
    return false;
}

// Runs call on its own thread and reports whether it was still running at the bound. A held call
// is then let go through the FIFO, because the thread must be joined before returning.
CFifoCall CallBesideFifo(const std::function<void()>& call, const fs::path& fifo,
                         std::chrono::milliseconds bound)
{
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> ended{false};
    const Clock::time_point start = Clock::now();
    Clock::time_point end = start;
    std::thread caller([&] {
        call();
        // Written before ended is set and read only after the join, so it needs no lock.
        end = Clock::now();
        ended.store(true);
    });
    while (!ended.load() && Clock::now() - start < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CFifoCall answer;
    answer.held = !ended.load();
    int writer = -1;
    // A reader waiting in open() counts as the FIFO's reader: a writer's open now succeeds and
    // lets it go.
    while (!ended.load()) {
        // Without a reader this non-blocking open fails at once and is tried again; a blocking one
        // could hang here. Once open, the writer is kept until the thread has ended.
        if (writer < 0)
            writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    caller.join();
    if (writer >= 0)
        close(writer);
    // A held call reports the bound itself, 2.0 for 2000 ms, leaving out the time spent releasing
    // it.
    answer.seconds = std::chrono::duration<double>((answer.held ? start + bound : end) - start).count();
    return answer;
}

} // namespace nrtest
