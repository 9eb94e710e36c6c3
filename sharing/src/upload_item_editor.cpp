// The upload dialog's item editors of the multi-file layout: one item's description (services
// 1 and 4) or its title, tags and description (service 3) in a panel under the item's edit
// button; the tags given to every other item ("Btn_Apply"); and the input that closes an open
// editor, keeping its texts or not.
#include <string>
#include <vector>

#include "sharing/upload_dlg.h"
#include "win/desktop.h"
#include "win/text.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// The editors' boxes hold what their texts are read into.
const int kEditorTextMax = UPLOAD_TEXT_CHARS - 1;

// Words separated by single spaces, each part trimmed; empty parts are no words.
std::vector<std::wstring> TagWords(const wchar_t* text)
{
    std::vector<std::wstring> words;
    std::wstring rest = TrimShareText(text).GetString();
    while (!rest.empty()) {
        size_t space = rest.find(L' ');
        if (space == std::wstring::npos) {
            words.push_back(rest);
            break;
        }
        if (space > 0)
            words.push_back(rest.substr(0, space));
        rest = TrimShareText(rest.substr(space + 1).c_str()).GetString();
    }
    return words;
}

bool Inside(Element* e, Element* panel)
{
    for (; e; e = e->GetParent())
        if (e == panel)
            return true;
    return false;
}

double PanelWidth(Element* panel)
{
    return panel->GetWidth() > 0 ? panel->GetWidth() : panel->GetActualWidth();
}

} // namespace

Element* CQLUpload2WebDlg::EditorPanel() const
{
    if (m_service == 1 || m_service == 4)
        return m_elements[E_Dpl_POPEdt];
    if (m_service == 3)
        return m_elements[E_Dpl_MuiPOPEdt];
    return nullptr;
}

void CQLUpload2WebDlg::OpenItemEditor(int index, double x, double y)
{
    m_editorOpen = 1;
    m_editedItem = index;
    const UploadFileInfo* item = GetItem(index);
    for (ElementId id : {E_Edt_POPInfo, E_Edt_Title, E_Edt_Lable, E_Edt_Desc})
        if (PubLumora::Edit2* box = Edit(id))
            box->SetMaxLength(kEditorTextMax);
    if (m_service == 1 || m_service == 4) {
        Element* panel = m_elements[E_Dpl_POPEdt];
        if (!panel)
            return;
        if (m_elements[E_Edt_POPInfo])
            m_elements[E_Edt_POPInfo]->SetText(item ? item->description.GetString() : L"");
        panel->SetCanvasPosition(x - PanelWidth(panel) + 20, y);
        SetShown(E_Dpl_POPEdt, true);
    } else if (m_service == 3) {
        Element* panel = m_elements[E_Dpl_MuiPOPEdt];
        if (!panel)
            return;
        if (m_elements[E_Edt_Title])
            m_elements[E_Edt_Title]->SetText(item ? item->title.GetString() : L"");
        if (m_elements[E_Edt_Lable])
            m_elements[E_Edt_Lable]->SetText(item ? item->extraText.GetString() : L"");
        if (m_elements[E_Edt_Desc])
            m_elements[E_Edt_Desc]->SetText(item ? item->description.GetString() : L"");
        OnTagsChanged(nullptr, nullptr);
        // The pointer part above the panel points at the button of the item's column.
        int column = index % 4;
        double width = PanelWidth(panel);
        double left = column == 0 ? x - 20 : column == 1 ? x - width / 2 : x - width + 20;
        SetShown(E_Pan_BKLeft, column == 0);
        SetShown(E_Pan_BKCenter, column == 1);
        SetShown(E_Pan_BKRight, column >= 2);
        panel->SetCanvasPosition(left, y);
        SetShown(E_Dpl_MuiPOPEdt, true);
    }
}

void CQLUpload2WebDlg::CloseItemEditor(bool commit)
{
    const UploadFileInfo* item = GetItem(m_editedItem);
    if (commit && item) {
        if (m_service == 1 || m_service == 4) {
            if (m_elements[E_Dpl_POPEdt])
                SetItemTexts(m_editedItem, ReadTrimmed(E_Edt_POPInfo, UPLOAD_TEXT_CHARS), nullptr, nullptr);
        } else if (m_service == 3 && m_elements[E_Dpl_MuiPOPEdt]) {
            SetItemTexts(m_editedItem, ReadTrimmed(E_Edt_Desc, UPLOAD_TEXT_CHARS),
                         ReadTrimmed(E_Edt_Title, UPLOAD_TEXT_CHARS),
                         ReadTrimmed(E_Edt_Lable, UPLOAD_TEXT_CHARS));
        }
    }
    if (Element* panel = EditorPanel())
        panel->SetVisibility(PubLumora::LUM_COLLAPSED);
    // However it closes, the button goes up with it: left checked, its next click would uncheck
    // it while opening the editor.
    if (CUpdateDataItem* entry = GetListItem(m_editedItem))
        entry->SetEditChecked(0);
    m_editedItem = -1;
    m_editorOpen = 0;
}

void CQLUpload2WebDlg::MergeTags(int index, const wchar_t* text)
{
    if (index < 0 || index >= GetItemCount())
        return;
    std::vector<std::wstring> added = TagWords(text);
    if (added.empty())
        return;
    UploadFileInfo& item = m_items[static_cast<size_t>(index)];
    std::vector<std::wstring> had = TagWords(item.extraText);
    std::wstring tags = item.extraText.GetString();
    for (const std::wstring& word : added) {
        bool known = false;
        for (const std::wstring& old : had)
            known = known || lstrcmpiW(old.c_str(), word.c_str()) == 0;
        if (known)
            continue;
        // The item's tags must fit its editor's box, or opening it would cut them and a commit
        // would store the cut text: a word that does not fit is left out, later ones may fit.
        std::wstring longer = tags.empty() ? word : tags + L" " + word;
        if (longer.size() <= static_cast<size_t>(kEditorTextMax))
            tags = longer;
    }
    item.extraText = tags.c_str();
}

int CQLUpload2WebDlg::OnTagsChanged(Element*, EventArgs*)
{
    SetEnabled(E_Btn_Apply, !ReadTrimmed(E_Edt_Lable, UPLOAD_TEXT_CHARS).IsEmpty());
    return 0;
}

// The edited item takes the tags when its editor closes with its texts.
int CQLUpload2WebDlg::OnApplyTags(Element*, EventArgs*)
{
    CZelStringW tags = ReadTrimmed(E_Edt_Lable, UPLOAD_TEXT_CHARS);
    for (int i = 0; i < GetItemCount(); ++i)
        if (i != m_editedItem)
            MergeTags(i, tags);
    return 0;
}

bool CQLUpload2WebDlg::DismissEditorByKey(EventArgs* args)
{
    const MSG* msg = args ? LumGetEventMessage(args) : nullptr;
    if (!m_editorOpen || !msg)
        return false;
    bool escape = msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE;
    if (!escape && msg->message != WM_MOUSEWHEEL)
        return false;
    CloseItemEditor(false);
    return true;
}

int CQLUpload2WebDlg::PreTranslateMessage(Element* sender, EventArgs* args)
{
    if (!m_editorOpen || !args)
        return CMyLumDlg::PreTranslateMessage(sender, args);
    UINT id = LumGetEventId(args);
    if (id == LUM_EVT_POINTER_PRESSED || id == LUM_EVT_DOUBLE_CLICK || id == LUM_EVT_RIGHT_PRESSED) {
        Element* panel = EditorPanel();
        if (!Inside(LumGetEventSource(args), panel))
            CloseItemEditor(true);
    } else if (id == LUM_EVT_MOUSE_WHEEL) {
        CloseItemEditor(false);
    }
    return CMyLumDlg::PreTranslateMessage(sender, args);
}
