// Modules: the program folder, Windows names mapped to files, loading by a ".dll" name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "win/error.h"
#include "win/module.h"
#include "win/text_convert.h"

namespace {
using AnswerFn = int (*)();

// Gets the path straight from the system, as a reference independent of the functions under test.
// readlink adds no terminator, so the string is built from the count; a failure gives an empty
// string, which the caller has to check.
std::string Exe()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
} // namespace

TEST(Module, ProgramFolderAndFileName)
{
    std::string exe = Exe();
    ASSERT_FALSE(exe.empty());
    std::wstring folder = NrProgramFolder();
    EXPECT_EQ(NrWideToUtf8(folder), exe.substr(0, exe.rfind('/')));
    // Callers join with a '/' of their own, as the mapping test does, so a trailing one would
    // double it.
    EXPECT_NE(folder.back(), L'/');
    wchar_t buf[4096];
    DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
    EXPECT_EQ(NrWideToUtf8(std::wstring(buf, n)), exe);
    // The executable's own handle names the executable too.
    n = GetModuleFileNameW(GetModuleHandleW(nullptr), buf, 4096);
    EXPECT_EQ(NrWideToUtf8(std::wstring(buf, n)), exe);
    // Too small: cut, terminated, answers the size with ERROR_INSUFFICIENT_BUFFER.
    wchar_t small[5];
    SetLastError(0);
    // The answer 5 is the size of the buffer, not the number of characters copied, which is 4 plus
    // the terminator. An answer equal to the size is how a caller learns of the cut.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small[4], L'\0');
    char narrow[4096];
    // The call is an argument of the string's constructor, so it has filled the buffer by the time
    // the characters are copied.
    EXPECT_EQ(std::string(narrow, GetModuleFileNameA(nullptr, narrow, 4096)), exe);
}

TEST(Module, MapsWindowsNames)
{
    std::string folder = NrWideToUtf8(NrProgramFolder());
    // A ".dll" ending in either case becomes ".so", and other endings stay. A bare name gets the
    // program folder only if the file is there; a relative name with a folder in it gets it
    // whether the file exists or not; an absolute path keeps its place. File names are
    // case-sensitive here, which is why the upper-case name is not found.
    struct Case {
        const wchar_t* name;
        std::string want;
    } cases[] = {
        {L"nr_test_module.dll", folder + "/nr_test_module.so"}, // found in the program folder
        {L"NR_TEST_MODULE.DLL", "NR_TEST_MODULE.so"},           // not there: left to the system
        {L"Plugins\\NrTest\\NrTest.dll", folder + "/Plugins/NrTest/NrTest.so"},
        {L"Plugins\\Missing\\M.dll", folder + "/Plugins/Missing/M.so"}, // never the current folder
        {L"/opt/x/lib.dll", "/opt/x/lib.so"},
        {L"libc.so.6", "libc.so.6"},
        {L"user32.dll", "user32.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NrMapModulePath(c.name), c.want);
}

TEST(Module, LoadsADllNamedModuleFromTheProgramFolder)
{
    // One bare name and one with a folder, since the two are mapped by different rules.
    for (const wchar_t* name : {L"nr_test_module.dll", L"Plugins\\NrTest\\NrTest.dll"}) {
        HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr) << NrWideToUtf8(name);
        auto answer = reinterpret_cast<AnswerFn>(GetProcAddress(module, "NrTestModuleAnswer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        wchar_t path[4096];
        DWORD n = GetModuleFileNameW(module, path, 4096);
        // The module reports the full path of the mapped file, not the name it was asked for.
        EXPECT_EQ(NrWideToUtf8(std::wstring(path, n)), NrMapModulePath(name));
        // Asking for the handle adds no reference, so the single FreeLibrary below balances the
        // load. A reference left over here would keep the library mapped and fail the pin test
        // when both run in one process.
        EXPECT_EQ(GetModuleHandleW(name), module);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(Module, MissingModulesAnswerNull)
{
    // Covers a bare name, a name with a folder, an empty name and an absolute path. The error is
    // cleared for each, so a code left by the previous one cannot pass.
    for (const wchar_t* name : {L"LumAutoTest.dll", L"Plugins\\Nope\\Nope.dll", L"", L"/no/such/file.dll"}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(name), nullptr);
        EXPECT_NE(GetLastError(), 0u);
    }
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryA("missing.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"LumAutoTest.dll"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

// The pin cannot be undone, so the unpinned half has to come first, and running this test twice in
// one process fails at that half. Tests that need a library to unload must use another one, as the
// next test does.
TEST(Module, APinnedLibraryStaysMappedAfterFreeLibrary)
{
    const wchar_t* name = L"nr_test_module.dll";
    HMODULE module = LoadLibraryW(name);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(name), nullptr) << "unpinned: the last FreeLibrary unmaps it";

    module = LoadLibraryW(name);
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<AnswerFn>(GetProcAddress(module, "NrTestModuleAnswer"));
    HMODULE pinned = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &pinned));
    EXPECT_EQ(pinned, module);
    // Gives back the reference of the load. What keeps the library mapped from here on is the pin.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(name), module);
    EXPECT_EQ(answer(), 42) << "code of a pinned library is still there";

    // Starts as a non-null value to show that the failing call itself sets the handle to null.
    HMODULE none = reinterpret_cast<HMODULE>(1);
    SetLastError(0);
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"Plugins\\Nope\\Nope.dll", &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(GetModuleHandleExW(0, name, nullptr));
}

TEST(Module, AnAddressFindsTheModuleThatHoldsIt)
{
    // A library finds its own handle, and through it its own file, from one of its addresses.
    const wchar_t* name = L"Plugins\\NrTest\\NrTest.dll";
    HMODULE module = LoadLibraryW(name);
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<AnswerFn>(GetProcAddress(module, "NrTestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    // With the FROM_ADDRESS flag the name parameter carries an address. The cast only fits the
    // signature; the pointer is not read as text.
    const auto* address = reinterpret_cast<LPCWSTR>(answer);

    HMODULE found = nullptr;
    // UNCHANGED_REFCOUNT makes this a borrowed handle, which must not be freed. The count stays at
    // 1, and the steps below rely on that.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   address, &found));
    EXPECT_EQ(found, module);
    wchar_t path[4096];
    DWORD n = GetModuleFileNameW(found, path, 4096);
    EXPECT_EQ(NrWideToUtf8(std::wstring(path, n)), NrMapModulePath(name));

    // Without UNCHANGED_REFCOUNT the caller holds a reference of its own: one FreeLibrary
    // leaves the library loaded, the second unloads it.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &found));
    EXPECT_EQ(found, module);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(name), module);
    EXPECT_TRUE(FreeLibrary(found));
    EXPECT_EQ(GetModuleHandleW(name), nullptr);

    // An address of the executable: the executable's handle.
    static const int exeMarker = 0;
    // The marker is static so that it lies in the executable's own data. A plain local would be on
    // the stack, which belongs to no module.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&exeMarker), &found));
    EXPECT_EQ(found, GetModuleHandleW(nullptr));

    // An address in no module.
    found = reinterpret_cast<HMODULE>(1);
    SetLastError(0);
    // Address 16 is in the first page of memory, which is normally left unmapped, so no module can
    // hold it.
    EXPECT_FALSE(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(16), &found));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}
