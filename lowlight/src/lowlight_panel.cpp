// Building and updating the panel.
#include "lowlight_panel.h"

#include <string.h>

#include <algorithm>

bool CLowLightPanel::Create(PubLumora::Application* app, PubLumora::Element* parent,
                            const std::wstring& folder)
{
    if (!app || !parent || m_root)
        return false;
    const std::wstring ui = folder + L"/UI/";
    CGVAutoPtr<PubLumora::Resources> strings;
    strings.Attach(PubLumora::Resources::LoadFromFile(app, (ui + L"LowLight_String.xml").c_str()));
    if (!strings)
        return false;
    CGVAutoPtr<PubLumora::Element> root;
    if (!app->LoadLayoutFile((ui + L"LowLight.xml").c_str(), &root, strings) || !root)
        return false;
    if (!parent->AddChild(root))
        return false;
    m_strings = strings;
    m_root = root;
    m_parent = parent;
    SetProgress(0);
    SetBusy(false);
    return true;
}

void CLowLightPanel::Remove()
{
    if (m_parent && m_root)
        m_parent->RemoveChild(m_root);
    m_root = nullptr;
    m_parent = nullptr;
}

PubLumora::Element* CLowLightPanel::Find(const char* name) const
{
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
    if (!track || !fill)
        return;
    percent = std::clamp(percent, 0, 100);
    const double inner = std::max(0.0, track->GetActualWidth() - 2 * track->GetBorderThickness());
    fill->SetWidth(inner * percent / 100.0);
    fill->SetVisibility(percent > 0 ? PubLumora::LUM_VISIBLE : PubLumora::LUM_HIDDEN);
}

void CLowLightPanel::SetBusy(bool busy)
{
    if (PubLumora::Element* e = Find("Btn_LLMerge"))
        e->SetEnabled(!busy);
    if (PubLumora::Element* e = Find("Btn_LLBack"))
        e->SetEnabled(!busy);
    if (PubLumora::Element* e = Find("Btn_LLCancel"))
        e->SetEnabled(busy);
}
