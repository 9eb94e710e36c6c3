// The library's contract as the plug-in binds it: every slot, id and code pinned, and nothing
// exported but DllGetClassObject.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "nubivex/nubivex.h"
#include "slot_of.h"

namespace {

// Pins what a separately built caller relies on: ids, constants, the order of virtual methods and
// the single exported function. The tests up to the slot checks look at the values and interfaces
// declared in the header. The last two work on the built library at NUBIVEX_PATH, first listing
// its symbols with nm, then loading it and asking its entry for objects. The tests share no state
// and can run in any order.
std::string GuidText(const GUID& g)
{
    // The text takes 36 characters, 32 hex digits and 4 dashes, plus the terminator.
    char text[40];
    snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
             g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

TEST(NubivexContract, IdsAreTheOnesTheProgramAsksFor)
{
    const std::pair<GUID, const char*> ids[] = {
        {CLSID_NubivexService1, "2B1150F4-1091-4830-9E0E-AF739BCCE30B"},
        {CLSID_NubivexService2, "8D07712F-0D11-4472-A5FB-60D453C230A1"},
        {CLSID_NubivexService3, "1DDE22DF-5528-4EA6-894B-364E366EF1F3"},
        {CLSID_NubivexService4, "536BE916-8856-491A-89A1-BADAEFFE9F0B"},
        {IID_IVtrNubivexSignin, "565D5ECA-750D-405F-9BAB-96D32371B736"},
        {IID_IVtrNubivex, "0951110A-1EA9-45E2-86E6-3F58F202014D"},
        {IID_IVtrTwitterLogin, "FA28EB9C-21E5-473D-8D01-A9D1961186B4"},
        {IID_IVtrMixiLogin, "CAB5BDE4-0C0B-44EB-B611-3DD613335C7F"},
        {IID_IVtrNubivexSyncExitCtrl, "238E8CE6-9221-4A66-B8B9-24D382C24218"},
        {IID_IVtrFacebookDrive, "2CA99D26-E5C8-4755-905E-71F779B3068F"},
        {IID_IVtrFlickrDrive, "54CC9043-F7D3-456F-86DC-902A400C2C86"},
        {IID_IVtrMixiDrive, "8A637D49-990C-46E2-B099-4D913E7150CA"},
        {IID_IVtrNubivexGetMediaCB, "11BEAD8A-4577-4334-980D-8C4AC7231762"},
        {IID_IVtrNubivexUploadCB, "EBCEAC8E-3F54-4EFC-98BB-C0CF36AFDFA8"},
        {IID_IVtrNubivexMediaObject, "FDBA40C4-C160-422B-BEF1-7984DDAC7AAD"},
        {IID_IVtrNubivexPhotoObject, "1D41BC67-621C-433B-A08B-B06E472B0F14"},
        {IID_IVtrNubivexMessageObject, "2742CCD2-1730-4CF0-A6EC-25003046681D"},
        {IID_IVtrNubivexAlbumObject, "DC267973-7AD0-4243-8F44-53F6CA6AAB01"},
    };
    // Comparing texts rather than GUID structures makes a failure print both ids in readable form.
    for (const auto& [id, text] : ids)
        EXPECT_EQ(GuidText(id), text);
}

TEST(NubivexContract, CodesAreNegativeAndPinned)
{
    // HRESULT is signed, so the codes are cast to compare them with the unsigned literals.
    EXPECT_EQ(static_cast<uint32_t>(NBX_E_AUTH), 0x809E0001u);
    EXPECT_EQ(static_cast<uint32_t>(NBX_E_NETWORK), 0x809E0003u);
    // The top bit, set in 0x809E0001, makes the code negative as a signed 32-bit value, which is
    // how HRESULT tests recognise failure.
    EXPECT_LT(NBX_E_AUTH, 0);
    EXPECT_LT(NBX_E_NETWORK, 0);
    EXPECT_EQ(NBX_QUERY_USER_INFO, 8);
    EXPECT_EQ(NBX_JUDGE_COMPLETE, 0);
    EXPECT_EQ(NBX_JUDGE_GO_ON, 1);
    EXPECT_EQ(NBX_JUDGE_FAILED, 2);
}

TEST(NubivexContract, SlotsAreInTheirPlaces)
{
    // Slots count from 0, and the three IUnknown methods fill 0 to 2, so an interface's own
    // methods start at 3. A method inserted or moved shifts those after it, and a caller built
    // with the old order would then call the wrong function.
    EXPECT_EQ(SlotOf(&IVtrNubivexSignin::QueryInterface), 0);
    EXPECT_EQ(SlotOf(&IVtrNubivexSignin::Release), 2);
    EXPECT_EQ(SlotOf(&IVtrNubivexSignin::Init), 3);
    EXPECT_EQ(SlotOf(&IVtrNubivexSignin::Restore), 4);
    EXPECT_EQ(SlotOf(&IVtrNubivexSignin::SetPageCallback), 5);
    EXPECT_EQ(SlotOf(&IVtrNubivexSignin::LoginUrl), 6);
    EXPECT_EQ(SlotOf(&IVtrNubivexSignin::Complete), 7);
    EXPECT_EQ(SlotOf(&IVtrNubivexSignin::Judge), 8);
    EXPECT_EQ(SlotOf(&IVtrNubivex::Query), 6);
    // The gap at 4 belongs to Reserved4, which has to stay in the interface for GetName to keep
    // slot 5.
    EXPECT_EQ(SlotOf(&IVtrNubivexUserInfo::GetId), 3);
    EXPECT_EQ(SlotOf(&IVtrNubivexUserInfo::GetName), 5);
    EXPECT_EQ(SlotOf(&IVtrTwitterLogin::LoginUrl), 3);
    EXPECT_EQ(SlotOf(&IVtrTwitterLogin::Complete), 4);
    EXPECT_EQ(SlotOf(&IVtrMixiLogin::Complete), 3);
    EXPECT_EQ(SlotOf(&IVtrMixiLogin::Renewal), 4);
    EXPECT_EQ(SlotOf(&IVtrMixiLogin::Renew), 5);
    EXPECT_EQ(SlotOf(&IVtrNubivexSyncExitCtrl::ShouldContinue), 3);
    EXPECT_EQ(SlotOf(&IVtrNubivexPageCB::OnPage), 3);
    EXPECT_EQ(NBX_ID_CAPACITY, 260);
    EXPECT_EQ(NBX_LINK_CAPACITY, 780);
    EXPECT_EQ(NBX_MEDIA_KIND_PHOTO, 2);
}

TEST(NubivexContract, UploadAndAlbumSlotsAreInTheirPlaces)
{
    EXPECT_EQ(SlotOf(&IVtrNubivex::Upload), 7);
    EXPECT_EQ(SlotOf(&IVtrNubivex::Reserved8), 8);
    EXPECT_EQ(SlotOf(&IVtrNubivex::Cancel), 9);
    // The three drive interfaces are not interchangeable: Create sits at 8, 7 and 4 in turn. Slots
    // that are skipped here still count, because removing one of the methods between List and
    // Create would move Create.
    EXPECT_EQ(SlotOf(&IVtrFacebookDrive::List), 3);
    EXPECT_EQ(SlotOf(&IVtrFacebookDrive::Create), 8);
    EXPECT_EQ(SlotOf(&IVtrFlickrDrive::List), 4);
    EXPECT_EQ(SlotOf(&IVtrFlickrDrive::Create), 7);
    EXPECT_EQ(SlotOf(&IVtrFlickrDrive::Add), 8);
    EXPECT_EQ(SlotOf(&IVtrMixiDrive::List), 3);
    EXPECT_EQ(SlotOf(&IVtrMixiDrive::Create), 4);
    EXPECT_EQ(SlotOf(&IVtrNubivexAlbumCollection::First), 3);
    EXPECT_EQ(SlotOf(&IVtrNubivexAlbumCollection::Next), 4);
    EXPECT_EQ(SlotOf(&IVtrNubivexAlbumCollection::IsDone), 5);
    EXPECT_EQ(SlotOf(&IVtrNubivexAlbumCollection::Current), 6);
    EXPECT_EQ(SlotOf(&IVtrNubivexAlbumCollection::Count), 7);
    EXPECT_EQ(SlotOf(&IVtrNubivexGetMediaCB::OnAlbums), 3);
    EXPECT_EQ(SlotOf(&IVtrNubivexGetMediaCB::OnDone), 4);
    EXPECT_EQ(SlotOf(&IVtrNubivexUploadCB::OnStart), 3);
    EXPECT_EQ(SlotOf(&IVtrNubivexUploadCB::OnProgress), 4);
    EXPECT_EQ(SlotOf(&IVtrNubivexUploadCB::OnDone), 5);
    EXPECT_EQ(SlotOf(&IVtrNubivexMediaObject::GetId), 3);
    EXPECT_EQ(SlotOf(&IVtrNubivexMediaObject::Kind), 4);
    EXPECT_EQ(SlotOf(&IVtrNubivexMediaObject::MediaReserved7), 7);
    EXPECT_EQ(SlotOf(&IVtrNubivexMediaObject::GetPath), 8);
    EXPECT_EQ(SlotOf(&IVtrNubivexMediaObject::GetLink), 9);
    EXPECT_EQ(SlotOf(&IVtrNubivexMediaObject::MediaReserved10), 10);
    EXPECT_EQ(SlotOf(&IVtrNubivexPhotoObject::GetTitle), 4);
    EXPECT_EQ(SlotOf(&IVtrNubivexPhotoObject::GetDescription), 5);
    EXPECT_EQ(SlotOf(&IVtrNubivexPhotoObject::GetTags), 6);
    EXPECT_EQ(SlotOf(&IVtrNubivexPhotoObject::Privacy), 9);
    EXPECT_EQ(SlotOf(&IVtrNubivexPhotoObject::PhotoReserved10), 10);
    EXPECT_EQ(SlotOf(&IVtrNubivexMessageObject::GetMessage), 5);
    EXPECT_EQ(SlotOf(&IVtrNubivexMessageObject::MessageReserved6), 6);
    EXPECT_EQ(SlotOf(&IVtrNubivexAlbumObject::GetName), 4);
    EXPECT_EQ(SlotOf(&IVtrNubivexAlbumObject::GetDescription), 5);
    EXPECT_EQ(SlotOf(&IVtrNubivexAlbumObject::Value), 7);
    EXPECT_EQ(SlotOf(&IVtrNubivexAlbumObject::AlbumReserved9), 9);
}

TEST(NubivexContract, OnlyTheEntryIsExported)
{
    // -D with --defined-only lists the dynamic symbols that the library itself defines and leaves
    // out those it imports. The single quotes keep a path with spaces in one piece for the shell.
    std::string command = std::string("nm -D --defined-only '") + NUBIVEX_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string symbols;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // Columns: address, kind, name.
        size_t space = text.rfind(' ');
        // fgets keeps the newline, so each name ends in "\n" and the expected text does too. A
        // second exported symbol would add another line and fail the comparison.
        symbols += text.substr(space + 1);
    }
    // Checked before the symbols, so that a missing nm or an unreadable library is reported as
    // such and not as a wrong list.
    ASSERT_EQ(pclose(pipe), 0) << "nm failed on " << NUBIVEX_PATH;
    EXPECT_EQ(symbols, "DllGetClassObject\n");
}

TEST(NubivexContract, EntryMakesObjectsOnlyForKnownClassesAndInterfaces)
{
    // RTLD_NOW resolves the library's function references at once, so an unresolved one fails here
    // rather than in a later call. RTLD_LOCAL keeps its symbols out of the global scope, so the
    // entry is fetched with dlsym.
    void* module = dlopen(NUBIVEX_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<PFN_NubivexDllGetClassObject>(dlsym(module, "DllGetClassObject"));
    ASSERT_NE(entry, nullptr);

    // In service order: service 1 is at index 0.
    const GUID classes[] = {CLSID_NubivexService1, CLSID_NubivexService2, CLSID_NubivexService3,
                            CLSID_NubivexService4};
    for (int service = 1; service <= 4; ++service) {
        SCOPED_TRACE(service);
        void* out = nullptr;
        ASSERT_EQ(entry(classes[service - 1], IID_IVtrNubivexSignin, &out), S_OK);
        auto* signin = static_cast<IVtrNubivexSignin*>(out);
        ASSERT_NE(signin, nullptr);
        // Each service's own login interface, and only its own.
        void* twitter = reinterpret_cast<void*>(1);
        // Starting from a non-null value proves that a refused QueryInterface writes null itself;
        // otherwise the null checks below would pass without it.
        void* mixi = reinterpret_cast<void*>(1);
        // Both sides are bools, so the line demands success for service 2 and refusal for the
        // other three.
        EXPECT_EQ(signin->QueryInterface(IID_IVtrTwitterLogin, &twitter) == S_OK, service == 2);
        EXPECT_EQ(signin->QueryInterface(IID_IVtrMixiLogin, &mixi) == S_OK, service == 4);
        EXPECT_EQ(twitter != nullptr, service == 2);
        EXPECT_EQ(mixi != nullptr, service == 4);
        // A granted interface carries its own reference, which has to go back for the final count
        // to reach zero.
        if (twitter)
            static_cast<IUnknown*>(twitter)->Release();
        if (mixi)
            static_cast<IUnknown*>(mixi)->Release();
        void* nubivex = nullptr;
        ASSERT_EQ(signin->QueryInterface(IID_IVtrNubivex, &nubivex), S_OK);
        EXPECT_EQ(static_cast<IVtrNubivex*>(nubivex)->Reserved3(), E_NOTIMPL);
        static_cast<IVtrNubivex*>(nubivex)->Release();
        // A result of 0 shows that the references added by the QueryInterface calls were all
        // returned and that this was the last one.
        EXPECT_EQ(signin->Release(), 0u);
    }

    void* out = reinterpret_cast<void*>(1);
    // An interface id in the place of the class id stands for an unknown class.
    EXPECT_EQ(entry(IID_IVtrNubivexSignin, IID_IVtrNubivexSignin, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    // Here the class is known, but the interface is one the entry does not give out for it.
    EXPECT_EQ(entry(CLSID_NubivexService1, IID_IVtrNubivexSyncExitCtrl, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    // With no place to put the result, the entry must fail instead of writing through the null
    // pointer.
    EXPECT_EQ(entry(CLSID_NubivexService1, IID_IVtrNubivexSignin, nullptr), E_FAIL);
    // Comes after the last Release, because the objects' code lies in the library being unloaded.
    dlclose(module);
}

} // namespace
