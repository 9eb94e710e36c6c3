// The plug-in interfaces: identifiers spelled as their registry form, and every operation in
// its slot, read from pointers to the pure virtual members.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "plugin/gv_image2.h"
#include "plugin/launch_param.h"
#include "plugin/media_info.h"
#include "plugin/plugin_base.h"
#include "slot_of.h"

namespace {

// Pins the binary contract between host and plug-ins: identifiers are turned into text and
// compared with the spelled-out registry form, and SlotOf turns each member pointer into its table
// position. The tests share no state and call no interface, so no plug-in is loaded. This helper
// pads each field with zeros and writes upper case, so the closing bytes 0x00, 0x44 become "0044";
// the 36 characters and terminator fit the 40 of the buffer.
std::string Text(const GUID& g)
{
    char buf[40];
    snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
             g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

} // namespace

TEST(PluginInterfaces, IdentifiersAreTheProtocolOnes)
{
    struct Case {
        // Bound by reference to the header's constants, so the table compares the very objects
        // that the modules use.
        const GUID& id;
        const char* text;
    } cases[] = {
        {CLSID_APPPluginObject, "CDCDF20D-B59B-4ACD-A5FB-7344DBBA0044"},
        {CLSID_RetaskaMgr, "6E9AE369-9BC8-427C-AD37-085444C9482F"},
        {IID_IAPPPluginBase, "5CB8B38F-3833-4783-93AB-3CF65A1D7CE9"},
        {IID_IPluginNocterra, "04DFEF1B-A577-48D9-8AE9-6C0320109AEE"},
        {IID_IRetaska, "BFC9E18A-EDDB-477F-92B9-82CA66312FF8"},
        {IID_IPluginNocterraLaunchParam, "AB1305E4-F7DB-4C5E-B4F1-6E4E861888C2"},
        {IID_IRetaskaLaunchParam, "C872B080-8757-4A58-9F39-00794BDF1A12"},
        {IID_IMediaInfoSet, "96564116-0896-4C9D-A1F9-8934DE117EA2"},
        {IID_IMediaInfoBase, "79E7A676-1364-496A-A4F9-210425586E12"},
        {IID_IGVImage2, "3B85E39F-DC6E-447F-A58D-2695A5476CBC"},
    };
    // Text returns a std::string, so this compares characters and not addresses, and a failure
    // prints both spellings.
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.id), c.text);
    EXPECT_EQ(GV_S_PHOTO_SAVED, 0x00F00000);
    // The top bit of 0x00F00000 is clear, so the value is positive as an HRESULT and SUCCEEDED
    // accepts it.
    EXPECT_TRUE(SUCCEEDED(GV_S_PHOTO_SAVED));
    EXPECT_EQ(PLUGIN_REFUSAL_BUFFER_CHARS, 1025);
}

TEST(PluginInterfaces, PluginBaseHasThirteenSlotsInOrder)
{
    // Slots 0 to 2 are inherited from IUnknown, which puts the first operation of the interface
    // itself at 3.
    EXPECT_EQ(SlotOf(&IAPPPluginBase::QueryInterface), 0);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::AddRef), 1);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::Release), 2);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::Initialize), 3);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::Uninitialize), 4);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::Launch), 5);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::Close), 6);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::GetRunState), 7);
    // The reserved operations hold their places: without these two, GetCloseRefusalText would move
    // from 10 to 8, and a plug-in built earlier would be entered at the wrong function.
    EXPECT_EQ(SlotOf(&IAPPPluginBase::Reserved1), 8);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::Reserved2), 9);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::GetCloseRefusalText), 10);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::GetPluginKind), 11);
    EXPECT_EQ(SlotOf(&IAPPPluginBase::Reserved3), 12);
    // One table pointer and nothing else: no data, no destructor slots.
    EXPECT_EQ(sizeof(IAPPPluginBase), sizeof(void*));
}

TEST(PluginInterfaces, DerivedPluginInterfacesContinueAtThirteen)
{
    EXPECT_EQ(SlotOf(&IPluginNocterra::SetLaunchParam), 13);
    // An inherited operation keeps its base slot, so the host can call it through either interface
    // type.
    EXPECT_EQ(SlotOf(&IPluginNocterra::GetPluginKind), 11);
    // The base fills 0 to 12. One more operation there would shift this whole run, and
    // SetLaunchParam above, by one.
    EXPECT_EQ(SlotOf(&IRetaska::GetApplication), 13);
    EXPECT_EQ(SlotOf(&IRetaska::GetHostWindow), 14);
    // The same name sits in slot 9 of IAPPFramework, so the two tables are not interchangeable
    // although the operations look alike.
    EXPECT_EQ(SlotOf(&IRetaska::GetAppTitle), 15);
    EXPECT_EQ(SlotOf(&IRetaska::GetCurrentSkinName), 16);
    EXPECT_EQ(SlotOf(&IRetaska::GetCurrentLanguageName), 17);
    EXPECT_EQ(SlotOf(&IRetaska::GetProfile), 18);
    EXPECT_EQ(SlotOf(&IRetaska::MessageBox), 19);
}

TEST(PluginInterfaces, LaunchParametersAndPhotoInterfaces)
{
    EXPECT_EQ(SlotOf(&IPluginNocterraLaunchParam::GetParentWindow), 3);
    EXPECT_EQ(SlotOf(&IPluginNocterraLaunchParam::GetMediaSet), 4);
    // The two launch parameters agree in slots 3 and 4 but part here: this one takes a picture in,
    // while slot 5 of IRetaskaLaunchParam hands one out.
    EXPECT_EQ(SlotOf(&IPluginNocterraLaunchParam::SetResultImage), 5);
    EXPECT_EQ(SlotOf(&IRetaskaLaunchParam::GetParentWindow), 3);
    EXPECT_EQ(SlotOf(&IRetaskaLaunchParam::GetMediaSet), 4);
    EXPECT_EQ(SlotOf(&IRetaskaLaunchParam::GetImage), 5);

    EXPECT_EQ(SlotOf(&IMediaInfoSet::GetCount), 3);
    EXPECT_EQ(SlotOf(&IMediaInfoSet::GetItem), 4);
    EXPECT_EQ(SlotOf(&IMediaInfoBase::GetFilePath), 3);
    EXPECT_EQ(SlotOf(&IMediaInfoBase::GetFileSize), 4);
    EXPECT_EQ(SlotOf(&IMediaInfoBase::GetModifyTime), 5);
    EXPECT_EQ(SlotOf(&IMediaInfoBase::GetShootingTime), 6);
    EXPECT_EQ(SlotOf(&IMediaInfoBase::GetFrameSize), 7);
    EXPECT_EQ(SlotOf(&IMediaInfoBase::GetThumbnail), 8);
    EXPECT_EQ(SlotOf(&IMediaInfoBase::GetISOSpeed), 9);

    // Only a sample of this table is checked. A slot added or removed before Reserved2 shows up,
    // but two unchecked neighbours changing places would not.
    EXPECT_EQ(SlotOf(&IGVImage2::GetType), 3);
    EXPECT_EQ(SlotOf(&IGVImage2::GetSize), 7);
    EXPECT_EQ(SlotOf(&IGVImage2::Clone), 8);
    EXPECT_EQ(SlotOf(&IGVImage2::Reserved2), 17);
}

// The host interface slots a plug-in calls; the whole table belongs to the application
// object's tests.
TEST(PluginInterfaces, HostSlotsPluginsReach)
{
    // Declared in the base IQueryAppFrameworkStatus, so IAPPFramework's own operations start at 4.
    EXPECT_EQ(SlotOf(&IAPPFramework::IsAppExiting), 3);
    EXPECT_EQ(SlotOf(&IAPPFramework::GetApplication), 5);
    EXPECT_EQ(SlotOf(&IAPPFramework::GetMainWindow), 6);
    EXPECT_EQ(SlotOf(&IAPPFramework::GetAppTitle), 9);
    EXPECT_EQ(SlotOf(&IAPPFramework::GetCurrentSkinName), 10);
    EXPECT_EQ(SlotOf(&IAPPFramework::GetCurrentLanguageName), 11);
    EXPECT_EQ(SlotOf(&IAPPFramework::GetProfile), 12);
    EXPECT_EQ(SlotOf(&IAPPFramework::MessageBox), 15);
    EXPECT_EQ(SlotOf(&IAPPFramework::GetPlugin), 25);
    EXPECT_EQ(SlotOf(&IAPPFramework::RunPlugin), 26);
    EXPECT_EQ(SlotOf(&IAPPFramework::ClosePlugin), 27);
}
