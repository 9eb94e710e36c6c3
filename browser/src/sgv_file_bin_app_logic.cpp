// The photo bin's view logic.
#include "browser/sgv_file_bin_app_logic.h"

#include "browser/photo_browser_component.h"
#include "browser/sgv_app_logic.h"
#include "browser/sgv_file_bin.h"

// Connects the photo bin to its pane in the browser's layout: a grid of slots and the button that
// starts processing. Init needs the layout already loaded by the browser's own logic. Refresh
// rebuilds the slot items from the bin's photos after each change, and UnInit takes grid,
// customiser and array apart in an order that leaves no slot bound to a released item.
CSGVFileBinAppLogic::~CSGVFileBinAppLogic()
{
    UnInit();
}

int CSGVFileBinAppLogic::Init()
{
    CSimpleGalvane* browser = m_pBin ? m_pBin->GetOwner() : nullptr;
    CSGVAppLogic* logic = browser ? browser->GetAppLogic() : nullptr;
    PubLumora::Element* layout = logic ? logic->GetLayoutRoot() : nullptr;
    CGVAutoPtr<PubLumora::Element> pane;
    // With no pane Init gives up and the grid stays null, which makes later Refresh calls do
    // nothing.
    if (!layout || !layout->FindName("Dpn_Bin", &pane) || !pane)
        return 0;

    PubLumora::Element* found = nullptr;
    if (pane->FindName("Btn_Press", &found) && found) {
        if (found->GetType() == PubLumora::LUM_KIND_BUTTON)
            m_pPressButton = static_cast<PubLumora::Button*>(found);
        found->Release();
    }
    found = nullptr;
    if (pane->FindName("Tmg_Pic", &found) && found) {
        if (found->GetType() == PubLumora::LUM_KIND_TEMPLATE_GRID)
            m_pGrid = static_cast<PubLumora::TemplateGrid*>(found);
        found->Release();
    }
    if (!m_pCustomize)
        m_pCustomize = new CSGVBinDataItemCustomize(m_pBin);
    if (!m_pDataArray)
        m_pDataArray = new CSGVBinDataArray();
    if (m_pGrid) {
        m_pGrid->SetSelectionMode(2);
        m_pGrid->SetMultiSelect(1);
        // The array is still empty on a first Init; the Refresh below fills it and has the grid
        // draw it.
        m_pGrid->SetDataArray(m_pDataArray);
        m_pGrid->SetItemCustomize(m_pCustomize);
    }
    Refresh();
    SetRootElement(pane);
    RegisterEventHandlers();
    return 1;
}

void CSGVFileBinAppLogic::UnInit()
{
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    m_pPressButton = nullptr;
    if (m_pGrid) {
        // Detaching makes the grid release its slots, which unbinds them from the items.
        m_pGrid->SetItemCustomize(nullptr);
        m_pGrid->SetDataArray(nullptr);
        m_pGrid = nullptr;
    }
    m_pCustomize = nullptr;
    if (m_pDataArray) {
        // The grid has let go of the array by now, so its items can be unbound and released.
        m_pDataArray->ReleaseAll();
        m_pDataArray = nullptr;
    }
}

void CSGVFileBinAppLogic::RegisterEventHandlers()
{
    if (m_pPressButton)
        BindElementHandler(m_pPressButton.Get(), LUM_EVT_CLICK, &CSGVFileBinAppLogic::OnPressClick);
}

int CSGVFileBinAppLogic::OnPressClick(PubLumora::Element*, PubLumora::EventArgs*)
{
    if (m_pBin)
        m_pBin->ProcessPhotos();
    return 0;
}

void CSGVFileBinAppLogic::Refresh()
{
    if (!m_pGrid || !m_pDataArray || !m_pBin)
        return;
    m_pDataArray->ReleaseAll();
    // Each slot gets an item. GetPhotoPath gives an empty string past the last photo, so with 3
    // photos items 0 to 2 carry paths and the rest are free slots.
    for (int i = 0; i < kSlotCount; ++i)
        m_pDataArray->AddItem(m_pBin, m_pBin->GetPhotoPath(i));
    m_pGrid->Refresh();
    if (m_pPressButton)
        m_pPressButton->SetEnabled(m_pBin->GetPhotoCount() > 2);
}
