// CUploadMgr: the root of web sharing inside the photo-edit plug-in, made by the upload host on
// the first share and freed by its Shutdown. It holds the host, the account store and the
// loaded web-sharing library, checks the files of a share and runs the upload dialog, and gives
// every sharing class short accessors to the host's services. UI thread only.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <vector>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "sharing/upload_image_data.h"
#include "sharing/upload_mgr_host.h"

class UploadAccountStore;
struct WebShareLibrary;

// Most pictures a service-2 share (and the GIF question) counts with.
#define SHARE_MAX_FILES 9

// One item handed to the upload dialog; the preview comes later from the thumbnail reader.
struct ShareFileEntry {
    CZelStringW path;
    CGVAutoPtr<CUploadImageData> preview;
};

class CUploadMgr;
// The upload dialog, run modally over the entries: 1 when it ran. Registered by the dialog's
// own code; until then ShowUploadDialog stops before it and answers 0.
typedef int (*PFN_RunUploadDialog)(CUploadMgr* manager, std::vector<ShareFileEntry>& entries, int service);
void SharingSetUploadDialogRunner(PFN_RunUploadDialog runner);
PFN_RunUploadDialog SharingGetUploadDialogRunner();

// The data block of USAGE_SHARE_UPLOAD: the service byte (0 for service 1, 1 for service 2, 2
// for the others), then the name's UTF-16LE code units without white space at either end and
// without terminator.
std::vector<uint8_t> BuildShareUsageData(int service, const wchar_t* userName);
// A translated text with its "%d" directives filled in order from `values` ("%%" a percent
// sign, anything else as written, at most 259 characters): the text never steers a formatter.
CZelStringW FormatShareCounts(const CZelStringW& text, std::initializer_list<int> values);

class CUploadMgr {
public:
    CUploadMgr() = default;
    virtual ~CUploadMgr() = default;
    CUploadMgr(const CUploadMgr&) = delete;
    CUploadMgr& operator=(const CUploadMgr&) = delete;

    // Keeps the host; makes the account store over its profile and loads the web-sharing
    // library from `libraryFolder` (a missing library is no failure). E_FAIL for a null host
    // or without profile.
    HRESULT Init(IUploadMgrHost* host, const wchar_t* libraryFolder);
    // Checks the paths (service 1..4) and runs the upload dialog; 1 when it ran.
    int ShowUploadDialog(const std::vector<CZelStringW>& paths, int service);

    // The host's objects as plain pointers, valid while the host and the edit window live;
    // null without host or when the host has none.
    PubLumora::Application* GetApplication();
    PubLumora::Window* GetMainWindow();
    PubLumora::Resources* GetResources();
    Galvane3::IGVEventServ* GetEventServ();
    IAPPProfile* GetProfile();
    CZelStringW* GetString(CZelStringW* out, const char* key);
    CZelStringW* GetAppTitle(CZelStringW* out);
    // Sends the usage report of a share for the signed-in user.
    static void ReportShareUsage(CUploadMgr* manager, int service, const wchar_t* userName);

    IUploadMgrHost* GetHost() const { return m_pHost; }
    void SetHost(IUploadMgrHost* host) { m_pHost = host; }
    UploadAccountStore* GetAccountStore() const { return m_pAccountStore; }
    WebShareLibrary* GetLibrary() const { return m_pLibrary; }
    // The host's Shutdown: frees the account store, tears the library record down and frees it.
    void DestroyAccountStore();
    void DestroyLibrary();

private:
    IUploadMgrHost* m_pHost = nullptr;             // not held
    UploadAccountStore* m_pAccountStore = nullptr; // owned
    WebShareLibrary* m_pLibrary = nullptr;         // owned
};
