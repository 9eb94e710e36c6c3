// The file-type service over a real application profile in a temporary folder.
#include <gtest/gtest.h>

#include "shell/file_ext_service.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"
#include "xml/com.h"

namespace {

// Checks which extensions CFileExtService supports for a given OpenType value, and how it turns
// pattern lists into extensions. Service writes the value into a profile file, opens a fresh
// CProfileHelp on it and hands that to a new service; Supported then asks about twelve extensions,
// and the first question makes the service build its tables. The FileExtParse tests need no
// profile file: they call the static parser and type table directly, or reach the interface
// through a service without a profile.
class FileExtServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // A service over an application profile holding `openType` (none at all for null).
    CGVAutoPtr<CFileExtService> Service(const char* openType)
    {
        // The value goes into the XML attribute unescaped, so it must not contain quotes,
        // ampersands or angle brackets. With null no file is written, and the profile path then
        // names a file that does not exist.
        if (openType)
            m_dir.WriteFile("AppConfig.xml",
                            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Profile><Section "
                                        "Name=\"PhotoSupport\"><Item Name=\"OpenType\" Value=\"") +
                                openType + "\"/></Section></Profile>");
        m_profile = new CProfileHelp();
        m_profile->Open();
        m_profile->SetFilePaths(NrUtf8ToWide((m_dir / "AppConfig.xml").string()).c_str(), nullptr);
        return CGVAutoPtr<CFileExtService>(new CFileExtService(m_profile));
    }

    static std::vector<std::wstring> Supported(CFileExtService* service)
    {
        std::vector<std::wstring> found;
        // The order follows the type numbers 1 to 10, and the result keeps it, so expected lists
        // must be written in the same order.
        for (const wchar_t* ext : {L".jpg", L".jpeg", L".bmp", L".tif", L".tiff", L".png", L".tga", L".gif",
                                   L".pcx", L".fpx", L".fxf", L".psd"}) {
            if (service->IsSupportedExtension(ext))
                found.push_back(ext);
        }
        return found;
    }

    nrtest::CTempDir m_dir;
    CGVAutoPtr<CProfileHelp> m_profile;
};

using Exts = std::vector<std::wstring>;

TEST_F(FileExtServiceTest, WithoutOpenTypeTheFirstFourTypesAreEnabled)
{
    auto service = Service(nullptr);
    EXPECT_EQ(Supported(service), (Exts{L".jpg", L".jpeg", L".bmp", L".tif", L".tiff", L".png"}));
    for (const wchar_t* ext : {L".JPG", L".Jpeg", L".PnG"})
        EXPECT_EQ(service->IsSupportedExtension(ext), 1);
    EXPECT_EQ(service->GetExtensionKind(L".png"), FILE_EXT_KIND_PHOTO);
    EXPECT_EQ(service->GetExtensionKind(L".gif"), 0);
}

TEST_F(FileExtServiceTest, OpenTypeChoosesTheTypes)
{
    // Numbers count from 1 and pieces are split at ';'. In 0;11;-1;6 only 6 lies within 1 to 10,
    // which leaves .gif; 5;5;7 gives type 5 once and type 7. Text without a number enables
    // nothing, unlike a missing value, which enables the first four types.
    const std::pair<const char*, Exts> cases[] = {
        {"10", {L".psd"}},
        {"9;abc", {L".fxf"}},
        {"0;11;-1;6", {L".gif"}},
        {"5;5;7", {L".tga", L".pcx"}},
        {"8;", {L".fpx"}},
        {";;4;;", {L".png"}},
        {" 2", {L".bmp"}},
        {"1;2;3;4;5;6;7;8;9;10",
         {L".jpg", L".jpeg", L".bmp", L".tif", L".tiff", L".png", L".tga", L".gif", L".pcx", L".fpx", L".fxf",
          L".psd"}},
        {"abc", {}},
    };
    for (const auto& [openType, expected] : cases) {
        SCOPED_TRACE(openType);
        auto service = Service(openType);
        EXPECT_EQ(Supported(service), expected);
    }
}

TEST_F(FileExtServiceTest, ExtensionsNeedTheirDotAndAText)
{
    auto service = Service(nullptr);
    EXPECT_EQ(service->IsSupportedExtension(L"jpg"), 0);
    // A parsed list that ends in ';' holds the empty text, so the empty question must be answered
    // 0 in spite of that set.
    EXPECT_EQ(service->IsSupportedExtension(L""), 0);
    EXPECT_EQ(service->IsSupportedExtension(nullptr), 0);
    EXPECT_EQ(service->GetExtensionKind(L""), 0);
    EXPECT_EQ(service->IsSupportedExtension(L"."), 0);
    EXPECT_EQ(service->IsSupportedExtension(L".jpg "), 0);
}

TEST_F(FileExtServiceTest, AnEmptyOpenTypeEnablesNothingAndIsTriedAgain)
{
    auto service = Service("");
    EXPECT_EQ(Supported(service), Exts{});
    // The value is read once per profile load; a later question tries the tables again.
    EXPECT_EQ(service->IsSupportedExtension(L".jpg"), 0);
}

TEST_F(FileExtServiceTest, WithoutProfileServiceNothingIsSupported)
{
    CGVAutoPtr<CFileExtService> service(new CFileExtService(nullptr));
    EXPECT_EQ(service->IsSupportedExtension(L".jpg"), 0);
}

TEST_F(FileExtServiceTest, TheTablesAreNotReloadedWhileRunning)
{
    auto service = Service("1");
    // This question has to come before the file is rewritten: it builds the tables from type 1,
    // and the later answers must still come from them.
    ASSERT_EQ(service->IsSupportedExtension(L".jpg"), 1);
    m_dir.WriteFile("AppConfig.xml", "<?xml version=\"1.0\"?><Profile><Section Name=\"PhotoSupport\"><Item "
                                     "Name=\"OpenType\" Value=\"6\"/></Section></Profile>");
    EXPECT_EQ(service->IsSupportedExtension(L".jpg"), 1);
    EXPECT_EQ(service->IsSupportedExtension(L".gif"), 0);
}

std::set<std::wstring> Parse(const wchar_t* patterns)
{
    // The stale entry shows that the parser replaces the set's content instead of adding to it.
    std::set<CZelStringW> set = {CZelStringW(L"stale")};
    CFileExtService::ParseExtensionList(patterns, set);
    std::set<std::wstring> out;
    for (const CZelStringW& ext : set)
        out.insert(ext.GetString());
    return out;
}

TEST(FileExtParse, PatternListsBecomeLowerCaseExtensions)
{
    using Set = std::set<std::wstring>;
    EXPECT_EQ(Parse(L"*.JPG;*.jpeg;"), (Set{L".jpg", L".jpeg", L""}));
    EXPECT_EQ(Parse(L".bmp;x*.TGA;"), (Set{L".bmp", L".tga", L""}));
    EXPECT_EQ(Parse(L";*.gif;"), (Set{L"", L".gif"}));
    // The piece after the last ';' is kept as it stands (the service always closes its list
    // with ';', so this piece is the empty text there).
    EXPECT_EQ(Parse(L"*.png"), (Set{L"*.png"}));
    EXPECT_EQ(Parse(L""), Set{});
}

TEST(FileExtParse, TheTenBuiltInTypes)
{
    size_t count = 0;
    const FileTypeInfo* types = CFileExtService::BuiltInTypes(&count);
    ASSERT_EQ(count, 10u);
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(types[i].nType, static_cast<LONG>(i + 1));
    EXPECT_STREQ(types[0].szPatterns, L"*.jpg;*.jpeg");
    EXPECT_STREQ(types[9].szTextId, "IDS_NAME_PSD");
    EXPECT_STREQ(types[8].szName, L"Fotoriel File (*.fxf)");
}

TEST(FileExtParse, QueryInterfaceAndSlots)
{
    CGVAutoPtr<CFileExtService> service(new CFileExtService(nullptr));
    IAPPFileExtServ* iface = service.Get();
    void* out = nullptr;
    ASSERT_EQ(iface->QueryInterface(IID_IAPPFileExtServ, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(iface));
    iface->Release();
    EXPECT_EQ(iface->QueryInterface(IID_IAPPProfile, &out), E_FAIL);
    // The object's first word points to its method table. Slots 0 to 2 belong to IUnknown, so 3
    // and 4 are the interface's first own methods, called here as plain functions with the object
    // as first argument.
    void** vtbl = *reinterpret_cast<void***>(iface);
    using Ask = int (*)(IAPPFileExtServ*, const wchar_t*);
    EXPECT_EQ(reinterpret_cast<Ask>(vtbl[3])(iface, L""), 0);
    EXPECT_EQ(reinterpret_cast<Ask>(vtbl[4])(iface, nullptr), 0);
}

} // namespace
