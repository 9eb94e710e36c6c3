// Named file mappings as shared files in the private runtime folder, mapped with mmap. A new
// mapping is made full size under a temporary name and linked into place, so an opener never
// sees a half-made one.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "objects.h"

namespace nrwin {
namespace {

// The kernel object behind a mapping handle. It owns the descriptor and closes it when the last
// reference goes; views already made by mmap outlive that close, so a handle can go before its
// views.
struct CMapping final : CKernelObject {
    int fd = -1;
    bool writable = false;
    bool named = false;
    ~CMapping() override
    {
        if (fd >= 0)
            close(fd);
    }
};

// Length of each live view by its start address: munmap needs a length, and UnmapViewOfFile is
// given just the address.
struct CViews {
    std::mutex lock;
    std::map<const void*, size_t> sizes;
};

// The table is allocated once and not freed, so views can still be unmapped while static objects
// are being destroyed.
CViews& Views()
{
    static CViews* views = new CViews;
    return *views;
}

// Opens an existing mapping file; -1 with errno when there is none.
int OpenExisting(const std::string& path, bool writable)
{
    // O_NOFOLLOW makes a symbolic link at the path fail with ELOOP rather than ENOENT, so
    // CreateFileMappingW reports access denied and does not go on to create.
    int fd = open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // Checked on the open descriptor, so the answer concerns the very file that will be mapped: a
    // regular one owned by the effective user. Anything else becomes EACCES.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// Makes a mapping file of `size` bytes under `path`; -1 with errno EEXIST when another
// process made it first.
int CreateNew(const std::string& path, off_t size)
{
    std::vector<char> tmp(path.begin(), path.end());
    const char suffix[] = ".new-XXXXXX";
    // sizeof counts the terminating zero, which mkostemp needs because the vector holds raw
    // characters and not a string.
    tmp.insert(tmp.end(), suffix, suffix + sizeof(suffix));
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The size is set before link publishes the name. link fails with EEXIST when the name is
    // taken, where a rename would replace the other process's file.
    int rc = fchmod(fd, 0600) == 0 && ftruncate(fd, size) == 0 ? link(tmp.data(), path.c_str()) : -1;
    // Kept before unlink and close can overwrite errno; the caller decides on a retry by EEXIST.
    int err = errno;
    unlink(tmp.data());
    if (rc != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

HANDLE AddMapping(int fd, bool writable, bool named)
{
    auto m = std::make_shared<CMapping>();
    m->fd = fd;
    m->writable = writable;
    m->named = named;
    return AddHandle(m);
}

} // namespace

// False for an empty pointer and for other kinds of kernel object, since the cast then yields
// null.
bool IsNamedMapping(const std::shared_ptr<CKernelObject>& object)
{
    auto m = std::dynamic_pointer_cast<CMapping>(object);
    return m && m->named;
}
} // namespace nrwin

using namespace nrwin;

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name)
{
    // The two halves form one 64-bit size: high 1 and low 0 give 4 GiB. A high half with its top
    // bit set turns negative and is refused below together with zero.
    off_t size = static_cast<off_t>((static_cast<ULONGLONG>(maximumSizeHigh) << 32) | maximumSizeLow);
    bool writable = protect == PAGE_READWRITE;
    if (file != INVALID_HANDLE_VALUE || (protect != PAGE_READWRITE && protect != PAGE_READONLY) ||
        size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!name) {
        // Without a name there is nothing for others to open, so the memory has no path and lasts
        // as long as its descriptors and views.
        int fd = memfd_create("mapping", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, size) != 0) {
            if (fd >= 0)
                close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        HANDLE h = AddMapping(fd, writable, false);
        SetLastError(ERROR_SUCCESS);
        return h;
    }
    std::string path;
    if (!ObjectPath("map", name, &path))
        return nullptr;
    // Two rounds settle a race: if the file is missing but CreateNew then finds it made by another
    // process, the second round opens that one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // An existing file keeps its own size; the requested one is not compared with it.
        // ERROR_ALREADY_EXISTS beside a valid handle tells the caller which case it got.
        int fd = OpenExisting(path, writable);
        if (fd >= 0) {
            HANDLE h = AddMapping(fd, writable, true);
            SetLastError(ERROR_ALREADY_EXISTS);
            return h;
        }
        if (errno != ENOENT)
            break;
        fd = CreateNew(path, size);
        if (fd >= 0) {
            HANDLE h = AddMapping(fd, writable, true);
            SetLastError(ERROR_SUCCESS);
            return h;
        }
        if (errno != EEXIST)
            break;
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

HANDLE OpenFileMappingW(DWORD access, BOOL, LPCWSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path;
    if (!ObjectPath("map", name, &path))
        return nullptr;
    // Write access has to be asked for here: the descriptor's mode is fixed at opening, and
    // MapViewOfFile refuses a writable view of a read-only mapping.
    bool writable = (access & FILE_MAP_WRITE) != 0;
    int fd = OpenExisting(path, writable);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return AddMapping(fd, writable, true);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    auto m = std::dynamic_pointer_cast<CMapping>(FindHandle(mapping));
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool write = (access & FILE_MAP_WRITE) != 0;
    if (write && !m->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    ULONGLONG offset = (static_cast<ULONGLONG>(offsetHigh) << 32) | offsetLow;
    // Offsets go in steps of 64 KiB, so 65536 passes and 4096 does not.
    if (offset % 65536 != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    struct stat st;
    // Testing the offset first keeps the subtraction from wrapping. For a 100000-byte file at
    // offset 65536, 34464 bytes remain: a request for 40000 fails, and a request for 0 maps all
    // 34464.
    if (fstat(m->fd, &st) != 0 || offset >= static_cast<ULONGLONG>(st.st_size) ||
        bytes > static_cast<ULONGLONG>(st.st_size) - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bytes == 0)
        bytes = static_cast<SIZE_T>(static_cast<ULONGLONG>(st.st_size) - offset);
    // MAP_SHARED lets writes reach the other views and processes that map the same file.
    void* view = mmap(nullptr, bytes, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, m->fd,
                      static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto& v = Views();
    std::lock_guard<std::mutex> guard(v.lock);
    v.sizes[view] = bytes;
    return view;
}

BOOL UnmapViewOfFile(LPCVOID address)
{
    size_t size = 0;
    {
        auto& v = Views();
        std::lock_guard<std::mutex> guard(v.lock);
        auto it = v.sizes.find(address);
        if (it == v.sizes.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        size = it->second;
        // The entry goes before munmap. In the other order another thread could be given the same
        // address in between, and its fresh entry would be erased.
        v.sizes.erase(it);
    }
    munmap(const_cast<void*>(address), size);
    return TRUE;
}

BOOL NrRemoveNamedMapping(LPCWSTR name)
{
    std::string path;
    if (!ObjectPath("map", name, &path))
        return FALSE;
    // Takes away the name alone. Open handles and views keep the old memory, and a later
    // CreateFileMappingW with this name makes a separate file.
    if (unlink(path.c_str()) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
