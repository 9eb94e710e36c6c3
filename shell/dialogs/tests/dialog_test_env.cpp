// The dialog tests' host and fixture.
#include "dialog_test_env.h"

#include <filesystem>

#include "lumora/render.h"

namespace dialogtest {

HRESULT CDialogHost::GetUIResources(PubLumora::Resources** resources)
{
    if (!resources || !m_resources)
        return E_FAIL;
    *resources = m_resources;
    // The caller gets a reference of its own to release, because m_resources holds none and a
    // release without this AddRef would drop one that belongs to the resource set.
    m_resources->AddRef();
    return S_OK;
}

HRESULT CDialogHost::ReportUsage(int code, int dataSize, const void* data)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied, so a test can read them after the dialog and its buffers are gone.
    // Null data or a size of zero or less gives an empty range, and the report is still recorded
    // with its code.
    m_reports.push_back(
        Report{code, std::vector<uint8_t>(bytes, bytes + (data && dataSize > 0 ? dataSize : 0))});
    // The answer is given after recording, so an attempt that fails is counted too.
    return m_reportAnswer;
}

HRESULT CDialogHost::QueryComponentInterface(REFIID riid, IUnknown** out)
{
    if (!out || !m_component)
        return E_FAIL;
    return m_component->QueryInterface(riid, reinterpret_cast<void**>(out));
}

void DialogLayerTest::SetUp()
{
    WindowLayerTest::SetUp();
    // Laid out with the font the snapshots draw in, as on a screen: fixed metrics would cut the
    // last line of a wrapped text in the pictures.
    m_measurer.reset(LumCreatePangoMeasurer());
    // The application gets a plain pointer and the fixture stays the owner. TearDown therefore
    // clears it here before the measurer is freed.
    App()->SetTextMeasurer(m_measurer.get());
    m_resourceSet = std::make_unique<UiResourceSet>(App());
    m_resourceSet->SetRelativeRoot(L"\\UI\\");
    ASSERT_EQ(1, m_resourceSet->LoadResource(UI_RESOURCE_SKIN, L"Normal"));
    m_resourceSet->LoadResource(UI_RESOURCE_ANIMATION, L"Normal");
    ASSERT_EQ(1, m_resourceSet->LoadResource(UI_RESOURCE_LANGUAGE, L"en"));
    m_host = new CDialogHost();
    // This is the fixture's own reference, given back in TearDown.
    m_host->AddRef();
    m_host->m_application = [this] { return App(); };
    m_host->m_resources = m_resourceSet->GetDictionary();
    WriteProgramFile("UI/Test_Owner.xml", R"(<StackPanel Name="Root" Width="900" Height="700">
  <Edit Name="Edt_Name" Width="200" Height="24"/>
</StackPanel>)");
    m_owner = shelltest::NewWindow<shelltest::CTestWindow>();
    ASSERT_EQ(1, m_owner->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Owner.xml", L"TestOwner",
                                           nullptr, 0, 0, 900, 700));
    m_owner->ShowWindow(SW_SHOW);
    m_driver.Pump();
}

void DialogLayerTest::TearDown()
{
    // The windows and the host go before the resource set, whose dictionary the host points to
    // without a reference.
    m_owner->DestroyWindow();
    m_owner->Release();
    m_host->Release();
    m_resourceSet.reset();
    if (App())
        App()->SetTextMeasurer(nullptr);
    WindowLayerTest::TearDown();
    m_measurer.reset();
}

void DialogLayerTest::Snapshot(PubLumora::Window* window, const std::string& name)
{
    std::filesystem::path folder = NOCTERRA_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(m_driver.Snapshot(window, (folder / (name + ".png")).string().c_str()))
        << m_driver.LastError();
}

} // namespace dialogtest
