// The host interface of NocterraNR as the photo browser and the plug-ins see it: the
// application object's IAPPFramework with its base IQueryAppFrameworkStatus, the profile
// service IAPPProfile, the file-type service IAPPFileExtServ, and the keys of UI-thread timers
// and window-message listeners. Plug-ins call these by slot position, so the declaration order
// below is the contract; tests pin it.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "win/types.h"
#include "win/unknown.h"

namespace PubLumora {
class Application;
class Window;
class Element;
class Resources;
} // namespace PubLumora

namespace Galvane3 {
struct IGVEventServ;
}

struct IAPPPluginBase;

// Every text buffer of the host interface holds this many wide characters, terminator
// included. A text that does not fit is refused with E_FAIL, never cut.
#define APP_TEXT_BUFFER_CHARS 260

// {2BB3F7E5-0BC8-418A-A3C8-7916109D2C7B}
inline constexpr IID IID_IQueryAppFrameworkStatus = {
    0x2BB3F7E5, 0x0BC8, 0x418A, {0xA3, 0xC8, 0x79, 0x16, 0x10, 0x9D, 0x2C, 0x7B}};
// {1013940F-5D2E-4B61-A8F5-CCBAFF4B434C}
inline constexpr IID IID_IAPPFramework = {
    0x1013940F, 0x5D2E, 0x4B61, {0xA8, 0xF5, 0xCC, 0xBA, 0xFF, 0x4B, 0x43, 0x4C}};
// {F482FC72-5C54-472B-B2A7-76CB75B4737B}
inline constexpr IID IID_IAPPProfile = {
    0xF482FC72, 0x5C54, 0x472B, {0xB2, 0xA7, 0x76, 0xCB, 0x75, 0xB4, 0x73, 0x7B}};
// {86C7FF28-CDD2-4155-BAD6-3C32B8779B2A}
inline constexpr IID IID_IAPPFileExtServ = {
    0x86C7FF28, 0xCDD2, 0x4155, {0xBA, 0xD6, 0x3C, 0x32, 0xB8, 0x77, 0x9B, 0x2A}};

// Key of one interval timer of the UI thread. The object is referenced while the timer is
// registered; the callback is a member function of it, called on the UI thread with the timer
// id and a handled flag. Two keys are equal when all three members are equal (the member
// pointer compared as a member pointer, never bytewise: it is 16 bytes with padding here).
typedef void (IUnknown::*AppTimerProc)(UINT timerId, int* handled);
struct AppTimerInfo {
    IUnknown* pObject;
    AppTimerProc pfnCallback;
    UINT nTimerId;
};
inline bool operator==(const AppTimerInfo& a, const AppTimerInfo& b)
{
    return a.pObject == b.pObject && a.pfnCallback == b.pfnCallback && a.nTimerId == b.nTimerId;
}
// A key for a member function of a class derived from IUnknown.
template <class C> AppTimerInfo MakeAppTimerInfo(C* object, void (C::*callback)(UINT, int*), UINT timerId)
{
    return AppTimerInfo{static_cast<IUnknown*>(object), static_cast<AppTimerProc>(callback), timerId};
}

// A listener of native window messages: called with the message, wParam, lParam and a handled
// flag that stops the walk when set to 1.
typedef void (IUnknown::*WndMsgListenerProc)(UINT message, WPARAM wParam, LPARAM lParam, int* handled);
struct WndMsgListenerInfo {
    IUnknown* pObject;
    WndMsgListenerProc pfnCallback;
    UINT nMessage;
};
inline bool operator==(const WndMsgListenerInfo& a, const WndMsgListenerInfo& b)
{
    return a.pObject == b.pObject && a.pfnCallback == b.pfnCallback && a.nMessage == b.nMessage;
}
template <class C>
WndMsgListenerInfo MakeWndMsgListenerInfo(C* object, void (C::*callback)(UINT, WPARAM, LPARAM, int*),
                                          UINT message)
{
    return WndMsgListenerInfo{static_cast<IUnknown*>(object), static_cast<WndMsgListenerProc>(callback),
                              message};
}

// Reading settings of the application profile ("AppConfig.xml" in the program folder, read
// only) and reading and writing the user profile ("UserConfig.xml" in the user data folder).
struct IAPPProfile : public IUnknown {
    virtual int GetAppInt(const wchar_t* section, const wchar_t* key, int defaultValue) = 0;
    // The length copied. When the value and its terminator do not fit: minus the size needed
    // (length + 1) with an empty buffer, never a cut value (ReadProfileText asks again). 0 and
    // nothing written for a null buffer or a size of 0.
    virtual int GetAppString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                             wchar_t* buffer, int size) = 0;
    virtual int GetUserInt(const wchar_t* section, const wchar_t* key, int defaultValue) = 0;
    virtual int GetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                              wchar_t* buffer, int size) = 0;
    // Nonzero when the user profile was written (every change saves the whole file).
    virtual int SetUserInt(const wchar_t* section, const wchar_t* key, int value) = 0;
    virtual int SetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* value) = 0;
};

// A text setting of the user profile (or, with `user` false, of the application profile)
// read whole, at whatever length it is stored: a refusal is asked again with the size it
// names. False, `text` empty, without a profile or when no size the profile names holds it.
inline bool ReadProfileText(IAPPProfile* profile, bool user, const wchar_t* section, const wchar_t* key,
                            const wchar_t* defaultValue, std::wstring* text)
{
    if (!text)
        return false;
    text->clear();
    if (!profile)
        return false;
    std::vector<wchar_t> buffer(APP_TEXT_BUFFER_CHARS, L'\0');
    // Another write between two asks can only come from this thread; three are plenty.
    for (int ask = 0; ask < 3; ++ask) {
        const int size = static_cast<int>(buffer.size());
        const int answer = user ? profile->GetUserString(section, key, defaultValue, buffer.data(), size)
                                : profile->GetAppString(section, key, defaultValue, buffer.data(), size);
        if (answer >= 0) {
            if (answer >= size)
                return false;
            text->assign(buffer.data(), static_cast<size_t>(answer));
            return true;
        }
        if (answer == INT_MIN)
            return false;
        buffer.assign(static_cast<size_t>(-answer), L'\0');
    }
    return false;
}

// The image file types the system works with, by extension (".jpg", any case).
struct IAPPFileExtServ : public IUnknown {
    // 1 (photo) for a supported extension, 0 otherwise.
    virtual int GetExtensionKind(const wchar_t* extension) = 0;
    virtual int IsSupportedExtension(const wchar_t* extension) = 0;
};

// The one operation any thread may call.
struct IQueryAppFrameworkStatus : public IUnknown {
    // 1 once the main window has closed.
    virtual LONG IsAppExiting() = 0;
};

// The host interface, 31 slots. Text buffers are the caller's, APP_TEXT_BUFFER_CHARS wide
// characters. Every operation but IsAppExiting belongs to the UI thread.
struct IAPPFramework : public IQueryAppFrameworkStatus {
    virtual HINSTANCE GetInstanceHandle() = 0;                                // 4
    virtual HRESULT GetApplication(PubLumora::Application** application) = 0; // 5
    virtual HRESULT GetMainWindow(PubLumora::Window** window) = 0;            // 6
    virtual HRESULT GetUIResources(PubLumora::Resources** resources) = 0;     // 7
    virtual HRESULT GetStringResources(PubLumora::Resources** resources) = 0; // 8
    virtual HRESULT GetAppTitle(wchar_t* buffer) = 0;                         // 9
    virtual HRESULT GetCurrentSkinName(wchar_t* buffer) = 0;                  // 10
    virtual HRESULT GetCurrentLanguageName(wchar_t* buffer) = 0;              // 11
    virtual HRESULT GetProfile(IAPPProfile** profile) = 0;                    // 12
    virtual HRESULT GetFileExtServ(IAPPFileExtServ** service) = 0;            // 13
    virtual HRESULT SetFullScreen(int on) = 0;                                // 14
    virtual int MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption,
                           int buttons, int icon, int defaultButton) = 0;         // 15
    virtual HRESULT AddTimer(const AppTimerInfo* key, UINT intervalMs) = 0;       // 16
    virtual HRESULT RemoveTimer(const AppTimerInfo* key) = 0;                     // 17
    virtual HRESULT AddWndMsgListener(const WndMsgListenerInfo* listener) = 0;    // 18
    virtual HRESULT RemoveWndMsgListener(const WndMsgListenerInfo* listener) = 0; // 19
    virtual HRESULT GetUserDataFolder(wchar_t* buffer) = 0;                       // 20
    // Appends to the text already in the buffer.
    virtual HRESULT GetUserDataRootFolder(wchar_t* buffer) = 0;                // 21
    virtual HRESULT OpenHelpFile(const wchar_t* name) = 0;                     // 22
    virtual const char* GetMachineId() = 0;                                    // 23
    virtual HRESULT ReportUsage(int code, int dataSize, const void* data) = 0; // 24
    virtual HRESULT GetPlugin(int type, IAPPPluginBase** plugin) = 0;          // 25
    virtual HRESULT RunPlugin(int type, IUnknown* image) = 0;                  // 26
    virtual HRESULT ClosePlugin(int type) = 0;                                 // 27
    virtual HRESULT GetEventServ(Galvane3::IGVEventServ** service) = 0;        // 28
    virtual HRESULT QueryComponentInterface(REFIID riid, IUnknown** out) = 0;  // 29
    virtual HRESULT GetSampleFolder(wchar_t* buffer) = 0;                      // 30
};
