// The COM services the XML layer is reached through: a per-thread initialisation counter,
// object creation by class identifier and the text strings (BSTR) the objects hand out.
// Only the document class of xml/dom.h is registered; nothing here loads code or talks to
// another process.
#pragma once

#include "win/unknown.h"

// Text handed out by an object; the receiver frees it with SysFreeString. wchar_t is UTF-32
// here, so no length prefix is needed: a BSTR is a zero-terminated wide text.
typedef wchar_t* BSTR;

typedef int16_t VARIANT_BOOL;
#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_ALL 23u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_MULTITHREADED 0x0u

#define CO_E_NOTINITIALIZED NR_HRESULT(0x800401F0u)
#define REGDB_E_CLASSNOTREG NR_HRESULT(0x80040154u)
#define CLASS_E_NOAGGREGATION NR_HRESULT(0x80040110u)

// Counts per thread: the first call on a thread answers S_OK, further ones S_FALSE; every
// successful call wants its CoUninitialize. Objects can only be created on a thread whose
// count is above zero.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
void CoUninitialize();

// Creates an object of a registered class and asks it for `iid`. CO_E_NOTINITIALIZED on a
// thread that has not initialised COM, REGDB_E_CLASSNOTREG for an unknown class.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* out);
// Puts an in-process object into its running state; our objects are running from creation.
HRESULT OleRun(IUnknown* object);

// A copy of `text`; null for a null text or when memory is short.
BSTR SysAllocString(const wchar_t* text);
void SysFreeString(BSTR text);
