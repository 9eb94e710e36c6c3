// CLumoraMessageBox: the program's modal message box, a dialog loaded from
// "\UI\MessageBox.xml" with its own skin and language resources. It shows a caption, a text,
// one of five icons and any combination of five buttons, sizes itself to its text and answers
// which button was chosen (-1 for Esc, the close button and every failure).
#pragma once

#include <memory>

#include "window/my_lum_dlg.h"
#include "window/ui_resources.h"

// Buttons.
#define MB_BTN_OK 1
#define MB_BTN_CANCEL 2
#define MB_BTN_YES 4
#define MB_BTN_NO 8
#define MB_BTN_YESALL 16
// Answers.
#define MB_ANSWER_NONE (-1)
#define MB_ANSWER_OK 0
#define MB_ANSWER_CANCEL 1
#define MB_ANSWER_YES 2
#define MB_ANSWER_NO 3
#define MB_ANSWER_YESALL 4
// Icons.
#define MB_ICON_NONE (-1)
#define MB_ICON_ERROR 0
#define MB_ICON_QUESTION 1
#define MB_ICON_WARNING 2
#define MB_ICON_INFO 3
#define MB_ICON_DONE 4

#define MB_BUTTON_ROWS 5
#define MB_ICON_COUNT 5

class CLumoraMessageBox : public CMyLumDlg {
public:
    CLumoraMessageBox(const wchar_t* languageName, const wchar_t* skinName);
    ~CLumoraMessageBox() override;

    // Runs the box modally over the parent and answers the answer.
    int Show(PubLumora::Application* application, const wchar_t* text, PubLumora::Window* parent,
             const wchar_t* caption, int buttons, int icon, int defaultButtons);

    void RegisterEventHandlers() override;
    void OnInitWindow() override;
    void OnDestroyWindow() override;
    // The box's default button; none with Cancel alone.
    PubLumora::Element* FirstControl() const override;

    int GetAnswer() const { return m_answer; }
    double GetWidth() const { return m_width; }
    double GetMinHeight() const { return m_minHeight; }
    UiStringFile* GetStringFile() const { return m_stringFile.get(); }

    int OnButtonClick(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnTextSizeChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnRootLoaded(PubLumora::Element* sender, PubLumora::EventArgs* args);

    // Element names of the button rows, in table (tab and focus) order.
    static const char* ButtonName(int row);
    static int ButtonBit(int row);
    static int ButtonAnswer(int row);
    static const char* IconName(int index);

private:
    void Relayout();
    void CenterSelf();
    double DeclaredHeight(const char* name) const;

    PubLumora::Element* m_buttons[MB_BUTTON_ROWS] = {}; // held
    CZelStringW m_text;
    CZelStringW m_caption;
    int m_buttonBits = 0;
    int m_icon = MB_ICON_NONE;
    double m_width = 360.0;
    double m_minHeight = 140.0;
    int m_answer = MB_ANSWER_NONE;
    double m_topHeight = 0;
    std::unique_ptr<UiResourceSet> m_resourceSet;
    std::unique_ptr<UiStringFile> m_stringFile;
    CZelStringW m_layoutPath;
    CZelStringW m_uiRoot;
    CZelStringW m_stringFileName;
    CZelStringW m_languageName;
    CZelStringW m_skinName;
    int m_defaultButtons = 0;
    PubLumora::Application* m_boxApplication = nullptr; // not held
    bool m_loadedBound = false;
};

// The box as the application creates it.
class CMessageBoxEx : public CLumoraMessageBox {
public:
    using CLumoraMessageBox::CLumoraMessageBox;
};
