// The logic base: subscriptions are recorded only when made, and undone all at once.
#include "window/app_logic_base.h"

#include "window_test_helpers.h"

namespace shelltest {
namespace {

using PubLumora::Element;
using PubLumora::EventArgs;

// Checks that a logic object records a subscription only when it was really made, and that one
// call undoes them together. CTestLogic asks for clicks on two buttons that exist and one that
// does not, and the fixture supplies a layout with the two. The tests compare three views of the
// same state: the logic's entry count, the handler count of an element and the element's reference
// count.
class CTestLogic : public CAppLogicBase {
public:
    int clicks = 0;
    int OnClick(Element*, EventArgs*)
    {
        ++clicks;
        return 0;
    }
    void RegisterEventHandlers() override
    {
        BindElementHandler("Btn_A", LUM_EVT_CLICK, &CTestLogic::OnClick);
        BindElementHandler("Btn_B", LUM_EVT_CLICK, &CTestLogic::OnClick);
        BindElementHandler("Btn_Missing", LUM_EVT_CLICK, &CTestLogic::OnClick);
    }
    using CAppLogicBase::RecordEntry;
};

class LogicBaseTest : public WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        ASSERT_EQ(1, App()->LoadLayoutText(R"(<StackPanel Name="Root">
              <Button Name="Btn_A" Width="40" Height="20"/><Button Name="Btn_B" Width="40" Height="20"/>
            </StackPanel>)",
                                           L"", &m_root, nullptr));
        // The logic is a member of the fixture, not a heap object, so it gets a standing reference
        // of its own.
        m_logic.AddRef();
        m_logic.SetRootElement(m_root);
    }
    void TearDown() override
    {
        // The handlers come off while the elements are still alive, before the root is released
        // and the base fixture shuts down.
        m_logic.UnregisterEventHandlers();
        m_logic.SetRootElement(nullptr);
        if (m_root)
            m_root->Release();
        WindowLayerTest::TearDown();
    }
    Element* m_root = nullptr;
    CTestLogic m_logic;
};

TEST_F(LogicBaseTest, NamesNotFoundAddNoEntry)
{
    Element* a = Find(m_root, "Btn_A");
    const LONG refs = a->RefCount();
    m_logic.RegisterEventHandlers();
    EXPECT_EQ(2, m_logic.GetHandlerCount());
    EXPECT_EQ(1, a->HandlerCount(LUM_EVT_CLICK));
    // A second lookup reference left behind by the binding would show here as refs + 2.
    EXPECT_EQ(refs + 1, a->RefCount()); // the entry holds the element
    PubLumora::EventArgs args;
    args.eventId = LUM_EVT_CLICK;
    a->RaiseEvent(&args, false);
    // One click in the count shows that the delegate reaches this object and that Btn_A is bound
    // just once.
    EXPECT_EQ(1, m_logic.clicks);
}

TEST_F(LogicBaseTest, UnregisterUndoesEverythingAndCanRunTwice)
{
    Element* a = Find(m_root, "Btn_A");
    Element* b = Find(m_root, "Btn_B");
    const LONG refsA = a->RefCount();
    m_logic.RegisterEventHandlers();
    m_logic.UnregisterEventHandlers();
    EXPECT_EQ(0, m_logic.GetHandlerCount());
    EXPECT_EQ(0, a->HandlerCount(LUM_EVT_CLICK));
    EXPECT_EQ(0, b->HandlerCount(LUM_EVT_CLICK));
    EXPECT_EQ(refsA, a->RefCount());
    // The second call finds an empty list and must leave it so.
    m_logic.UnregisterEventHandlers();
    EXPECT_EQ(0, m_logic.GetHandlerCount());
    // A subscription the UI layer refuses (the same delegate twice) is not recorded.
    m_logic.RegisterEventHandlers();
    m_logic.RegisterEventHandlers();
    // The first run adds two entries and the repeat adds none; a count of 4 would mean that
    // refused subscriptions were recorded.
    EXPECT_EQ(2, m_logic.GetHandlerCount());
}

TEST_F(LogicBaseTest, EntryWithoutElementIsSkipped)
{
    m_logic.RecordEntry(nullptr, LUM_EVT_CLICK, PubLumora::LumMakeDelegate(&m_logic, &CTestLogic::OnClick));
    m_logic.RegisterEventHandlers();
    // The entry without an element counts too: 1 recorded by hand plus 2 from the buttons.
    EXPECT_EQ(3, m_logic.GetHandlerCount());
    m_logic.UnregisterEventHandlers();
    EXPECT_EQ(0, m_logic.GetHandlerCount());
    EXPECT_EQ(0, Find(m_root, "Btn_A")->HandlerCount(LUM_EVT_CLICK));
}

TEST_F(LogicBaseTest, WithoutRootNothingIsSubscribed)
{
    m_logic.SetRootElement(nullptr);
    m_logic.RegisterEventHandlers();
    EXPECT_EQ(0, m_logic.GetHandlerCount());
}

} // namespace
} // namespace shelltest
