// Process-wide state of the Retaska library: its own module handle (taken when the library is
// mapped), the count of live plug-in objects, and the factories through which the edit engine
// and the edit window join an edit session. The engine and the window are built elsewhere and
// register their factories; without them a launch fails.
#pragma once

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "win/types.h"
#include "win/unknown.h"

class CRetaskaMgr;

// The library's own module: its folder holds the plug-in's layouts, icons and string table.
HMODULE RetaskaModuleHandle();
// The folder of the library's file, without a trailing separator.
CZelStringW RetaskaModuleFolder();
// CRetaskaMgr objects alive in the process.
LONG RetaskaMgrInstanceCount();

// The edit engine as the manager drives it: made and initialised (events, processors, channel
// threads) when a session starts, stopped (running passes aborted, threads joined) when it
// closes. An interface, so that the engine keeps its own reference-counted base.
struct IEditEngine : public IUnknown {
    virtual HRESULT Init() = 0;
    virtual HRESULT Stop() = 0;
};

// The edit window as the manager drives it: runs modally on the launching thread and answers
// the session result (0, or GV_S_PHOTO_SAVED once a save or share wrote a file); asked before
// the session closes, where it may ask the user about unsaved edits (0 refuses). An interface,
// so that the window keeps the window layer's base.
struct IEditFrame : public IUnknown {
    virtual HRESULT DoModal() = 0;
    virtual int QueryClose() = 0;
};

// A new object bound to the manager (not yet referenced), or null.
typedef IEditEngine* (*PFN_CreateEditEngine)(CRetaskaMgr* manager);
typedef IEditFrame* (*PFN_CreateEditFrame)(CRetaskaMgr* manager);
// Registered once when the library starts; null removes.
void RetaskaSetEditEngineFactory(PFN_CreateEditEngine factory);
void RetaskaSetEditFrameFactory(PFN_CreateEditFrame factory);
PFN_CreateEditEngine RetaskaGetEditEngineFactory();
PFN_CreateEditFrame RetaskaGetEditFrameFactory();
