// The per-thread COM counter, object creation and BSTR allocation.
#include "xml/com.h"

#include <stdlib.h>
#include <wchar.h>

#include "dom_impl.h"

namespace {
thread_local unsigned t_comInits = 0;
}

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID, DWORD)
{
    // The test sees the count from before this call: the first call on a thread finds 0, answers
    // S_OK and leaves 1; the second finds 1, answers S_FALSE and leaves 2.
    return t_comInits++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    // A surplus call at zero is ignored; the unsigned counter would otherwise wrap round and make
    // the thread look initialised.
    if (t_comInits > 0)
        --t_comInits;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (t_comInits == 0)
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if ((context & CLSCTX_INPROC_SERVER) == 0 || !(clsid == CLSID_DOMDocument))
        return REGDB_E_CLASSNOTREG;
    return nrxml::CreateDomDocument(iid, out);
}

HRESULT OleRun(IUnknown* object)
{
    return object ? S_OK : E_INVALIDARG;
}

BSTR SysAllocString(const wchar_t* text)
{
    if (!text)
        return nullptr;
    // The extra element is the terminator: "ab" takes (2 + 1) * 4 = 12 bytes.
    size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<BSTR>(malloc(bytes));
    if (copy)
        memcpy(copy, text, bytes);
    return copy;
}

void SysFreeString(BSTR text)
{
    free(text);
}
