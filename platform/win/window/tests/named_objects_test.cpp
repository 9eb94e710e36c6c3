// Named objects within one process: mutex existence and ownership, mappings shared by name,
// the private runtime folder, and CloseHandle.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "objects.h"
#include "test_window.h"
#include "testing/temp_dir.h"
#include "win/single_instance.h"

namespace {

// Follows one mutex name from creation to its end. The name exists as long as some handle to it is
// open, so once the last one is closed an open fails and a create starts afresh.
TEST(NamedMutex, ExistsWhileAHandleIsOpen)
{
    std::wstring name = L"Global\\" + nrtest::UniqueName(L"nr_mutex");
    HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    // CreateMutexW returns a handle both for a new mutex and for an existing one, so only the last
    // error tells them apart. It has to be read before another call can replace it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(opened, nullptr);

    // "Global\" and the plain name are two namespaces.
    HANDLE local = CreateMutexW(nullptr, FALSE, name.substr(7).c_str());
    // substr(7) cuts off the seven characters of "Global\" and leaves the same unique name.
    // Success here, while three handles to the prefixed name are open, shows that the two do not
    // meet.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    // Each handle keeps the name alive by itself; one left open here would let the OpenMutexW
    // below succeed.
    for (HANDLE h : {first, second, opened, local})
        EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(again);
}

TEST(NamedMutex, OwnershipOnlyForANewMutex)
{
    std::wstring name = nrtest::UniqueName(L"nr_owned");
    HANDLE owner = CreateMutexW(nullptr, TRUE, name.c_str());
    HANDLE other = CreateMutexW(nullptr, TRUE, name.c_str()); // exists: no ownership
    EXPECT_TRUE(ReleaseMutex(owner));
    // The ownership taken at creation counts once, so the first release uses it up.
    EXPECT_FALSE(ReleaseMutex(owner));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_FALSE(ReleaseMutex(other));
    HANDLE unnamed = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(unnamed, nullptr);
    BOOL otherThread = TRUE;
    // Ownership belongs to the thread, not to the handle. The result starts as TRUE, so a FALSE
    // must come from the call, and join() makes it ready to read.
    std::thread([&] { otherThread = ReleaseMutex(unnamed); }).join();
    EXPECT_FALSE(otherThread);
    // The refused release on the other thread must leave the ownership here untouched.
    EXPECT_TRUE(ReleaseMutex(unnamed));
    for (HANDLE h : {owner, other, unnamed})
        CloseHandle(h);
}

TEST(NamedMutex, BadNamesAreRefused)
{
    // The prefix alone leaves no name behind it.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Global\\"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    std::wstring tooLong(MAX_PATH + 1, L'x');
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, tooLong.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    // Any other character is fine, including path separators.
    HANDLE odd = CreateMutexW(nullptr, FALSE, L"a/../b\\c:\u00e9\u4e2d");
    ASSERT_NE(odd, nullptr);
    CloseHandle(odd);
    // Nothing is created between the two closes, so the value is not handed out again and the
    // second close must find no object.
    EXPECT_FALSE(CloseHandle(odd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ObjectNames, FileNamesAreShortSafeAndDistinct)
{
    struct Row {
        std::wstring a, b;
    } rows[] = {
        {L"abc", L"ABC"}, // names are case-sensitive
        {L"a/b", L"a_b"}, // same readable part, different hash
        {std::wstring(300, L'x'), std::wstring(299, L'x')},
    };
    // The kind "mutex" is the same on both sides, so a difference in the results can come only
    // from the names. For the 300 and 299 character names it has to survive the shortening to 80.
    for (const auto& r : rows) {
        std::string fa = nrwin::ObjectFileName("mutex", r.a);
        std::string fb = nrwin::ObjectFileName("mutex", r.b);
        EXPECT_NE(fa, fb);
        EXPECT_LE(fa.size(), 80u);
        // A slash would turn the name into a path leading out of the object folder.
        EXPECT_EQ(fa.find('/'), std::string::npos);
        // The same name has to give the same file name each time, or two openers would not meet.
        EXPECT_EQ(fa, nrwin::ObjectFileName("mutex", r.a));
    }
}

// Unlike a mutex, a named mapping stays when its last view and handle are gone; it lasts until
// NrRemoveNamedMapping takes the name away.
TEST(FileMapping, SharedByNameAndOutlivesItsHandles)
{
    std::wstring name = nrtest::UniqueName(L"C88AAB8B-map");
    HANDLE created = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* view = static_cast<char16_t*>(MapViewOfFile(created, FILE_MAP_WRITE, 0, 0, 4096));
    ASSERT_NE(view, nullptr);
    const char16_t text[] = u"-AssetFilePath \"/photos/a.jpg\"";
    // sizeof counts the terminator too: 31 units of 2 bytes, 62 in all. The reader below relies on
    // it, since it builds its string from the bare pointer.
    memcpy(view, text, sizeof(text));
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    CloseHandle(created);

    // No view or handle is left at this point, yet the name is still found. The larger size asked
    // for is ignored.
    HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 8192), nullptr); // keeps its 4 KB
    CloseHandle(again);

    HANDLE opened = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(MapViewOfFile(opened, FILE_MAP_WRITE, 0, 0, 0), nullptr); // opened for reading
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The offset is 100, and a view may start only at a multiple of the allocation granularity.
    EXPECT_EQ(MapViewOfFile(opened, FILE_MAP_READ, 0, 100, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
    // A length of 0 maps everything from the offset to the end.
    auto* read = static_cast<const char16_t*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::u16string(read), std::u16string(text));

    // Removed by name: no longer found, while what was opened before still reads.
    EXPECT_TRUE(NrRemoveNamedMapping(name.c_str()));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(std::u16string(read), std::u16string(text));
    EXPECT_FALSE(NrRemoveNamedMapping(name.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    UnmapViewOfFile(read);
    CloseHandle(opened);

    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"no-such-mapping"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileMapping, UnnamedAndBadRequests)
{
    HANDLE anon = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr);
    ASSERT_NE(anon, nullptr);
    auto* p = static_cast<char*>(MapViewOfFile(anon, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    // Index 99 is the last of the 100 bytes asked for.
    p[99] = 'x';
    UnmapViewOfFile(p);
    CloseHandle(anon);

    struct Row {
        HANDLE file;
        DWORD protect;
        DWORD size;
    } rows[] = {
        {reinterpret_cast<HANDLE>(static_cast<INT_PTR>(3)), PAGE_READWRITE, 4096}, // file-backed: not here
        {INVALID_HANDLE_VALUE, 0x40, 4096},                                        // executable pages
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0},                                 // no size
    };
    // Each row spoils one argument and leaves the others valid, so each refusal has a single
    // cause.
    for (const auto& r : rows) {
        EXPECT_EQ(CreateFileMappingW(r.file, nullptr, r.protect, 0, r.size, L"bad"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(MapViewOfFile(reinterpret_cast<HANDLE>(0x999), FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Points XDG_RUNTIME_DIR elsewhere for one test.
class CRuntimeDir {
public:
    explicit CRuntimeDir(const std::string& dir) : m_old(getenv("XDG_RUNTIME_DIR"))
    {
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    // Puts the old value back even when an ASSERT leaves the test early.
    ~CRuntimeDir() { setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1); }

private:
    // A copy, because setenv may invalidate the pointer that getenv returned.
    std::string m_old;
};

TEST(ObjectFolder, OnlyAPrivateFolderIsUsed)
{
    nrtest::CTempDir tmp;
    // Declared after tmp, so it is destroyed first and the variable no longer points into tmp when
    // that goes.
    CRuntimeDir runtime(tmp.Path().string());
    char folder[512];
    ASSERT_TRUE(NrGetObjectFolder(folder, sizeof(folder)));
    struct stat st;
    // lstat looks at the entry itself, so a link would not pass for the folder it leads to. The
    // mask below drops the file type bits from st_mode.
    ASSERT_EQ(lstat(folder, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::string(folder), (tmp.Path() / "nocterra-objects").string());

    // Other users may enter: refused, not repaired.
    chmod(folder, 0755);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"loose"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(NrGetObjectFolder(folder, sizeof(folder)));

    // A symbolic link in place of the folder is not followed.
    std::filesystem::remove_all(tmp.Path() / "nocterra-objects");
    std::filesystem::create_directory(tmp.Path() / "elsewhere");
    // The target gets the very mode that is accepted above, so the refusal below can only be due
    // to the link.
    chmod((tmp.Path() / "elsewhere").c_str(), 0700);
    std::filesystem::create_directory_symlink(tmp.Path() / "elsewhere", tmp.Path() / "nocterra-objects");
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, L"linked"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Still empty: the refused call created nothing through the link.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path() / "elsewhere"));
}

TEST(Handles, DuplicateWithinAndAcrossProcesses)
{
    std::wstring name = nrtest::UniqueName(L"dup-map");
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str());
    HANDLE copy = nullptr;
    // DUPLICATE_SAME_ACCESS makes the access argument of 0 irrelevant, and DUPLICATE_CLOSE_SOURCE
    // moves the handle instead of adding one.
    ASSERT_TRUE(DuplicateHandle(NR_CURRENT_PROCESS, map, NR_CURRENT_PROCESS, &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    EXPECT_FALSE(CloseHandle(map)); // closed by the duplication
    void* view = MapViewOfFile(copy, FILE_MAP_READ, 0, 0, 0);
    EXPECT_NE(view, nullptr);
    UnmapViewOfFile(view);

    // Into another process of this user (the one that started the tests).
    HANDLE parent = OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(getppid()));
    ASSERT_NE(parent, nullptr);
    // Starts as a non-null value, so the null checked below proves that the call wrote it. The
    // named mapping is accepted, but no handle value for the other process comes back.
    HANDLE there = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x1));
    EXPECT_TRUE(DuplicateHandle(NR_CURRENT_PROCESS, copy, parent, &there, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(there, nullptr);
    HANDLE anon = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // Neither object has a name, and both are refused, unlike the named mapping above.
    for (HANDLE h : {anon, mutex}) {
        EXPECT_FALSE(
            DuplicateHandle(NR_CURRENT_PROCESS, h, parent, nullptr, 0, FALSE, DUPLICATE_SAME_ACCESS));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
    EXPECT_FALSE(DuplicateHandle(parent, copy, NR_CURRENT_PROCESS, nullptr, 0, FALSE, 0)); // not ours to copy
    EXPECT_FALSE(
        DuplicateHandle(NR_CURRENT_PROCESS, reinterpret_cast<HANDLE>(0x999), parent, nullptr, 0, FALSE, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The first handle, map, is not in the list because the duplication already closed it.
    for (HANDLE h : {copy, parent, anon, mutex})
        EXPECT_TRUE(CloseHandle(h));
}

TEST(Handles, OpenProcessNeedsALiveProcess)
{
    pid_t child = fork();
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // inherited from the test program.
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0); // reaped: the id names no process now
    EXPECT_EQ(OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(child)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(OpenProcess(PROCESS_DUP_HANDLE, FALSE, 0), nullptr);
    HANDLE self = OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(getpid()));
    EXPECT_NE(self, nullptr);
    CloseHandle(self);
}

HANDLE g_foreign = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7000000));
int g_foreignClosed = 0;
// FALSE means that the handle is not this layer's, which leaves CloseHandle to report it as
// invalid. The counter shows that the closer ran once for its own handle.
BOOL CloseForeign(HANDLE h)
{
    if (h != g_foreign)
        return FALSE;
    ++g_foreignClosed;
    return TRUE;
}

TEST(Handles, OtherLayersCloseTheirOwnHandles)
{
    // The test does not take the closer back, so it stays for later tests in this process and must
    // claim no value but its own.
    NrRegisterHandleCloser(CloseForeign);
    EXPECT_TRUE(CloseHandle(g_foreign));
    EXPECT_EQ(g_foreignClosed, 1);
    // Differs from the claimed value by 4, so the closer turns it down.
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7000004))));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace
