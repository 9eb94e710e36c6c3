// The library's one export: a new sign-in object for a service's class id.
#include <new>

#include "nubivex/nubivex.h"
#include "signin.h"

// Turns a class id into a service number from 1 to 4, makes one sign-in object for it and answers
// with the interface asked for; a null `out`, an unknown class id or a lack of memory gives
// E_FAIL.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            void** out)
{
    if (!out)
        return E_FAIL;
    *out = nullptr;
    int service = 0;
    if (clsid == CLSID_NubivexService1)
        service = 1;
    else if (clsid == CLSID_NubivexService2)
        service = 2;
    else if (clsid == CLSID_NubivexService3)
        service = 3;
    else if (clsid == CLSID_NubivexService4)
        service = 4;
    else
        return E_FAIL;
    auto* signin = new (std::nothrow) nubivex::CNubivexSignin(service);
    if (!signin)
        return E_FAIL;
    HRESULT hr = signin->QueryInterface(iid, out);
    // Gives up this function's own reference, leaving the one the caller got.
    signin->Release();
    return hr;
}
