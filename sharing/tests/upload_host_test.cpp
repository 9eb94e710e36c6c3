// The upload host over a real plug-in manager initialised with the shell's stand-in framework:
// its slot order, the links every slot checks, the application keys, the paths below the
// plug-in's folder, and the life of the upload manager and the web-sharing library.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "share_settings.h"

#include "host_test_doubles.h"
#include "lumora/element.h"
#include "photoedit/image_load_tools.h"
#include "photoedit/picture_export.h"
#include "photoedit/retaska_mgr.h"
#include "photoedit/ui_cursor_set.h"
#include "photoedit/ui_main_frame.h"
#include "sharing/share_picture_funcs.h"
#include "sharing/sharing_module.h"
#include "sharing/upload_host.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_library.h"
#include "sharing/cipher_key.h"
#include "slot_of.h"
#include "testing/temp_dir.h"
#include "win/registry.h"
#include "win/text_convert.h"

namespace fs = std::filesystem;

namespace {

// Runs CUploadHost over a real CRetaskaMgr that was initialised with a fake framework, then
// compares what the host's slots return with what the fake holds or has recorded. The fixture
// builds framework, manager and host in that order, and points the sharing module at a temporary
// plug-in folder. The lifetime tests read the manager's reference count and look for the share
// picture on disk to see what a delete, a Shutdown or a released link gives up. The module folder,
// settings, host factory and picture functions live outside the fixture's objects, so whoever
// changes them puts them back or clears them.
std::wstring Text(const CZelStringW& text)
{
    return text.GetString();
}

// A null value is passed on as empty text, which is how the key test blanks its own overrides.
void SetSetting(const wchar_t* name, const wchar_t* value)
{
    sharetest::SetShareSetting(name, value ? value : L"");
}

class UploadHostTest : public ::testing::Test {
protected:
    // A failed ASSERT_EQ leaves SetUp early, and TearDown still runs. m_host is null at that
    // point, so TearDown has to allow for that.
    void SetUp() override
    {
        m_framework = new CFakeAppFramework();
        m_framework->m_profile = new CFakeProfile();
        m_manager = new CRetaskaMgr();
        ASSERT_EQ(m_manager->Initialize(m_framework), S_OK);
        // This folder is the root of the layout paths, and the library test puts its copy of
        // Nubivex.so there.
        SharingSetModuleFolder(NrUtf8ToWide((m_dir / "plugin").string()).c_str());
        fs::create_directories(m_dir / "plugin");
        m_host = new CUploadHost(m_manager);
    }
    void TearDown() override
    {
        // Shutdown has to come before the delete: the destructor alone leaves the upload manager,
        // its library and its account store alive. A test that deletes the host itself must set
        // m_host to null or to a new host.
        if (m_host) {
            m_host->Shutdown();
            delete m_host;
        }
        // Without this reset the module folder would still name this test's temporary folder when
        // the next test starts.
        SharingSetModuleFolder(nullptr);
        // The manager is let go before the framework it was initialised with.
        m_manager = nullptr;
        m_framework = nullptr;
    }

    nrtest::CTempDir m_dir;
    CGVAutoPtr<CFakeAppFramework> m_framework;
    CGVAutoPtr<CRetaskaMgr> m_manager;
    CUploadHost* m_host = nullptr;
};

} // namespace

TEST(UploadMgrHostContract, SlotsInTheirFixedOrder)
{
    // Position 0 means that no virtual method, the destructor included, is declared ahead of
    // GetFramework. Callers built against the interface call by position, so a method inserted in
    // the middle would shift each later one and fail here.
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetFramework), 0);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetEventServ), 1);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetApplication), 2);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetMainWindow), 3);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetResources), 4);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetProfile), 5);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetString), 6);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::NotifyModal), 7);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::MessageBox), 8);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetCursor), 9);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetWebShareLayoutPath), 10);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetWebWinLayoutPath), 11);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetIconsFolder), 12);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetAppTitle), 13);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::LoadThumbnail), 14);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::CalcDecodeScaleLevel), 15);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::ResizeDib), 16);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::CreatePictureFromDib), 17);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::LoadUserDefImg), 18);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::ReportUsage), 19);
    EXPECT_EQ(SlotOf(&IUploadMgrHost::GetAppKey), 20);
}

TEST_F(UploadHostTest, AppKeysDefaultToTheShippedOnesAndASettingOverridesThem)
{
    struct Case {
        int service;
        const wchar_t *key, *secret;
    } cases[] = {
        {1, L"517048263915402", L"7a41c0e9b2d58f3607e1a4c9d2b5f083"},
        {2, L"Qx7pLm2Rt9WvZk4Nc8Hs1a", L"Tn5Yb8Kq2Wz7Jx4Hf9Lr3Vc6Pd1Mg0Ss8Ae5Uo2Ik7R"},
        {3, L"5e2b9c07a4f1d836e0b7c2a95f4d1e68", L"c3a0f8e61b7d4925"},
        {4, L"webapp_58241", L"b81f0d6a3c9e5724f0a8d1c6b3e9f2750d4a8c1e"},
    };
    for (const Case& c : cases) {
        CZelStringW key, secret;
        EXPECT_EQ(m_host->GetAppKey(c.service, &key, &secret), S_OK);
        EXPECT_EQ(Text(key), c.key);
        EXPECT_EQ(Text(secret), c.secret);
    }
    // 0 and 5 lie just outside the known services 1 to 4, and -1 is negative. The prefilled texts
    // show that a refused call writes to neither output.
    for (int service : {0, 5, -1}) {
        CZelStringW key(L"kept"), secret(L"also kept");
        EXPECT_EQ(m_host->GetAppKey(service, &key, &secret), E_FAIL);
        EXPECT_EQ(Text(key), L"kept");
        EXPECT_EQ(Text(secret), L"also kept");
    }
    // The setting name ends in the service number, so these two values apply to service 3 alone.
    SetSetting(L"AppKey3", L"own-key");
    SetSetting(L"AppSecret3", L"own-secret");
    CZelStringW key, secret;
    EXPECT_EQ(m_host->GetAppKey(3, &key, &secret), S_OK);
    EXPECT_EQ(Text(key), L"own-key");
    EXPECT_EQ(Text(secret), L"own-secret");
    // key and secret still hold service 3's overrides here, so the right answer shows that the
    // call replaces old text and that the override does not reach service 1.
    EXPECT_EQ(m_host->GetAppKey(1, &key, &secret), S_OK);
    EXPECT_EQ(Text(key), L"517048263915402");
    // Blanked so that the overrides do not outlast this test.
    SetSetting(L"AppKey3", nullptr);
    SetSetting(L"AppSecret3", nullptr);
}

TEST_F(UploadHostTest, EveryLinkIsCheckedBeforeItIsUsed)
{
    PubLumora::Element* owner = PubLumora::Element::Create(0);
    ASSERT_NE(owner, nullptr);
    // No owner: nothing is shown.
    EXPECT_EQ(m_host->MessageBox(nullptr, L"text", 1, 2, 1), -1);
    EXPECT_TRUE(m_framework->m_boxes.empty());
    m_framework->m_boxAnswer = 3;
    // The three numbers differ, so a swapped pair would show in the recorded box: buttons 12, icon
    // 1, default button 4. No caption is passed; the recorded one is the framework's title. The
    // fake's answer 3 comes back unchanged.
    EXPECT_EQ(m_host->MessageBox(owner, L"text", 12, 1, 4), 3);
    ASSERT_EQ(m_framework->m_boxes.size(), 1u);
    EXPECT_EQ(m_framework->m_boxes[0].owner, owner);
    EXPECT_EQ(m_framework->m_boxes[0].caption, L"Host Title");
    EXPECT_EQ(m_framework->m_boxes[0].buttons, 12);
    EXPECT_EQ(m_framework->m_boxes[0].icon, 1);
    EXPECT_EQ(m_framework->m_boxes[0].defaultButton, 4);

    // Without an edit window (none yet, or gone) its parts are not there; the real window's
    // are seen through the test host (photoedit_host_tests).
    CZelStringW text(L"stale");
    // The value 1 is only a non-null marker and must not be dereferenced; the test reads nothing
    // but the result code.
    PubLumora::Window* window = reinterpret_cast<PubLumora::Window*>(1);
    // A string that cannot be had is answered as empty text through a pointer that can still be
    // dereferenced, so the earlier "stale" does not come back.
    EXPECT_EQ(Text(*m_host->GetString(&text, "IDS_SELECTUPLOADWARN")), L"");
    EXPECT_EQ(m_host->GetMainWindow(&window), E_FAIL);
    PubLumora::Resources* resources = nullptr;
    EXPECT_EQ(m_host->GetResources(&resources), E_FAIL);
    EXPECT_EQ(m_host->GetCursor(0), nullptr);
    EXPECT_EQ(m_host->GetCursor(1), nullptr);
    EXPECT_EQ(m_host->GetCursor(2), nullptr);

    // The framework, profile and title come through the manager; no assist window yet.
    IAPPFramework* framework = nullptr;
    ASSERT_EQ(m_host->GetFramework(&framework), S_OK);
    EXPECT_EQ(framework, static_cast<IAPPFramework*>(m_framework.Get()));
    // The slot hands out a reference of its own, which the caller has to release; the same goes
    // for the profile and the event service below.
    framework->Release();
    IAPPProfile* profile = nullptr;
    ASSERT_EQ(m_host->GetProfile(&profile), S_OK);
    EXPECT_EQ(profile, static_cast<IAPPProfile*>(m_framework->m_profile.Get()));
    profile->Release();
    EXPECT_EQ(Text(*m_host->GetAppTitle(&text)), L"Host Title");
    Galvane3::IGVEventServ* events = nullptr;
    // The event service is the manager's assist window, so the slot fails until CreateAssistWnd
    // has run.
    EXPECT_EQ(m_host->GetEventServ(&events), E_FAIL);
    ASSERT_EQ(m_manager->CreateAssistWnd(), S_OK);
    ASSERT_EQ(m_host->GetEventServ(&events), S_OK);
    EXPECT_EQ(events, static_cast<Galvane3::IGVEventServ*>(m_manager->GetAssistWnd()));
    events->Release();
    EXPECT_EQ(m_host->GetFramework(nullptr), E_FAIL);
    CUploadImageData* thumb = nullptr;
    EXPECT_EQ(m_host->LoadThumbnail(L"/nowhere.jpg", &thumb), E_FAIL); // no session loader

    // Without the manager every slot answers its failure.
    CUploadHost orphan(nullptr);
    EXPECT_EQ(orphan.GetFramework(&framework), E_FAIL);
    EXPECT_EQ(orphan.GetProfile(&profile), E_FAIL);
    EXPECT_EQ(orphan.GetMainWindow(&window), E_FAIL);
    // The owner is valid this time, so -1 can only come from the missing manager.
    EXPECT_EQ(orphan.MessageBox(owner, L"t", 1, 2, 1), -1);
    EXPECT_EQ(orphan.GetCursor(0), nullptr);
    EXPECT_EQ(Text(*orphan.GetString(&text, "IDS_SELECTUPLOADWARN")), L"");
    EXPECT_EQ(Text(*orphan.GetAppTitle(&text)), L"");
    EXPECT_EQ(orphan.ReportUsage(3101, 1, "x"), E_FAIL);
    // Still the single box from the call with an owner: the orphan host showed none.
    EXPECT_EQ(m_framework->m_boxes.size(), 1u);
    owner->Release();
}

TEST_F(UploadHostTest, LayoutPathsLieBelowThePluginsFolderAndUsageIsForwardedWhole)
{
    std::wstring plugin = NrUtf8ToWide((m_dir / "plugin").string());
    CZelStringW path;
    // The folder was set without a closing slash, so the separator is added when the path is
    // built. The same path object serves all three calls, and each must replace the text before
    // it.
    EXPECT_EQ(Text(*m_host->GetWebShareLayoutPath(&path)), plugin + L"/UI/WebShare.xml");
    EXPECT_EQ(Text(*m_host->GetWebWinLayoutPath(&path)), plugin + L"/UI/WebWin.xml");
    EXPECT_EQ(Text(*m_host->GetIconsFolder(&path)), plugin + L"/UI/Icons");

    // The zero bytes matter: a block handled as a C string would end after two of its seven bytes.
    // The length passed beside it has to decide how much is forwarded.
    const BYTE block[7] = {0x02, 0x41, 0x00, 0x6E, 0x00, 0x6E, 0x00};
    m_host->ReportUsage(3101, 7, block);
    ASSERT_EQ(m_framework->m_usageBlocks.size(), 1u);
    EXPECT_EQ(m_framework->m_usage[0].first, 3101);
    EXPECT_EQ(m_framework->m_usageBlocks[0].first, 7);
    EXPECT_EQ(m_framework->m_usageBlocks[0].second, std::vector<BYTE>(block, block + 7));
}

TEST_F(UploadHostTest, OnlyShutdownFreesTheUploadManagerAndItsLibrary)
{
    // The library must be in place before StartUpload, since the upload manager's library is
    // expected to be loaded right after that call.
    fs::path library = m_dir / "plugin" / "Nubivex.so";
    fs::copy_file(NUBIVEX_LIBRARY_PATH, library);
    // This picture does not exist, yet StartUpload must still set up the manager, library and
    // account store.
    std::string missing = (m_dir / "missing.jpg").string();
    m_host->StartUpload({CZelStringW(NrUtf8ToWide(missing).c_str())}, 3);
    CUploadMgr* upload = m_host->GetUploadMgr();
    ASSERT_NE(upload, nullptr);
    ASSERT_NE(upload->GetLibrary(), nullptr);
    ASSERT_NE(upload->GetLibrary()->module, nullptr);
    EXPECT_NE(upload->GetAccountStore(), nullptr);
    EXPECT_EQ(upload->GetHost(), static_cast<IUploadMgrHost*>(m_host));
    // A second share keeps the same manager.
    m_host->StartUpload({CZelStringW(NrUtf8ToWide(missing).c_str())}, 1);
    EXPECT_EQ(m_host->GetUploadMgr(), upload);

    // The deleting destructor alone lets the plug-in manager go and leaves the rest.
    LONG before = m_manager->AddRef();
    m_manager->Release();
    delete static_cast<IUploadMgrHost*>(m_host);
    // Cleared so that TearDown does not delete the host a second time if a later check ends the
    // test.
    m_host = nullptr;
    LONG after = m_manager->AddRef();
    m_manager->Release();
    EXPECT_EQ(after, before - 1);
    EXPECT_NE(upload->GetLibrary()->module, nullptr);
    // The library and the store are freed through the upload manager's own methods, so both calls
    // must come before its delete.
    upload->DestroyLibrary();
    upload->DestroyAccountStore();
    delete upload;

    // Shutdown frees manager, store and library and deletes the share picture; the library
    // stays mapped.
    m_host = new CUploadHost(m_manager);
    m_host->StartUpload({CZelStringW(NrUtf8ToWide(missing).c_str())}, 2);
    ASSERT_NE(m_host->GetUploadMgr(), nullptr);
    CZelStringW share;
    ASSERT_TRUE(GetShareImagePath(&share));
    // The file is written by hand, so that its absence after Shutdown proves a deletion.
    std::ofstream(NrWideToUtf8(share.GetString())) << "jpeg";
    m_host->Shutdown();
    EXPECT_EQ(m_host->GetUploadMgr(), nullptr);
    EXPECT_FALSE(fs::exists(NrWideToUtf8(share.GetString())));
    // RTLD_NOLOAD loads nothing: it returns a handle only if the library is already mapped. A
    // successful call adds a reference, which dlclose gives back.
    void* mapped = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(mapped, nullptr);
    if (mapped)
        dlclose(mapped);
    // TearDown will call Shutdown on this host again, so a second call has to be harmless.
    IAPPFramework* framework = nullptr;
    EXPECT_EQ(m_host->GetFramework(&framework), E_FAIL); // the plug-in manager went too
}

TEST_F(UploadHostTest, TheEditWindowsHostRunsShutdownWhenTheWindowLetsItGo)
{
    PFN_CreateEditUploadHost before = RetaskaGetUploadHostFactory();
    // The factory is emptied first, because registration fills only an empty place.
    RetaskaSetUploadHostFactory(nullptr);
    SharingRegisterUploadHost();
    EXPECT_EQ(RetaskaGetUploadHostFactory(), &SharingCreateEditUploadHost);
    // Web sharing's picture steps get the plug-in's routines at the same time.
    ASSERT_NE(SharingGetPictureFuncs(), nullptr);
    EXPECT_EQ(SharingGetPictureFuncs()->exportPictureToFile, &ExportPictureToFile);
    EXPECT_EQ(SharingGetPictureFuncs()->loadPictureFitScreen, &LoadPictureFitScreen);

    std::unique_ptr<IEditUploadHost> link(SharingCreateEditUploadHost(m_manager));
    ASSERT_NE(link, nullptr);
    std::string missing = (m_dir / "missing.jpg").string();
    EXPECT_EQ(link->StartUpload({CZelStringW(NrUtf8ToWide(missing).c_str())}, 3), S_OK);
    CZelStringW share;
    ASSERT_TRUE(GetShareImagePath(&share));
    std::ofstream(NrWideToUtf8(share.GetString())) << "jpeg";
    LONG held = m_manager->AddRef();
    m_manager->Release();
    // Deleting through the edit window's link must run Shutdown by itself, unlike a plain delete
    // of CUploadHost. The vanished share picture and the lost manager reference are the evidence.
    link.reset();
    EXPECT_FALSE(fs::exists(NrWideToUtf8(share.GetString())));
    LONG after = m_manager->AddRef();
    m_manager->Release();
    EXPECT_EQ(after, held - 1);

    // A build that registered its own host keeps it.
    SharingRegisterUploadHost();
    RetaskaSetUploadHostFactory(before);
    SharingRegisterUploadHost();
    // If a factory was there before the test, registration must leave it alone; if there was none,
    // the sharing module's own is filled in.
    EXPECT_EQ(RetaskaGetUploadHostFactory(), before ? before : &SharingCreateEditUploadHost);
    RetaskaSetUploadHostFactory(before);
    SharingSetPictureFuncs(nullptr);
}
