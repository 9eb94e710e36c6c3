// The noise-reduction engine, loaded at run time from a folder (the program folder in the
// program): the plug-in still loads, shows and reports when the engine is missing.
#pragma once

#include <string>

#include "umbrafix.h"
#include "win/types.h"
#include "yuv420.h"

// The engine's record of a planar 4:2:0 frame: its three planes, tightly packed.
UfxImage EngineImage(CYuv420Frame& frame);

class CEngineLibrary {
public:
    CEngineLibrary() = default;
    ~CEngineLibrary();
    CEngineLibrary(const CEngineLibrary&) = delete;
    CEngineLibrary& operator=(const CEngineLibrary&) = delete;

    // Loads "libumbrafix.so" from the folder and finds its entries; false when either fails.
    bool Load(const std::wstring& folder);
    bool IsLoaded() const { return m_module != nullptr; }

    decltype(&UFX_Init) Init = nullptr;
    decltype(&UFX_Uninit) Uninit = nullptr;
    decltype(&UFX_Enhancement) Enhancement = nullptr;
    decltype(&UFX_GetDefaultParam) GetDefaultParam = nullptr;

private:
    HMODULE m_module = nullptr;
};
