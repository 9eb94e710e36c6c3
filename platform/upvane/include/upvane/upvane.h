// The update exchange library ("upvane.dll", built as upvane.so): what the program's update
// check binds at run time. Three objects made by CreateExchangeDataClentObject (the client,
// the product object and the update-information object), the records that pass between them,
// and VXCreateProcess, which starts a downloaded installer.
//
// The library reads the update feed named by the machine setting "UpdateFeed" (below
// HKEY_LOCAL_MACHINE\SOFTWARE\Vantrel\NocterraNR\1.0): a local file or an http(s) address. It
// has no address of its own. A feed is a JSON document:
//   {"updates": [{"product": 238010, "version": "1.2.0.0", "language": "en",
//                 "url": "https://.../setup.exe", "sha256": "<64 hex digits>"}]}
// The first entry of the request's product whose version is newer than the request's, and
// whose language (when given) matches, is the update. Its digest travels to the program, which
// checks the package itself; the library does not start anything it downloads on its own.
//
// Nothing here throws: every entry answers a result code.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "win/types.h"
#include "win/unknown.h"

#define VTR_PRODUCT_NUMBER 238010

// Answer of QueryUpdateInfo while the feed is still being read.
#define VTR_E_NOT_READY NR_HRESULT(0x82000001u)
// No update for this product, language and version.
#define VTR_E_NO_UPDATE NR_HRESULT(0x82100001u)
// The feed was read but is malformed, or its server answered with an error; the reason is in
// the library's last error text.
#define VTR_E_BAD_FEED NR_HRESULT(0x82100002u)
// No feed is named in the settings.
#define VTR_E_NO_FEED NR_HRESULT(0x82100003u)
// The feed could not be reached: no connection to its server (refused, no such host, no answer
// in time) or its local file is missing. The reason is in the library's last error text.
#define VTR_E_FEED_UNREACHABLE NR_HRESULT(0x82100004u)

#define VTR_CMD_DOWNLOAD 1
#define VTR_CMD_DOWNLOAD_DONE 6

// Result types of a notification.
#define VTR_RESULT_DOWNLOADED 3
#define VTR_RESULT_DOWNLOAD_FAILED 4

#define VTR_NOTIFY_RESULT 2

// The header in front of a download command's texts: the download id, then (our addition, so
// the two texts can be told apart) their byte lengths; the rest is zero.
#define VTR_DOWNLOAD_HEADER_SIZE 1572

// Sent with every update query.
struct VtrUpdateRequest {
    int32_t size;          // 68
    uint16_t language[10]; // UTF-16, zero-filled, not necessarily terminated
    int32_t product;
    uint16_t version[20]; // UTF-16 "a.b.c.d", same rule
};
static_assert(sizeof(VtrUpdateRequest) == 68, "the request record is 68 bytes");

struct VtrProductInfo {
    int32_t product;
    uint32_t versionMS;
    uint32_t versionLS;
};
static_assert(sizeof(VtrProductInfo) == 12, "the product record is 12 bytes");

#pragma pack(push, 1)
// 22 bytes with a 32-bit pointer, 26 here: `size` carries sizeof of this build.
struct VtrExchangeCommand {
    int32_t size;
    int32_t one;   // 1
    int32_t fifty; // 50
    int32_t subCommand;
    uint16_t dataSize;
    const void* data;
};
#pragma pack(pop)

struct VtrDownloadHeader {
    GUID downloadId;
    uint32_t addressBytes;
    uint32_t pathBytes;
    uint8_t zero[VTR_DOWNLOAD_HEADER_SIZE - 24];
};
static_assert(sizeof(VtrDownloadHeader) == VTR_DOWNLOAD_HEADER_SIZE, "download header size");

struct VtrResultRecord {
    int32_t size;
    int32_t reserved[3];
    int32_t type;  // offset 16
    int32_t value; // offset 20: 0 or the failure's code
    GUID downloadId;
};
static_assert(offsetof(VtrResultRecord, type) == 16 && offsetof(VtrResultRecord, value) == 20,
              "result layout");

#pragma pack(push, 4)
struct VtrNotification {
    int32_t size;
    int32_t kind; // offset 4: VTR_NOTIFY_RESULT
    int32_t reserved;
    const VtrResultRecord* result; // offset 12
};
#pragma pack(pop)
static_assert(offsetof(VtrNotification, result) == 12, "notification layout");

// Called on a thread of the library. Answer 1 to say the receiver is stopping: a running
// download is then abandoned.
typedef int (*PFN_VTR_NOTIFY)(const VtrNotification* notification, void* context);

// {36CEE1DC-A9F9-4A8F-AFF5-C718FE4CFCF1}
inline constexpr CLSID CLSID_VtrExchangeClient = {
    0x36CEE1DC, 0xA9F9, 0x4A8F, {0xAF, 0xF5, 0xC7, 0x18, 0xFE, 0x4C, 0xFC, 0xF1}};
// {C181122D-B88C-41AF-A351-6E9AC5D6E1C4}
inline constexpr CLSID CLSID_VtrExchangeProduct = {
    0xC181122D, 0xB88C, 0x41AF, {0xA3, 0x51, 0x6E, 0x9A, 0xC5, 0xD6, 0xE1, 0xC4}};
// {C6A9E32D-CE1A-4C5E-8CB6-0BCA77C703D0}
inline constexpr IID IID_IVtrExchangeProduct = {
    0xC6A9E32D, 0xCE1A, 0x4C5E, {0x8C, 0xB6, 0x0B, 0xCA, 0x77, 0xC7, 0x03, 0xD0}};
// {59AA7FB6-4F91-4CEA-8C50-610770B9618F}
inline constexpr CLSID CLSID_VtrExchangeUpdateInfo = {
    0x59AA7FB6, 0x4F91, 0x4CEA, {0x8C, 0x50, 0x61, 0x07, 0x70, 0xB9, 0x61, 0x8F}};
// {6E36ED98-7509-439F-BA1F-E1D8DA6439EA}
inline constexpr IID IID_IVtrExchangeUpdateInfoProperty = {
    0x6E36ED98, 0x7509, 0x439F, {0xBA, 0x1F, 0xE1, 0xD8, 0xDA, 0x64, 0x39, 0xEA}};

struct IVtrExchangeClient : public IUnknown {
    virtual HRESULT SetProductInfo(const VtrProductInfo* info) = 0;
    // Abandons running work and waits for the library's threads: no notification follows.
    virtual HRESULT Close() = 0;
    // Negative: refused.
    virtual HRESULT SendCommand(const VtrExchangeCommand* command) = 0;
    virtual HRESULT SetNotifyCallback(PFN_VTR_NOTIFY callback, void* context) = 0;
};

struct IVtrExchangeProduct : public IUnknown {
    // Registers the product with the client; `productField` points at the request's product.
    virtual HRESULT RegisterProduct(int product, int reserved, int kind, const int32_t* productField,
                                    IVtrExchangeClient* client) = 0;
};

// Text getters: a null buffer reports the length in *length; a buffer of length + 1
// characters receives the text with its terminator. E_FAIL when there is no such text.
struct IVtrExchangeUpdateInfoProperty : public IUnknown {
    // VTR_E_NOT_READY while the feed is read on the library's thread; call again.
    virtual HRESULT QueryUpdateInfo(int product, const VtrUpdateRequest* request,
                                    IVtrExchangeUpdateInfoProperty** result, int reserved1, int reserved2,
                                    BYTE block[16], IVtrExchangeClient* client) = 0;
    virtual HRESULT GetProduct(int32_t* product) = 0;
    virtual HRESULT GetVersionText(wchar_t* buffer, unsigned size, unsigned* length) = 0;
    virtual HRESULT GetLanguage(wchar_t* buffer, unsigned size, unsigned* length) = 0;
    // The package's SHA-256 as 64 lower-case hex digits.
    virtual HRESULT GetPackageDigest(wchar_t* buffer, unsigned size, unsigned* length) = 0;
    // Why the last query failed (VTR_E_BAD_FEED and the like), for the program's log.
    virtual HRESULT GetLastErrorText(wchar_t* buffer, unsigned size, unsigned* length) = 0;
    virtual HRESULT Reserved9() = 0;
    // The download address.
    virtual HRESULT GetText(wchar_t* buffer, unsigned size, unsigned* length) = 0;
};

extern "C" {
typedef HRESULT (*PFN_CreateExchangeDataClentObject)(CLSID clsid, void** out);
typedef BOOL (*PFN_VXCreateProcess)(LPCWSTR applicationName, LPWSTR commandLine, LPCWSTR folder,
                                    DWORD* result);
}
