// CAboutDlg: the modal about box with the program's version filled in. Enter, Escape, Space or
// a click on it closes it with 2.
#pragma once

#include "plugin/app_framework.h"
#include "window/my_lum_dlg.h"

#define ABOUT_DLG_WIDTH 476
#define ABOUT_DLG_HEIGHT 313

class CAboutDlg : public CAppLumDlg {
public:
    explicit CAboutDlg(IAPPFramework* framework);
    ~CAboutDlg() override;

    int DoModal(PubLumora::Window* parent);

    int PreTranslateMessage(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    [[nodiscard]] bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    void OnInitWindow() override;
    void OnDestroyWindow() override;

    // "%d.%d.%d.%d" of the two version halves.
    static CZelStringW FormatVersion(UINT mostSignificant, UINT leastSignificant);

private:
    IAPPFramework* m_pFramework = nullptr;        // held
    PubLumora::Element* m_pVersionText = nullptr; // held
};
