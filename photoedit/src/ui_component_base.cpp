// The common base of the edit window's UI components.
#include "photoedit/ui_component_base.h"

#include "photoedit/ui_main_frame.h"

// Holds one reference to the frame until ReleaseFrame or the destructor gives it back; a null
// frame or root is skipped, and a repeated release does nothing.
CUIComponentBase::CUIComponentBase(PubLumora::Element* root, CUIMainFrame* frame) : m_pFrame(frame)
{
    if (m_pFrame)
        m_pFrame->AddRef();
    if (root)
        SetRootElement(root);
}

CUIComponentBase::~CUIComponentBase()
{
    ReleaseFrame();
}

void CUIComponentBase::ReleaseFrame()
{
    CUIMainFrame* frame = m_pFrame;
    m_pFrame = nullptr;
    if (frame)
        frame->Release();
}
