// CQFFeedbackDlg: the modal dialog in which the user writes a message to the maker and,
// optionally, a contact address. Save hands both, trimmed, to the host's usage channel (code
// 2608) as one block of UTF-16LE texts with their byte lengths. Both texts are personal data:
// they go into that block and nowhere else (no log, no trace).
#pragma once

#include <cstdint>
#include <vector>

#include "lumora/controls.h"
#include "plugin/app_framework.h"
#include "window/my_lum_dlg.h"

#define USAGE_FEEDBACK_TEXT 2608
// Characters each text is read to at most: all that its box takes (its MaxLength).
#define FEEDBACK_TEXT_CHARS 2048
#define FEEDBACK_DLG_WIDTH 412
#define FEEDBACK_DLG_HEIGHT 300

class CQFFeedbackDlg : public CAppLumDlg {
public:
    // `framework` gives the resources and receives the report; referenced while the dialog lives.
    explicit CQFFeedbackDlg(IAPPFramework* framework);
    ~CQFFeedbackDlg() override;

    // 1 after Save delivered the texts, 2 when closed otherwise or when the dialog cannot run
    // (a Save the host cannot deliver says so and leaves the dialog open). `title` becomes the
    // native window's class name.
    int DoModal(const wchar_t* title, PubLumora::Application* application, PubLumora::Window* parent);
    // Non-zero when the message box, the address box and Save were all found.
    int FindElements();
    void UpdateSaveButton();
    int OnSave(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnInfoChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);

    void RegisterEventHandlers() override;
    void OnInitWindow() override;
    void OnDestroyWindow() override;

    // The usage block: 32-bit byte length and UTF-16LE text of the message, then the same for
    // the address; little-endian, no terminators.
    static std::vector<uint8_t> BuildUsageBlock(const wchar_t* message, const wchar_t* address);

private:
    // Tells the user that the texts could not be sent.
    void ShowNotSent();
    // The edit box's text, at most FEEDBACK_TEXT_CHARS characters, trimmed at both ends.
    static CZelStringW ReadTrimmed(PubLumora::Edit2* edit);

    IAPPFramework* m_pFramework = nullptr; // held
    // Plain pointers: the layout tree keeps the elements alive while the window lives.
    PubLumora::Edit2* m_pInfoEdit = nullptr;
    PubLumora::Edit2* m_pAddressEdit = nullptr;
    PubLumora::Element* m_pSaveButton = nullptr;
};
