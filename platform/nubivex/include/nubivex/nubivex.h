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

// {2CA99D26-E5C8-4755-905E-71F779B3068F}
inline constexpr IID IID_IVtrFacebookDrive = {
    0x2CA99D26, 0xE5C8, 0x4755, {0x90, 0x5E, 0x71, 0xF7, 0x79, 0xB3, 0x06, 0x8F}};
// {54CC9043-F7D3-456F-86DC-902A400C2C86}
inline constexpr IID IID_IVtrFlickrDrive = {
    0x54CC9043, 0xF7D3, 0x456F, {0x86, 0xDC, 0x90, 0x2A, 0x40, 0x0C, 0x2C, 0x86}};
// {8A637D49-990C-46E2-B099-4D913E7150CA}
inline constexpr IID IID_IVtrMixiDrive = {
    0x8A637D49, 0x990C, 0x46E2, {0xB0, 0x99, 0x4D, 0x91, 0x3E, 0x71, 0x50, 0xCA}};
// {11BEAD8A-4577-4334-980D-8C4AC7231762}
inline constexpr IID IID_IVtrNubivexGetMediaCB = {
    0x11BEAD8A, 0x4577, 0x4334, {0x98, 0x0D, 0x8C, 0x4A, 0xC7, 0x23, 0x17, 0x62}};
// {EBCEAC8E-3F54-4EFC-98BB-C0CF36AFDFA8}
inline constexpr IID IID_IVtrNubivexUploadCB = {
    0xEBCEAC8E, 0x3F54, 0x4EFC, {0x98, 0xBB, 0xC0, 0xCF, 0x36, 0xAF, 0xDF, 0xA8}};
// {FDBA40C4-C160-422B-BEF1-7984DDAC7AAD}
inline constexpr IID IID_IVtrNubivexMediaObject = {
    0xFDBA40C4, 0xC160, 0x422B, {0xBE, 0xF1, 0x79, 0x84, 0xDD, 0xAC, 0x7A, 0xAD}};
// {1D41BC67-621C-433B-A08B-B06E472B0F14}
inline constexpr IID IID_IVtrNubivexPhotoObject = {
    0x1D41BC67, 0x621C, 0x433B, {0xA0, 0x8B, 0xB0, 0x6E, 0x47, 0x2B, 0x0F, 0x14}};
// {2742CCD2-1730-4CF0-A6EC-25003046681D}
inline constexpr IID IID_IVtrNubivexMessageObject = {
    0x2742CCD2, 0x1730, 0x4CF0, {0xA6, 0xEC, 0x25, 0x00, 0x30, 0x46, 0x68, 0x1D}};
// {DC267973-7AD0-4243-8F44-53F6CA6AAB01}
inline constexpr IID IID_IVtrNubivexAlbumObject = {
    0xDC267973, 0x7AD0, 0x4243, {0x8F, 0x44, 0x53, 0xF6, 0xCA, 0x6A, 0xAB, 0x01}};
// Ours. {5E8A1C3F-2B7D-4E90-A6C4-91D3F0B82E57}
inline constexpr IID IID_IVtrNubivexAlbumCollection = {
    0x5E8A1C3F, 0x2B7D, 0x4E90, {0xA6, 0xC4, 0x91, 0xD3, 0xF0, 0xB8, 0x2E, 0x57}};

// Sizes, in characters with the terminator, of an id buffer and of an uploaded item's link.
#define NBX_ID_CAPACITY 260
#define NBX_LINK_CAPACITY 780
// The kind every media object answers.
#define NBX_MEDIA_KIND_PHOTO 2
// Ours: the most albums one listing holds. Real accounts keep a few thousand; every album costs
// memory in the library and an entry the upload dialog fills, so a longer listing fails.
#define NBX_ALBUM_LIMIT 10000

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

// Text getters of the media, photo, message and album objects (program's and library's alike):
// (buffer, *capacity in characters without the terminator) -> the text's length; the text is
// copied with its terminator only when the buffer is not null and the capacity holds it; the
// length is always written back to *capacity.

// A picture to upload (the program's), or an uploaded item or a listed album (the library's).
struct IVtrNubivexMediaObject : public IUnknown {
    virtual int GetId(wchar_t* buffer, int* capacity) = 0;   // 3: the album id (program's), the item's id
    virtual int Kind() = 0;                                  // 4: 2
    virtual HRESULT MediaReserved5() = 0;                    // 5: E_NOTIMPL
    virtual int MediaReserved6() = 0;                        // 6: 0
    virtual int MediaReserved7() = 0;                        // 7: 0
    virtual int GetPath(wchar_t* buffer, int* capacity) = 0; // 8: the file to upload
    // 9: the item's page (service 1), at most NBX_LINK_CAPACITY characters.
    virtual int GetLink(wchar_t* buffer, int* capacity) = 0;
    virtual HRESULT MediaReserved10() = 0; // 10: E_NOTIMPL
};

struct IVtrNubivexPhotoObject : public IUnknown {
    virtual int PhotoReserved3() = 0;                               // 3: 0
    virtual int GetTitle(wchar_t* buffer, int* capacity) = 0;       // 4
    virtual int GetDescription(wchar_t* buffer, int* capacity) = 0; // 5
    virtual int GetTags(wchar_t* buffer, int* capacity) = 0;        // 6
    virtual int PhotoReserved7() = 0;                               // 7: 0
    virtual int PhotoReserved8() = 0;                               // 8: 0
    virtual int Privacy() = 0;                                      // 9
    virtual int PhotoReserved10() = 0;                              // 10: 0
};

struct IVtrNubivexMessageObject : public IUnknown {
    virtual int MessageReserved3() = 0;                         // 3: 0
    virtual int MessageReserved4() = 0;                         // 4: 0
    virtual int GetMessage(wchar_t* buffer, int* capacity) = 0; // 5
    virtual int MessageReserved6() = 0;                         // 6: 0
};

// An album to create (the program's), or the album part of a listed album (the library's).
struct IVtrNubivexAlbumObject : public IUnknown {
    virtual HRESULT AlbumReserved3() = 0;                           // 3: E_NOTIMPL
    virtual int GetName(wchar_t* buffer, int* capacity) = 0;        // 4
    virtual int GetDescription(wchar_t* buffer, int* capacity) = 0; // 5
    virtual HRESULT AlbumReserved6() = 0;                           // 6: E_NOTIMPL
    virtual int Value() = 0;                                        // 7: the privacy
    virtual HRESULT AlbumReserved8() = 0;                           // 8: E_NOTIMPL
    virtual int AlbumReserved9() = 0;                               // 9: 0
};

// Ours: the albums of one listing, each a media object that also answers the album part.
// The program asks the count first, then walks: First, Current / Next until IsDone.
struct IVtrNubivexAlbumCollection : public IUnknown {
    virtual HRESULT First() = 0;                 // 3
    virtual HRESULT Next() = 0;                  // 4
    virtual int IsDone() = 0;                    // 5: nonzero past the last item
    virtual HRESULT Current(IUnknown** out) = 0; // 6: one reference
    virtual int Count() = 0;                     // 7
};

// The program's: told the albums of a listing, on a thread of the library. OnAlbums comes once
// with every album (the collection lives until it returns), then OnDone exactly once.
struct IVtrNubivexGetMediaCB : public IUnknown {
    virtual HRESULT OnAlbums(IVtrNubivexAlbumCollection* albums) = 0; // 3
    virtual HRESULT OnDone(HRESULT result) = 0;                       // 4
};

// The program's: an upload's course, on a thread of the library. OnStart once, OnProgress with
// the file's bytes (done never decreasing, total the file's size), then OnDone exactly once:
// S_OK with the uploaded item, or the failure (E_ABORT after Cancel) with null.
struct IVtrNubivexUploadCB : public IUnknown {
    virtual int OnStart() = 0;                                                                  // 3
    virtual int OnProgress(ULONG doneLow, ULONG doneHigh, ULONG totalLow, ULONG totalHigh) = 0; // 4
    virtual int OnDone(HRESULT result, IVtrNubivexMediaObject* item) = 0;                       // 5
};

struct IVtrNubivex : public IUnknown {
    virtual HRESULT Reserved3() = 0; // 3: E_NOTIMPL
    virtual HRESULT Reserved4() = 0; // 4: E_NOTIMPL
    virtual HRESULT Reserved5() = 0; // 5: E_NOTIMPL
    // kind NBX_QUERY_USER_INFO: the user-information object of `userId` (one reference).
    virtual HRESULT Query(int kind, const wchar_t* userId, IVtrNubivexSyncExitCtrl* exit,
                          IUnknown** out) = 0; // 6
    // Starts an upload of the picture object (media, photo and message parts): its texts are
    // copied and its file opened before this returns. A positive id, or -1 and no callback.
    virtual int Upload(IVtrNubivexMediaObject* picture, IVtrNubivexUploadCB* callback) = 0; // 7
    virtual HRESULT Reserved8() = 0;                                                        // 8: E_NOTIMPL
    // Ends a running upload or album listing; its OnDone(E_ABORT) still follows. An unknown or
    // finished id does nothing.
    virtual HRESULT Cancel(int id) = 0; // 9
};

// Album drives. A listing answers an id (positive) or -1; its result comes through the
// callback. `id` buffers hold NBX_ID_CAPACITY characters with the terminator.
struct IVtrFacebookDrive : public IUnknown {
    virtual int List(const wchar_t* userId, IVtrNubivexGetMediaCB* callback) = 0; // 3
    virtual HRESULT Reserved4() = 0;                                              // 4: E_NOTIMPL
    virtual HRESULT Reserved5() = 0;                                              // 5: E_NOTIMPL
    virtual HRESULT Reserved6() = 0;                                              // 6: E_NOTIMPL
    virtual HRESULT Reserved7() = 0;                                              // 7: E_NOTIMPL
    virtual HRESULT Create(IVtrNubivexAlbumObject* album, IVtrNubivexSyncExitCtrl* exit,
                           wchar_t* id) = 0; // 8
};

struct IVtrFlickrDrive : public IUnknown {
    virtual HRESULT Reserved3() = 0;                                              // 3: E_NOTIMPL
    virtual int List(const wchar_t* userId, IVtrNubivexGetMediaCB* callback) = 0; // 4
    virtual HRESULT Reserved5() = 0;                                              // 5: E_NOTIMPL
    virtual HRESULT Reserved6() = 0;                                              // 6: E_NOTIMPL
    // An album needs its first photo here.
    virtual HRESULT Create(IVtrNubivexAlbumObject* album, const wchar_t* firstPhotoId,
                           IVtrNubivexSyncExitCtrl* exit, wchar_t* id) = 0; // 7
    virtual HRESULT Add(const wchar_t* photoId, const wchar_t* albumId,
                        IVtrNubivexSyncExitCtrl* exit) = 0; // 8
};

struct IVtrMixiDrive : public IUnknown {
    virtual int List(IVtrNubivexGetMediaCB* callback) = 0; // 3
    virtual HRESULT Create(IVtrNubivexAlbumObject* album, IVtrNubivexSyncExitCtrl* exit,
                           wchar_t* id) = 0; // 4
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
