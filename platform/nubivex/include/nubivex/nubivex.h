// The web-sharing library ("Nubivex.dll", built as Nubivex.so): what the photo-edit plug-in binds
// at run time. One export, DllGetClassObject, makes a sign-in object per service class id; the
// object answers the library's other interfaces. Slots count from 0 (0-2 are IUnknown) and are
// the declaration order below; tests pin every slot, id and code.
//
// Texts: wide characters. A buffer the program hands to the library goes with its whole size
// in characters, terminator included; a text that does not fit is refused and the buffer is
// left untouched. Program-side text getters (album and picture objects) count capacity without
// the terminator, so the library passes them size - 1.
//
// Results: S_OK, NBX_E_AUTH, NBX_E_NETWORK, E_ABORT (the exit control said stop) or E_FAIL;
// never a positive code. Blocking calls poll the exit control about every 100 ms.
#pragma once

#include "win/types.h"
#include "win/unknown.h"

// Refused by the service: 401/403, a refused grant, an expired token.
#define NBX_E_AUTH NR_HRESULT(0x809E0001u)
// No connection, name lookup, TLS or time-out failure, or the service is not configured.
#define NBX_E_NETWORK NR_HRESULT(0x809E0003u)

// Query kind of IVtrNubivex::Query: the user-information object.
#define NBX_QUERY_USER_INFO 8

// Judge's answers.
#define NBX_JUDGE_COMPLETE 0
#define NBX_JUDGE_GO_ON 1
#define NBX_JUDGE_FAILED 2

// Class ids, one per service: 1, 2, 3, 4.
// {2B1150F4-1091-4830-9E0E-AF739BCCE30B}
inline constexpr CLSID CLSID_NubivexService1 = {
    0x2B1150F4, 0x1091, 0x4830, {0x9E, 0x0E, 0xAF, 0x73, 0x9B, 0xCC, 0xE3, 0x0B}};
// {8D07712F-0D11-4472-A5FB-60D453C230A1}
inline constexpr CLSID CLSID_NubivexService2 = {
    0x8D07712F, 0x0D11, 0x4472, {0xA5, 0xFB, 0x60, 0xD4, 0x53, 0xC2, 0x30, 0xA1}};
// {1DDE22DF-5528-4EA6-894B-364E366EF1F3}
inline constexpr CLSID CLSID_NubivexService3 = {
    0x1DDE22DF, 0x5528, 0x4EA6, {0x89, 0x4B, 0x36, 0x4E, 0x36, 0x6E, 0xF1, 0xF3}};
// {536BE916-8856-491A-89A1-BADAEFFE9F0B}
inline constexpr CLSID CLSID_NubivexService4 = {
    0x536BE916, 0x8856, 0x491A, {0x89, 0xA1, 0xBA, 0xDA, 0xEF, 0xFE, 0x9F, 0x0B}};

// {565D5ECA-750D-405F-9BAB-96D32371B736}
inline constexpr IID IID_IVtrNubivexSignin = {
    0x565D5ECA, 0x750D, 0x405F, {0x9B, 0xAB, 0x96, 0xD3, 0x23, 0x71, 0xB7, 0x36}};
// {0951110A-1EA9-45E2-86E6-3F58F202014D}
inline constexpr IID IID_IVtrNubivex = {
    0x0951110A, 0x1EA9, 0x45E2, {0x86, 0xE6, 0x3F, 0x58, 0xF2, 0x02, 0x01, 0x4D}};
// {FA28EB9C-21E5-473D-8D01-A9D1961186B4}
inline constexpr IID IID_IVtrTwitterLogin = {
    0xFA28EB9C, 0x21E5, 0x473D, {0x8D, 0x01, 0xA9, 0xD1, 0x96, 0x11, 0x86, 0xB4}};
// {CAB5BDE4-0C0B-44EB-B611-3DD613335C7F}
inline constexpr IID IID_IVtrMixiLogin = {
    0xCAB5BDE4, 0x0C0B, 0x44EB, {0xB6, 0x11, 0x3D, 0xD6, 0x13, 0x33, 0x5C, 0x7F}};
// {238E8CE6-9221-4A66-B8B9-24D382C24218}
inline constexpr IID IID_IVtrNubivexSyncExitCtrl = {
    0x238E8CE6, 0x9221, 0x4A66, {0xB8, 0xB9, 0x24, 0xD3, 0x82, 0xC2, 0x42, 0x18}};
// Ours. {7C3E51A2-94D0-4B6F-A1E8-2F5D90C4B7E3}
inline constexpr IID IID_IVtrNubivexPageCB = {
    0x7C3E51A2, 0x94D0, 0x4B6F, {0xA1, 0xE8, 0x2F, 0x5D, 0x90, 0xC4, 0xB7, 0xE3}};
// Ours. {B4E0C9D7-3A61-4F2B-8D15-6E7A29F0C84D}
inline constexpr IID IID_IVtrNubivexUserInfo = {
    0xB4E0C9D7, 0x3A61, 0x4F2B, {0x8D, 0x15, 0x6E, 0x7A, 0x29, 0xF0, 0xC8, 0x4D}};

// The program's: asked by every blocking call. It clears itself: once it answered 0, the
// running call ends with E_ABORT.
struct IVtrNubivexSyncExitCtrl : public IUnknown {
    virtual int ShouldContinue() = 0; // 3
};

// The program's (ours): told once the whole address that the user's browser brought back to
// the sign-in receiver. Called on a thread of the library.
struct IVtrNubivexPageCB : public IUnknown {
    virtual void OnPage(const wchar_t* address) = 0; // 3
};

// The user-information object of Query(NBX_QUERY_USER_INFO).
struct IVtrNubivexUserInfo : public IUnknown {
    // The user's id; 0 when it does not fit `*capacity` characters with its terminator.
    virtual int GetId(wchar_t* buffer, int* capacity) = 0; // 3
    virtual int Reserved4() = 0;                           // 4: answers 0
    // The user's name; nonzero when written. *capacity becomes the name's length, or the size
    // a refused name needs.
    virtual int GetName(wchar_t* buffer, int* capacity) = 0; // 5
};

struct IVtrNubivexSignin : public IUnknown {
    // The application's key and secret at the service (each 1..200 ASCII characters).
    virtual HRESULT Init(const wchar_t* key, const wchar_t* secret) = 0; // 3
    // A stored session: the user id, the access token, the token secret (may be empty).
    virtual HRESULT Restore(const wchar_t* userId, const wchar_t* credential1,
                            const wchar_t* credential2) = 0; // 4
    // Null stops the notices. Holds a reference.
    virtual HRESULT SetPageCallback(IVtrNubivexPageCB* callback) = 0; // 5
    // The sign-in page for the user's browser; opens the loopback receiver (flavours 1, 3, 4).
    // *capacity: in, the buffer's size; out, the address's length (or the size it needs).
    virtual HRESULT LoginUrl(wchar_t* buffer, int* capacity, IVtrNubivexSyncExitCtrl* exit) = 0; // 6
    // Services 1 and 3: exchanges the captured grant. Out: access token, token secret (empty
    // when the service has none), user id.
    virtual HRESULT Complete(const wchar_t* page, wchar_t* first, int firstCapacity, wchar_t* second,
                             int secondCapacity, wchar_t* third, int thirdCapacity,
                             IVtrNubivexSyncExitCtrl* exit) = 0; // 7
    // NBX_JUDGE_COMPLETE only for the address this sign-in captured when it carries a grant,
    // NBX_JUDGE_FAILED when it carries the service's refusal, else NBX_JUDGE_GO_ON.
    virtual int Judge(const wchar_t* page, const wchar_t* expectedPage) = 0; // 8
};

struct IVtrNubivex : public IUnknown {
    virtual HRESULT Reserved3() = 0; // 3: E_NOTIMPL
    virtual HRESULT Reserved4() = 0; // 4: E_NOTIMPL
    virtual HRESULT Reserved5() = 0; // 5: E_NOTIMPL
    // kind NBX_QUERY_USER_INFO: the user-information object of `userId` (one reference).
    virtual HRESULT Query(int kind, const wchar_t* userId, IVtrNubivexSyncExitCtrl* exit,
                          IUnknown** out) = 0; // 6
    // Slots 7 (upload) and 9 (cancel) follow with the upload requests.
};

// Service 2 (request token and verifier).
struct IVtrTwitterLogin : public IUnknown {
    // `callbackPage` is the program's expected page; the browser comes back to the receiver.
    virtual HRESULT LoginUrl(const wchar_t* callbackPage, wchar_t* buffer, int* capacity,
                             IVtrNubivexSyncExitCtrl* exit) = 0; // 3
    // Out: access token, token secret, user id.
    virtual HRESULT Complete(const wchar_t* page, wchar_t* first, int firstCapacity, wchar_t* second,
                             int secondCapacity, wchar_t* third, int thirdCapacity,
                             IVtrNubivexSyncExitCtrl* exit) = 0; // 4
};

// Service 4 (code with a renewal text).
struct IVtrMixiLogin : public IUnknown {
    virtual HRESULT Complete(const wchar_t* partnerPage, const wchar_t* page, wchar_t* first,
                             int firstCapacity, wchar_t* second, int secondCapacity, wchar_t* third,
                             int thirdCapacity,
                             IVtrNubivexSyncExitCtrl* exit) = 0; // 3
    // The renewal text of the last completed sign-in or renewal.
    virtual HRESULT Renewal(wchar_t* buffer, int* capacity) = 0; // 4
    // A new access token for the renewal text; the session takes it.
    virtual HRESULT Renew(const wchar_t* renewal, wchar_t* buffer, int* capacity,
                          IVtrNubivexSyncExitCtrl* exit) = 0; // 5
};

extern "C" {
typedef HRESULT (*PFN_NubivexDllGetClassObject)(REFCLSID clsid, REFIID iid, void** out);
}
