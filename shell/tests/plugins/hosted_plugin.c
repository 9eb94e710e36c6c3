/* A hosted (type 1) test plug-in written in plain C. Its objects and every interface it calls
 * are laid out by hand as tables of function pointers in slot order, so the host's view of
 * IAPPPluginBase, IPluginNocterra, the launch parameter, IMediaInfoSet, IMediaInfoBase and
 * IAPPFramework is checked from outside C++. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "test_plugin_control.h"

/* Hands out a reference-counted object whose first field points at a constant table of functions,
   so a caller reaches it by slot number alone. Initialize takes a reference on the host and
   SetLaunchParam takes one on the launch parameter; Launch then asks for the parent window and the
   host's title. The answers come from the attached control block, and what the plug-in saw is
   written back there. Close gives the parameter back, Uninitialize the host, and the last Release
   whatever of the two is still held. */
typedef int32_t HRESULT;
typedef struct GUID {
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
} GUID;

#define S_OK ((HRESULT)0)
/* The cast makes this negative (-2147467259), so the "< 0" tests below take it as a failure. */
#define E_FAIL ((HRESULT)0x80004005u)

static const GUID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID kClsidPlugin = {0xCDCDF20D, 0xB59B, 0x4ACD, {0xA5, 0xFB, 0x73, 0x44, 0xDB, 0xBA, 0x00, 0x44}};
static const GUID kIAPPPluginBase = {0x5CB8B38F, 0x3833, 0x4783, {0x93, 0xAB, 0x3C, 0xF6, 0x5A, 0x1D, 0x7C, 0xE9}};
static const GUID kIPluginNocterra = {0x04DFEF1B, 0xA577, 0x48D9, {0x8A, 0xE9, 0x6C, 0x03, 0x20, 0x10, 0x9A, 0xEE}};
static const GUID kIParam = {0xAB1305E4, 0xF7DB, 0x4C5E, {0xB4, 0xF1, 0x6E, 0x4E, 0x86, 0x18, 0x88, 0xC2}};
static const GUID kIRetaskaParam = {0xC872B080, 0x8757, 0x4A58, {0x9F, 0x39, 0x00, 0x79, 0x4B, 0xDF, 0x1A, 0x12}};

static int SameGuid(const GUID* a, const GUID* b)
{
    return memcmp(a, b, sizeof(GUID)) == 0;
}

/* ---- interfaces the plug-in calls, slot by slot ---- */
typedef struct Unknown {
    const struct UnknownVtbl* vtbl;
} Unknown;
/* These three slots open the media and launch-parameter tables too, so a pointer cast to Unknown*
   finds the same functions at the same offsets. */
typedef struct UnknownVtbl {
    HRESULT (*QueryInterface)(Unknown*, const GUID*, void**);
    uint32_t (*AddRef)(Unknown*);
    uint32_t (*Release)(Unknown*);
} UnknownVtbl;

typedef struct MediaInfo {
    const struct MediaInfoVtbl* vtbl;
} MediaInfo;
typedef struct MediaInfoVtbl {
    UnknownVtbl unknown;
    HRESULT (*GetFilePath)(MediaInfo*, wchar_t*); /* 3 */
} MediaInfoVtbl;

typedef struct MediaSet {
    const struct MediaSetVtbl* vtbl;
} MediaSet;
typedef struct MediaSetVtbl {
    UnknownVtbl unknown;
    int (*GetCount)(MediaSet*);                          /* 3 */
    int (*GetItem)(MediaSet*, unsigned, MediaInfo**);    /* 4 */
} MediaSetVtbl;

typedef struct LaunchParam {
    const struct LaunchParamVtbl* vtbl;
} LaunchParam;
typedef struct LaunchParamVtbl {
    UnknownVtbl unknown;
    void* (*GetParentWindow)(LaunchParam*);              /* 3 */
    HRESULT (*GetMediaSet)(LaunchParam*, MediaSet**, int*); /* 4 */
    HRESULT (*SetResultImage)(LaunchParam*, void*);      /* 5 */
} LaunchParamVtbl;

typedef struct Host {
    void** vtbl;
} Host;
enum { HOST_SLOT_IS_APP_EXITING = 3, HOST_SLOT_GET_APP_TITLE = 9 };

/* ---- the plug-in object: IPluginNocterra, 14 slots ---- */
typedef struct Plugin Plugin;
/* Entry order is the contract: the host calls by position, so a moved or inserted entry would send
   its call to another function. */
typedef struct PluginVtbl {
    HRESULT (*QueryInterface)(Plugin*, const GUID*, void**);
    uint32_t (*AddRef)(Plugin*);
    uint32_t (*Release)(Plugin*);
    HRESULT (*Initialize)(Plugin*, Host*);            /* 3 */
    HRESULT (*Uninitialize)(Plugin*);                 /* 4 */
    HRESULT (*Launch)(Plugin*, Unknown*);             /* 5 */
    HRESULT (*Close)(Plugin*);                        /* 6 */
    int (*GetRunState)(Plugin*);                      /* 7 */
    HRESULT (*Reserved1)(Plugin*);                    /* 8 */
    HRESULT (*Reserved2)(Plugin*);                    /* 9 */
    int (*GetCloseRefusalText)(Plugin*, wchar_t*);    /* 10 */
    int (*GetPluginKind)(Plugin*);                    /* 11 */
    HRESULT (*Reserved3)(Plugin*, intptr_t);          /* 12 */
    HRESULT (*SetLaunchParam)(Plugin*, LaunchParam*); /* 13 */
} PluginVtbl;

struct Plugin {
    const PluginVtbl* vtbl;
    uint32_t refs;
    Host* host;
    LaunchParam* param; /* kept while the hosted session is open */
    int running;
    TestPluginControl* control;
};

static TestPluginControl g_unsteered; /* answers 0 and records nothing a test reads */

/* The host calls Initialize before a test can attach a block, so there must be somewhere to write
   until then. */
static TestPluginControl* Control(Plugin* p)
{
    return p->control ? p->control : &g_unsteered;
}

/* One object answers for the three identifiers, and the reference added here belongs to the
   caller. Another identifier fails and leaves *out as it was. */
static HRESULT PlgQueryInterface(Plugin* p, const GUID* iid, void** out)
{
    if (!out)
        return E_FAIL;
    if (SameGuid(iid, &kIUnknown) || SameGuid(iid, &kIAPPPluginBase) || SameGuid(iid, &kIPluginNocterra)) {
        *out = p;
        p->refs++;
        return S_OK;
    }
    return E_FAIL;
}

static uint32_t PlgAddRef(Plugin* p)
{
    return ++p->refs;
}

static uint32_t PlgRelease(Plugin* p)
{
    uint32_t left = --p->refs;
    if (left == 0) {
        if (p->param)
            p->param->vtbl->unknown.Release((Unknown*)p->param);
        if (p->host)
            ((uint32_t(*)(Host*))p->host->vtbl[2])(p->host);
        /* Must come before free, as Control reads p. */
        Control(p)->released = 1;
        free(p);
    }
    return left;
}

static HRESULT PlgInitialize(Plugin* p, Host* host)
{
    Control(p)->initializeCalls++;
    if (!host)
        return E_FAIL;
    /* A plug-in does not start while the application is going away. */
    if (((int32_t(*)(Host*))host->vtbl[HOST_SLOT_IS_APP_EXITING])(host))
        return E_FAIL;
    ((uint32_t(*)(Host*))host->vtbl[1])(host);
    /* The old host is released only after the new one was referenced. Given the same host twice,
       its count goes n, n+1, n and does not touch zero in between. */
    if (p->host)
        ((uint32_t(*)(Host*))p->host->vtbl[2])(p->host);
    p->host = host;
    return S_OK;
}

static HRESULT PlgUninitialize(Plugin* p)
{
    if (p->host)
        ((uint32_t(*)(Host*))p->host->vtbl[2])(p->host);
    p->host = NULL;
    return S_OK;
}

static HRESULT PlgLaunch(Plugin* p, Unknown* param)
{
    TestPluginControl* c = Control(p);
    LaunchParam* own = NULL;
    c->launchCalls++;
    c->lastParam = param;
    if (!param || param->vtbl->QueryInterface(param, &kIParam, (void**)&own) != S_OK || !own)
        return E_FAIL;
    c->parentWindow = own->vtbl->GetParentWindow(own);
    own->vtbl->unknown.Release((Unknown*)own);
    if (p->host) {
        memset(c->hostTitle, 0, sizeof c->hostTitle);
        c->hostTitleResult =
            ((HRESULT(*)(Host*, wchar_t*))p->host->vtbl[HOST_SLOT_GET_APP_TITLE])(p->host, c->hostTitle);
    }
    /* S_OK and positive success codes mark the session as running; a negative one such as E_FAIL
       leaves the flag unchanged. */
    if (c->launchResult >= 0)
        p->running = 1;
    return c->launchResult;
}

static HRESULT PlgClose(Plugin* p)
{
    TestPluginControl* c = Control(p);
    c->closeCalls++;
    /* A refused close leaves the running flag and the parameter alone, so the host can call Close
       again later. */
    if (c->closeResult < 0)
        return c->closeResult;
    p->running = 0;
    if (p->param)
        p->param->vtbl->unknown.Release((Unknown*)p->param);
    p->param = NULL;
    return c->closeResult;
}

static int PlgGetRunState(Plugin* p)
{
    return p->running;
}

static HRESULT PlgReserved(Plugin* p)
{
    (void)p;
    return E_FAIL;
}

static int PlgGetCloseRefusalText(Plugin* p, wchar_t* buffer)
{
    TestPluginControl* c = Control(p);
    /* refusalChars counts characters, not bytes, and no terminator is added: 4 for "Busy" copies
       four wchar_t and leaves the fifth as the host had it. It may not exceed the 1100 that
       refusalText holds. */
    if (buffer && c->refusalChars > 0)
        memcpy(buffer, c->refusalText, (size_t)c->refusalChars * sizeof(wchar_t));
    return c->refuseClose;
}

static int PlgGetPluginKind(Plugin* p)
{
    (void)p;
    return 1;
}

/* The integer argument carries the block's address; zero detaches it and brings g_unsteered back. */
static HRESULT PlgReserved3(Plugin* p, intptr_t value)
{
    p->control = (TestPluginControl*)value;
    return S_OK;
}

static HRESULT PlgSetLaunchParam(Plugin* p, LaunchParam* param)
{
    TestPluginControl* c = Control(p);
    MediaSet* set = NULL;
    Unknown* other = NULL;
    c->setLaunchParamCalls++;
    if (!param)
        return E_FAIL;
    c->paramAnswersOther = param->vtbl->unknown.QueryInterface((Unknown*)param, &kIRetaskaParam, (void**)&other) == S_OK;
    if (other)
        other->vtbl->Release(other);
    /* -1 stays when the parameter gives no set, which tells that case from an empty set with count
       0. */
    c->mediaCount = -1;
    c->mediaIndex = -1;
    memset(c->firstPath, 0, sizeof c->firstPath);
    if (param->vtbl->GetMediaSet(param, &set, &c->mediaIndex) == S_OK && set) {
        MediaInfo* first = NULL;
        c->mediaCount = set->vtbl->GetCount(set);
        if (set->vtbl->GetItem(set, 0, &first) == 1 && first) {
            first->vtbl->GetFilePath(first, c->firstPath);
            first->vtbl->unknown.Release((Unknown*)first);
        }
        set->vtbl->unknown.Release((Unknown*)set);
    }
    /* The refusal comes after the recording, so a test can still read what was offered, while no
       reference is kept. */
    if (c->setLaunchParamResult < 0)
        return c->setLaunchParamResult;
    /* The hosted session outlives Launch: keep the parameter. */
    param->vtbl->unknown.AddRef((Unknown*)param);
    if (p->param)
        p->param->vtbl->unknown.Release((Unknown*)p->param);
    p->param = param;
    return S_OK;
}

/* The entries are positional: PlgReserved appears twice to fill slots 8 and 9, which puts
   PlgReserved3 at 12 and PlgSetLaunchParam at 13. */
static const PluginVtbl kPluginVtbl = {
    PlgQueryInterface, PlgAddRef,         PlgRelease,  PlgInitialize,          PlgUninitialize,
    PlgLaunch,         PlgClose,          PlgGetRunState, PlgReserved,         PlgReserved,
    PlgGetCloseRefusalText, PlgGetPluginKind, PlgReserved3, PlgSetLaunchParam,
};

__attribute__((visibility("default"))) HRESULT MyDllGetClassObject(const GUID* clsid, const GUID* iid, void** out)
{
    Plugin* p;
    HRESULT hr;
    if (!out)
        return E_FAIL;
    if (!clsid || !SameGuid(clsid, &kClsidPlugin))
        return E_FAIL;
    /* calloc leaves host, param and control null and running 0, which the release paths rely on. */
    p = (Plugin*)calloc(1, sizeof *p);
    if (!p)
        return E_FAIL;
    p->vtbl = &kPluginVtbl;
    p->refs = 1;
    hr = PlgQueryInterface(p, iid, out);
    /* On success the count goes 1, 2, 1 and the caller owns the object; with an unknown iid it
       goes 1, 0 and PlgRelease frees it. */
    PlgRelease(p);
    return hr;
}

/* A failure code means the library is still in use, so this plug-in never agrees to be unloaded. */
__attribute__((visibility("default"))) HRESULT MyDllCanUnloadNow(void)
{
    return E_FAIL;
}
