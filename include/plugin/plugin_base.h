// The plug-in protocol shared by the host and every plug-in: the library's two entries, the
// class ids, the base interface IAPPPluginBase and the interfaces of the two known plug-ins,
// their type and kind numbers and the photo-saved result code. The host calls plug-ins and
// plug-ins call the host by slot position, so the declaration order is the contract; tests
// pin it, and a plug-in written in C shows it from outside C++.
#pragma once

#include "plugin/app_framework.h"
#include "plugin/launch_param.h"
#include "win/types.h"
#include "win/unknown.h"

// The photo-edit plug-in's answer when its session ended after a picture was saved. A success
// code: every success test of the host accepts it.
#define GV_S_PHOTO_SAVED NR_HRESULT(0x00F00000u)

// The built-in plug-in table's types and kinds.
enum : int {
    PLUGIN_TYPE_NOCTERRA = 1,
    PLUGIN_TYPE_RETASKA = 2,
};
enum : int {
    // Shows its user interface inside the main window; Launch returns at once and the session
    // lasts until the host closes it.
    PLUGIN_KIND_HOSTED = 1,
    // Runs its own window inside Launch.
    PLUGIN_KIND_MODAL = 2,
};

// {CDCDF20D-B59B-4ACD-A5FB-7344DBBA0044}: the class the host asks every plug-in library for.
inline constexpr CLSID CLSID_APPPluginObject = {
    0xCDCDF20D, 0xB59B, 0x4ACD, {0xA5, 0xFB, 0x73, 0x44, 0xDB, 0xBA, 0x00, 0x44}};
// {6E9AE369-9BC8-427C-AD37-085444C9482F}: a second class id the photo-edit plug-in accepts.
inline constexpr CLSID CLSID_RetaskaMgr = {
    0x6E9AE369, 0x9BC8, 0x427C, {0xAD, 0x37, 0x08, 0x54, 0x44, 0xC9, 0x48, 0x2F}};
// {5CB8B38F-3833-4783-93AB-3CF65A1D7CE9}
inline constexpr IID IID_IAPPPluginBase = {
    0x5CB8B38F, 0x3833, 0x4783, {0x93, 0xAB, 0x3C, 0xF6, 0x5A, 0x1D, 0x7C, 0xE9}};
// {04DFEF1B-A577-48D9-8AE9-6C0320109AEE}
inline constexpr IID IID_IPluginNocterra = {
    0x04DFEF1B, 0xA577, 0x48D9, {0x8A, 0xE9, 0x6C, 0x03, 0x20, 0x10, 0x9A, 0xEE}};
// {BFC9E18A-EDDB-477F-92B9-82CA66312FF8}
inline constexpr IID IID_IRetaska = {
    0xBFC9E18A, 0xEDDB, 0x477F, {0x92, 0xB9, 0x82, 0xCA, 0x66, 0x31, 0x2F, 0xF8}};

// Characters of the buffer the host gives GetCloseRefusalText: it zeroes all of them and
// reads at most the first 1024, so the text is always terminated.
#define PLUGIN_REFUSAL_TEXT_CHARS 1024
#define PLUGIN_REFUSAL_BUFFER_CHARS (PLUGIN_REFUSAL_TEXT_CHARS + 1)

// 13 slots; derived plug-in interfaces add theirs from slot 13.
struct IAPPPluginBase : public IUnknown {
    // Once, right after creation. The plug-in keeps the host with a reference; a negative
    // answer makes the host drop the plug-in.
    virtual HRESULT Initialize(IAPPFramework* host) = 0; // 3
    // Never called by the host.
    virtual HRESULT Uninitialize() = 0; // 4
    // Starts a session with a launch parameter: a modal plug-in answers the session's result,
    // a hosted one whether the session started.
    virtual HRESULT Launch(IUnknown* launchParam) = 0; // 5
    virtual HRESULT Close() = 0;                       // 6
    // 1 while a session runs.
    virtual int GetRunState() = 0; // 7
    // Slots 8, 9 and 12 are called by nothing in the system.
    virtual HRESULT Reserved1() = 0; // 8
    virtual HRESULT Reserved2() = 0; // 9
    // Nonzero when the plug-in objects to the application closing now, with an optional
    // explanation written into `buffer` (PLUGIN_REFUSAL_TEXT_CHARS characters).
    virtual int GetCloseRefusalText(wchar_t* buffer) = 0; // 10
    virtual int GetPluginKind() = 0;                      // 11
    virtual HRESULT Reserved3(LONG_PTR value) = 0;        // 12
};

// The hosted low-light plug-in (type 1).
struct IPluginNocterra : public IAPPPluginBase {
    // Before every Launch, with the same parameter; a negative answer skips Launch.
    virtual HRESULT SetLaunchParam(IPluginNocterraLaunchParam* param) = 0; // 13
};

// The photo-edit plug-in (type 2), 20 slots. Slots 13 to 19 forward to the host interface
// kept by Initialize, for the plug-in's own code; the host never calls them.
struct IRetaska : public IAPPPluginBase {
    virtual HRESULT GetApplication(PubLumora::Application** application) = 0; // 13
    virtual HRESULT GetHostWindow(PubLumora::Window** window) = 0;            // 14
    virtual HRESULT GetAppTitle(wchar_t* buffer) = 0;                         // 15
    virtual HRESULT GetCurrentSkinName(wchar_t* buffer) = 0;                  // 16
    virtual HRESULT GetCurrentLanguageName(wchar_t* buffer) = 0;              // 17
    virtual HRESULT GetProfile(IAPPProfile** profile) = 0;                    // 18
    virtual int MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption,
                           int buttons, int icon, int defaultButton) = 0; // 19
};

// The library entries, looked up by name after loading.
typedef HRESULT (*PFN_MyDllGetClassObject)(REFCLSID clsid, REFIID riid, void** out);
typedef HRESULT (*PFN_MyDllCanUnloadNow)();
#define PLUGIN_ENTRY_GET_CLASS_OBJECT "MyDllGetClassObject"
#define PLUGIN_ENTRY_CAN_UNLOAD_NOW "MyDllCanUnloadNow"

// Marks a plug-in's entry: plug-ins are built with hidden visibility, so these two are the
// only names their library exports.
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
