// Loading the engine through the platform's module loader.
#include "engine_library.h"

#include "win/module.h"

// Describes a frame to the engine without copying its planes, and binds the engine's four entries
// at run time. Load must succeed before an entry is called, and the entries last only as long as
// the library object.
UfxImage EngineImage(CYuv420Frame& frame)
{
    return UfxImage{UFX_FMT_PLANAR420,
                    frame.width,
                    frame.height,
                    {frame.Y(), frame.Cb(), frame.Cr(), nullptr},
                    {frame.width, frame.width / 2, frame.width / 2, 0}};
}

CEngineLibrary::~CEngineLibrary()
{
    if (m_module)
        FreeLibrary(m_module);
}

bool CEngineLibrary::Load(const std::wstring& folder)
{
    // A second call keeps the loaded engine and ignores the folder.
    if (m_module || folder.empty())
        return m_module != nullptr;
    const std::wstring path = folder + L"/libumbrafix.so";
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module)
        return false;
    Init = reinterpret_cast<decltype(Init)>(GetProcAddress(module, "UFX_Init"));
    Uninit = reinterpret_cast<decltype(Uninit)>(GetProcAddress(module, "UFX_Uninit"));
    Enhancement = reinterpret_cast<decltype(Enhancement)>(GetProcAddress(module, "UFX_Enhancement"));
    GetDefaultParam =
        reinterpret_cast<decltype(GetDefaultParam)>(GetProcAddress(module, "UFX_GetDefaultParam"));
    // One missing entry undoes the whole load, so no pointer into the released module remains.
    if (!Init || !Uninit || !Enhancement || !GetDefaultParam) {
        FreeLibrary(module);
        Init = nullptr;
        Uninit = nullptr;
        Enhancement = nullptr;
        GetDefaultParam = nullptr;
        return false;
    }
    // Set last, so IsLoaded implies all four entries.
    m_module = module;
    return true;
}
