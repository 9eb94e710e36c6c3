// The web-sharing library record: loaded only from the folder it is given, pinned so that
// giving it back never unmaps it, and the temporary share picture's private folder.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "sharing/upload_account_store.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_library.h"
#include "shell/profile_help.h"
#include "testing/child_process.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"
#include "win/module.h"
#include "win/shell_folders.h"
#include "win/text_convert.h"
#include "xml/com.h"

namespace fs = std::filesystem;

namespace {

// Set in the child that runs with a copy of the library on LD_LIBRARY_PATH.
const char* const kChildMark = "SHARING_LIBRARY_SEARCH_CHILD";

// RTLD_NOLOAD gives a handle only for a library that is already loaded, so asking does not load
// it. That handle counts as a reference and is closed again, or the check itself would keep the
// library mapped.
bool IsMapped(const fs::path& file)
{
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

CZelStringW Wide(const fs::path& path)
{
    return NrUtf8ToWide(path.string()).c_str();
}

// A copy of the built library in a fresh folder, under its own name.
fs::path CopyLibraryTo(const fs::path& folder)
{
    fs::create_directories(folder);
    // The name is fixed because Load is given just the folder and looks for this file in it.
    fs::path target = folder / "Nubivex.so";
    // A real copy and not a link: the loader recognises a file it has already mapped by its
    // identity, so a link could pass for the built library.
    fs::copy_file(NUBIVEX_LIBRARY_PATH, target, fs::copy_options::overwrite_existing);
    return target;
}

} // namespace

TEST(WebShareLibrary, LoadsFromTheGivenFolderAndStaysMappedAfterTeardown)
{
    nrtest::CTempDir dir;
    fs::path copy = CopyLibraryTo(dir / "plugin");
    WebShareLibrary library;
    library.Load(Wide(dir / "plugin"));
    ASSERT_NE(library.module, nullptr);
    // This is the entry through which the library's classes are obtained, so finding it shows that
    // the module handle is usable.
    EXPECT_NE(GetProcAddress(library.module, "DllGetClassObject"), nullptr);
    EXPECT_TRUE(IsMapped(copy));

    library.Teardown();
    EXPECT_EQ(library.module, nullptr);
    EXPECT_EQ(library.owner, nullptr);
    // Pinned: a thread of the library that still ends a request keeps its code.
    EXPECT_TRUE(IsMapped(copy));
}

TEST(WebShareLibrary, LooksNowhereButTheGivenFolder)
{
    nrtest::CTempDir dir;
    fs::create_directories(dir / "empty");
    // The test runs twice: first in the normal process, then in a child it starts with this
    // variable set. The child repeats the folder checks with a copy of the library on its search
    // path.
    bool child = getenv(kChildMark) != nullptr;
    // A copy in the program folder (the parent only: the child is the same program).
    fs::path programCopy = fs::path(NrWideToUtf8(NrProgramFolder())) / "Nubivex.so";
    if (!child)
        fs::copy_file(NUBIVEX_LIBRARY_PATH, programCopy, fs::copy_options::overwrite_existing);

    // An empty folder, a missing one and three that are not absolute paths. None may lead to a
    // library, even though a copy lies in the program folder during the parent's run.
    for (const CZelStringW& folder : {Wide(dir / "empty"), Wide(dir / "missing"), CZelStringW(L"plugin"),
                                      CZelStringW(L""), CZelStringW(L"relative/..")}) {
        SCOPED_TRACE(NrWideToUtf8(folder.GetString()));
        WebShareLibrary library;
        library.Load(folder);
        EXPECT_EQ(library.module, nullptr);
    }
    WebShareLibrary none;
    none.Load(nullptr);
    EXPECT_EQ(none.module, nullptr);
    EXPECT_FALSE(IsMapped(programCopy));
    if (child) {
        // A fresh process that loaded no copy of its own: none is mapped under any name.
        EXPECT_EQ(dlopen("Nubivex.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
        // Returns before the part that starts a child, which would otherwise start one after
        // another without end.
        return;
    }
    // Removed before the child starts, so the program folder no longer holds a copy when the child
    // runs its checks.
    fs::remove(programCopy);

    // The same in a process whose library search path holds a copy.
    fs::path searchFolder = dir / "search";
    CopyLibraryTo(searchFolder);
    // The loader reads LD_LIBRARY_PATH when a process starts, so changing it has no effect on this
    // process and a new one is needed. The guards must live until the child has been started.
    nrtest::CEnvGuard path("LD_LIBRARY_PATH", searchFolder.string());
    nrtest::CEnvGuard mark(kChildMark, "1");
    nrtest::CChildProcess run("/proc/self/exe",
                              {"--gtest_filter=WebShareLibrary.LooksNowhereButTheGivenFolder"});
    std::string output = run.ReadAll();
    EXPECT_EQ(run.Wait(), 0) << output;
    // The exit code alone is not enough, since a filter that matches no test can also end with 0.
    // Renaming this test means changing the filter above as well.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(WebShareLibrary, TheSharePictureLivesInAPrivateFolderOfTheUsersTemporaryFolder)
{
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    fs::path folder = fs::path(NrWideToUtf8(temp)) / "{C96B4F02-8CCC-4721-876C-967C39374BE7}";
    // A folder left by an earlier run could have other permissions. Removing it makes sure that
    // the call below creates it.
    fs::remove_all(folder);

    CZelStringW path;
    ASSERT_TRUE(GetShareImagePath(&path));
    EXPECT_EQ(NrWideToUtf8(path.GetString()), (folder / "UploadShareTmp.jpg").string());
    struct stat st;
    // lstat looks at the entry itself, whereas stat would follow a link and report on its target.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask keeps the nine permission bits, which must be 0700: full access for the owner and
    // none for the group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link in the folder's place is refused, not followed.
    nrtest::CTempDir elsewhere;
    fs::remove_all(folder);
    fs::create_directory_symlink(elsewhere.Path(), folder);
    EXPECT_FALSE(GetShareImagePath(&path));
    // The variable still held the path from the successful call, so this shows that a refusal
    // clears it.
    EXPECT_TRUE(path.IsEmpty());
    // So is a file.
    fs::remove(folder);
    {
        std::ofstream(folder.string()) << "x";
    }
    EXPECT_FALSE(GetShareImagePath(&path));
    fs::remove(folder);

    ASSERT_TRUE(GetShareImagePath(&path));
    std::ofstream(NrWideToUtf8(path.GetString())) << "jpeg";
    // This record has loaded nothing, yet its Teardown still deletes the temporary picture.
    WebShareLibrary library;
    library.Teardown();
    EXPECT_FALSE(fs::exists(NrWideToUtf8(path.GetString())));
}

TEST(UploadMgrInit, MakesTheAccountStoreAndLoadsTheLibraryWhenPresent)
{
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    nrtest::CTempDir dir;
    fs::create_directories(dir / "data");
    {
        // Lives in an inner block so that the profile is released before CoUninitialize at the end
        // of the test.
        CGVAutoPtr<CProfileHelp> profile(new CProfileHelp());
        ASSERT_EQ(profile->Open(), S_OK);
        profile->SetFilePaths(L"", Wide(dir / "data" / "UserConfig.xml"));

        // A host that can supply nothing but the profile. The other methods fail or return their
        // output unchanged, so Init has to succeed with the profile alone.
        struct Host : IUploadMgrHost {
            IAPPProfile* profile = nullptr;
            HRESULT GetFramework(IAPPFramework**) override { return E_FAIL; }
            HRESULT GetEventServ(Galvane3::IGVEventServ**) override { return E_FAIL; }
            HRESULT GetApplication(PubLumora::Application**) override { return E_FAIL; }
            HRESULT GetMainWindow(PubLumora::Window**) override { return E_FAIL; }
            HRESULT GetResources(PubLumora::Resources**) override { return E_FAIL; }
            HRESULT GetProfile(IAPPProfile** out) override
            {
                // The caller receives a reference of its own to release, while the host's member
                // is a plain pointer that owns nothing. The smart pointer in the test keeps the
                // profile alive.
                profile->AddRef();
                *out = profile;
                return S_OK;
            }
            CZelStringW* GetString(CZelStringW* out, const char*) override { return out; }
            void NotifyModal(int) override {}
            int MessageBox(PubLumora::Element*, const wchar_t*, int, int, int) override { return -1; }
            HCURSOR GetCursor(int) override { return nullptr; }
            CZelStringW* GetWebShareLayoutPath(CZelStringW* out) override { return out; }
            CZelStringW* GetWebWinLayoutPath(CZelStringW* out) override { return out; }
            CZelStringW* GetIconsFolder(CZelStringW* out) override { return out; }
            CZelStringW* GetAppTitle(CZelStringW* out) override { return out; }
            HRESULT LoadThumbnail(const wchar_t*, CUploadImageData**) override { return E_FAIL; }
            int CalcDecodeScaleLevel(SIZE, SIZE) override { return 0; }
            HRESULT ResizeDib(const BYTE*, SIZE, BYTE**, DWORD*, int) override { return E_FAIL; }
            int CreatePictureFromDib(const BYTE*, ZELPICTURE**) override { return 0; }
            HRESULT LoadUserDefImg(const wchar_t*, int, const SIZE*, int, bool, Galvane3::GVLoadCallback,
                                   void*, Galvane3::IGVImage2**) override
            {
                return E_FAIL;
            }
            HRESULT ReportUsage(int, int, const void*) override { return E_FAIL; }
            HRESULT GetAppKey(int, CZelStringW*, CZelStringW*) override { return E_FAIL; }
        } host;
        host.profile = profile.Get();

        // No library in the folder: still S_OK, with a null module.
        CUploadMgr without;
        EXPECT_EQ(without.Init(&host, Wide(dir / "data")), S_OK);
        ASSERT_NE(without.GetAccountStore(), nullptr);
        // An account can be looked up although the test has stored none.
        EXPECT_NE(without.GetAccountStore()->FindAccount(0), nullptr);
        ASSERT_NE(without.GetLibrary(), nullptr);
        EXPECT_EQ(without.GetLibrary()->module, nullptr);
        // The record knows its manager even when no library was found, so a null module is the
        // sign to check for and not a null record.
        EXPECT_EQ(without.GetLibrary()->owner, &without);
        without.DestroyLibrary();
        without.DestroyAccountStore();

        // A folder separate from the one used above, so the first manager really had no library to
        // find.
        CopyLibraryTo(dir / "plugin");
        CUploadMgr with;
        EXPECT_EQ(with.Init(&host, Wide(dir / "plugin")), S_OK);
        ASSERT_NE(with.GetLibrary(), nullptr);
        EXPECT_NE(with.GetLibrary()->module, nullptr);
        with.DestroyLibrary();
        with.DestroyAccountStore();
        // Destroying the library also clears the manager's pointer to the record.
        EXPECT_EQ(with.GetLibrary(), nullptr);
    }
    CoUninitialize();
}
