// Building and updating the panel.
#include "lowlight_panel.h"

#include <string.h>

#include <algorithm>
#include <string>

namespace {

// A shot's thumbnail as the image element reads it (a packed DIB or the bytes of a file).
class CShotPicture : public PubLumora::ImageThumb, public Galvane3::CGVUnknown {
public:
    // A null image is allowed: the getters then answer format 2, no data and a size of zero.
    explicit CShotPicture(IGVImage2* image) : m_image(image) {}
    GV_IMPLEMENT_IUNKNOWN()
    int GetFormat() override
    {
        // Types 1 and 2 become formats 1 and 0; every other type, and a missing image (type 0
        // here), becomes 2.
        const int type = m_image ? m_image->GetType() : 0;
        return type == 1 ? 1 : type == 2 ? 0 : 2;
    }
    const void* GetData() override { return m_image ? m_image->GetDIB24Bits() : nullptr; }
    int GetDataSize() override { return m_image ? static_cast<int>(m_image->GetDIB24Size()) : 0; }
    void GetSize(int* width, int* height) override
    {
        // Starts at zero so that both outputs are written even without an image.
        LONG size[2] = {0, 0};
        if (m_image)
            m_image->GetSize(size);
        *width = size[0];
        *height = size[1];
    }

private:
    CGVAutoPtr<IGVImage2> m_image;
};

// Cell("Pan_LLShot", 2) gives "Pan_LLShot2". The string is a temporary at the call sites, so its
// c_str() is good only until the end of that statement.
std::string Cell(const char* name, int index)
{
    return name + std::to_string(index);
}

} // namespace

bool CLowLightPanel::Create(PubLumora::Application* app, PubLumora::Element* parent,
                            const std::wstring& folder)
{
    // A panel that still stands is refused, not replaced; Launch ends the old session, and with it
    // the panel, before it calls this.
    if (!app || !parent || m_root)
        return false;
    const std::wstring ui = folder + L"/UI/";
    CGVAutoPtr<PubLumora::Resources> strings;
    strings.Attach(PubLumora::Resources::LoadFromFile(app, (ui + L"LowLight_String.xml").c_str()));
    if (!strings)
        return false;
    CGVAutoPtr<PubLumora::Element> root;
    // The layout is loaded with the string table, so the table has to be there first.
    if (!app->LoadLayoutFile((ui + L"LowLight.xml").c_str(), &root, strings) || !root)
        return false;
    if (!parent->AddChild(root))
        return false;
    // The members are set only once the tree has taken the panel, so a failed Create leaves
    // IsCreated false and can be tried again. The two calls below look elements up through m_root
    // and must follow it.
    m_strings = strings;
    m_root = root;
    m_parent = parent;
    SetProgress(0);
    SetBusy(false);
    return true;
}

void CLowLightPanel::Remove()
{
    // Harmless without a panel, which EndSession relies on at the first launch. m_strings stays,
    // so GetString still answers from the table afterwards.
    if (m_parent && m_root)
        m_parent->RemoveChild(m_root);
    m_root = nullptr;
    m_parent = nullptr;
    m_reference = -1;
}

PubLumora::Element* CLowLightPanel::Find(const char* name) const
{
    // Without a panel each lookup gives null, and the setters then leave the screen alone.
    if (!m_root)
        return nullptr;
    CGVAutoPtr<PubLumora::Element> found;
    if (!m_root->FindName(name, &found))
        return nullptr;
    // The tree holds the element as long as the panel exists.
    return found;
}

std::wstring CLowLightPanel::GetString(const char* key) const
{
    // Widens the key character by character, which suits plain ASCII names; the key must not be
    // null.
    std::wstring fallback(key, key + strlen(key));
    if (!m_strings)
        return fallback;
    CGVAutoPtr<PubLumora::LumValue> value;
    value.Attach(m_strings->FindResource(key));
    return value ? std::wstring(value->GetString()) : fallback;
}

void CLowLightPanel::SetText(const char* element, const std::wstring& text)
{
    if (PubLumora::Element* e = Find(element))
        e->SetText(text.c_str());
}

void CLowLightPanel::SetProgress(int percent)
{
    PubLumora::Element* track = Find("Bdr_LLTrack");
    PubLumora::Element* fill = Find("Bdr_LLFill");
    // With either border missing the percentage text is left as it was, too.
    if (!track || !fill)
        return;
    percent = std::clamp(percent, 0, 100);
    // The fill lies between the track's borders: a track 204 wide with a border of 2 leaves 200,
    // so 40 percent is 80 wide. The lower bound stops a very narrow track from giving a negative
    // width.
    const double inner = std::max(0.0, track->GetActualWidth() - 2 * track->GetBorderThickness());
    fill->SetWidth(inner * percent / 100.0);
    fill->SetVisibility(percent > 0 ? PubLumora::LUM_VISIBLE : PubLumora::LUM_HIDDEN);
    std::wstring text;
    if (percent > 0) {
        text = GetString("IDS_LL_PERCENT");
        const size_t at = text.find(L"{percent}");
        // 9 is the length of "{percent}"; a text without that blank is shown unchanged.
        if (at != std::wstring::npos)
            text.replace(at, 9, std::to_wstring(percent));
    }
    SetText("Txt_LLPercent", text);
}

void CLowLightPanel::SetShots(const std::vector<std::wstring>& names,
                              const std::vector<CGVAutoPtr<IGVImage2>>& pictures)
{
    // Runs over the cells, not the names: three names show cells 0 to 2 and collapse 3 to 5,
    // clearing what a longer list left, and a seventh name gets no cell.
    for (int i = 0; i < kShotCells; ++i) {
        PubLumora::Element* cell = Find(Cell("Pan_LLShot", i).c_str());
        if (!cell)
            continue;
        const bool shown = i < static_cast<int>(names.size());
        cell->SetVisibility(shown ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
        if (!shown)
            continue;
        SetText(Cell("Txt_LLShot", i).c_str(), names[static_cast<size_t>(i)]);
        // The caption may show the name trimmed: the pointer resting on it shows it whole.
        if (PubLumora::Element* caption = Find(Cell("Txt_LLShot", i).c_str()))
            caption->SetToolTip(names[static_cast<size_t>(i)].c_str());
        PubLumora::Element* image = Find(Cell("Img_LLShot", i).c_str());
        // The picture list may be shorter than the names.
        IGVImage2* picture =
            i < static_cast<int>(pictures.size()) ? pictures[static_cast<size_t>(i)].Get() : nullptr;
        // The element takes the picture's first reference (it starts at none).
        if (image && image->GetType() == PubLumora::LUM_KIND_IMAGE)
            static_cast<PubLumora::Image*>(image)->SetImageThumb(picture ? new CShotPicture(picture)
                                                                         : nullptr);
    }
    // An earlier mark means nothing for new shots; this also gives the frames their plain border.
    MarkReference(-1);
}

void CLowLightPanel::MarkReference(int index)
{
    // An index outside the cells, such as 6, is stored as -1.
    m_reference = index >= 0 && index < kShotCells ? index : -1;
    // Each cell is set again, so the previous mark goes without being looked up.
    for (int i = 0; i < kShotCells; ++i) {
        const bool marked = i == m_reference;
        if (PubLumora::Element* mark = Find(Cell("Txt_LLRef", i).c_str()))
            mark->SetVisibility(marked ? PubLumora::LUM_VISIBLE : PubLumora::LUM_HIDDEN);
        // The thickness is the same either way; only the colour tells the reference apart.
        if (PubLumora::Element* frame = Find(Cell("Bdr_LLShot", i).c_str()))
            frame->SetBorder(marked ? 0xFF8AB4F8u : 0xFF3A3F47u, 2);
    }
}

void CLowLightPanel::SetBusy(bool busy)
{
    // The buttons only mirror the state: StartMerge and the click handlers for Cancel and Back
    // check IsMerging themselves.
    if (PubLumora::Element* e = Find("Btn_LLMerge"))
        e->SetEnabled(!busy);
    if (PubLumora::Element* e = Find("Btn_LLBack"))
        e->SetEnabled(!busy);
    if (PubLumora::Element* e = Find("Btn_LLCancel"))
        e->SetEnabled(busy);
}
