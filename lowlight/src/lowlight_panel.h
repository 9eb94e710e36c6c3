// The low-light plug-in's panel inside the main window: what will be merged, a status line, a
// progress bar of two borders, and the Merge, Cancel and Back buttons. A view only: the
// plug-in object binds the buttons and drives the texts.
#pragma once

#include <string>

#include "core/gv_object.h"
#include "lumora/lumora.h"

class CLowLightPanel {
public:
    // Loads "UI/LowLight.xml" with the English strings "UI/LowLight_String.xml" from the
    // plug-in's folder and adds it to `parent`. False (nothing added) when the layout cannot be
    // loaded.
    bool Create(PubLumora::Application* app, PubLumora::Element* parent, const std::wstring& folder);
    // Takes the panel out of its parent.
    void Remove();
    bool IsCreated() const { return m_root != nullptr; }

    PubLumora::Element* Root() const { return m_root; }
    PubLumora::Element* Find(const char* name) const;

    // A string of the panel's table; the key itself when it is missing.
    std::wstring GetString(const char* key) const;
    void SetText(const char* element, const std::wstring& text);
    void SetStatus(const std::wstring& text) { SetText("Txt_LLStatus", text); }
    // 0..100 of the track's width.
    void SetProgress(int percent);
    // While busy Merge and Back are disabled and Cancel enabled; the reverse otherwise.
    void SetBusy(bool busy);

private:
    CGVAutoPtr<PubLumora::Element> m_root;
    CGVAutoPtr<PubLumora::Element> m_parent;
    CGVAutoPtr<PubLumora::Resources> m_strings;
};
