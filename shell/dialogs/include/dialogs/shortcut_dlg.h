// CShortCutDlg: the modal list of the program's keyboard shortcuts; its whole content is its
// layout. OK answers 1; the close button and the keys Enter, Escape and Space answer 2.
#pragma once

#include "plugin/app_framework.h"
#include "window/my_lum_dlg.h"

#define SHORTCUT_DLG_WIDTH 561
#define SHORTCUT_DLG_HEIGHT 465

class CShortCutDlg : public CAppLumDlg {
public:
    // The host gives the UI application and the resources; referenced while the dialog lives.
    explicit CShortCutDlg(IAPPFramework* framework);
    ~CShortCutDlg() override;

    int DoModal(PubLumora::Window* parent);

    void RegisterEventHandlers() override;
    [[nodiscard]] bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    void OnInitWindow() override;
    void OnDestroyWindow() override;
    int OnOK(PubLumora::Element* sender, PubLumora::EventArgs* args);

private:
    IAPPFramework* m_pFramework = nullptr; // held
};

// Runs one of the host's small dialogs from `layout` at 0, 0, width, height: the host's UI
// application and resources, answer 2 when either is missing, no parent is given or the
// window cannot be made. Our UI layer registers every native window under a class name, so
// each dialog names one.
int RunHostDialog(CAppLumDlg* dialog, IAPPFramework* framework, PubLumora::Window* parent,
                  const wchar_t* layout, const wchar_t* className, int width, int height);
