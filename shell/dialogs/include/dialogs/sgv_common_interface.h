// ISGVCommonInterface: what the photo browser answers to the shell through
// IAPPFramework::QueryComponentInterface. The first-run guide asks it whether the folder pane
// is visible.
#pragma once

#include "win/types.h"
#include "win/unknown.h"

// {44BB5A62-D365-4513-BCAC-DF11F2F9CA72}
inline constexpr IID IID_ISGVCommonInterface = {
    0x44BB5A62, 0xD365, 0x4513, {0xBC, 0xAC, 0xDF, 0x11, 0xF2, 0xF9, 0xCA, 0x72}};

struct ISGVCommonInterface : public IUnknown {
    virtual HRESULT ClearPhotoBin() = 0; // slot 3
    // 1 when the folder pane is shown, 0 when hidden; 1 without browser or folder pane.
    virtual int IsFileSourceVisible() = 0; // slot 4
};
