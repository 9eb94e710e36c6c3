// The low-light plug-in's panel inside the main window: the shots to merge as pictures (the
// reference shot marked), a status line, a progress bar of two borders with its percentage, and
// the Merge, Cancel and Back buttons. A view only: the plug-in object binds the buttons and
// drives the texts.
#pragma once

#include <string>
#include <vector>

#include "core/gv_object.h"
#include "lumora/lumora.h"
#include "plugin/gv_image2.h"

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
    // 0..100 of the track's width, and the percentage under it (none at 0).
    void SetProgress(int percent);
    // The shots as pictures with their names, at most six (the layout's cells); a missing
    // picture leaves its frame empty.
    void SetShots(const std::vector<std::wstring>& names, const std::vector<CGVAutoPtr<IGVImage2>>& pictures);
    // Marks the shot the engine aligned the others to; -1 marks none.
    void MarkReference(int index);
    int GetMarkedReference() const { return m_reference; }
    // Cells of the layout.
    static constexpr int kShotCells = 6;
    // While busy Merge and Back are disabled and Cancel enabled; the reverse otherwise.
    void SetBusy(bool busy);

private:
    CGVAutoPtr<PubLumora::Element> m_root;
    CGVAutoPtr<PubLumora::Element> m_parent;
    CGVAutoPtr<PubLumora::Resources> m_strings;
    int m_reference = -1;
};
