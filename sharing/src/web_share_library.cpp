// Loading, pinning and letting go of the web-sharing library; the temporary share picture.
#include "sharing/web_share_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "core/gv_path.h"
#include "sharing/web_share_connection.h"
#include "win/files.h"
#include "win/module.h"
#include "win/shell_folders.h"
#include "win/text_convert.h"

// Loads the web-sharing library from an absolute folder, makes connections on it and looks after
// the one temporary share picture. Load comes first, since CreateConnection fails while there is
// no module. Teardown stops the merge thread before it deletes the picture and frees the module.
void WebShareLibrary::Load(const wchar_t* folder)
{
    if (module || !folder || !*folder || folder[0] != L'/')
        return;
    CZelStringW path = GVPathAppend(folder, WEBSHARE_LIBRARY_NAME);
    if (path.IsEmpty())
        return;
    HMODULE loaded = LoadLibraryW(path);
    if (!loaded)
        return;
    HMODULE pinned = nullptr;
    // Pinning keeps the module in the process until it exits, even after the FreeLibrary in
    // Teardown, so library code still running on some thread is not unmapped.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, path, &pinned);
    module = loaded;
}

HRESULT WebShareLibrary::CreateConnection(CWebShareConnection** out, int service)
{
    if (!out || !module)
        return E_FAIL;
    CWebShareConnection* connection = new (std::nothrow) CWebShareConnection(service, owner, this, module);
    if (!connection)
        return E_FAIL;
    // This reference belongs to the caller, who must release it.
    connection->AddRef();
    *out = connection;
    return S_OK;
}

void WebShareLibrary::Teardown()
{
    StopMergeThread();
    DeleteShareImage();
    owner = nullptr;
    if (module) {
        FreeLibrary(module);
        module = nullptr;
    }
}

void DeleteShareImage()
{
    CZelStringW image;
    if (GetShareImagePath(&image)) {
        // lstat also finds a symbolic link whose target is gone, so such a link is deleted too.
        struct stat st;
        if (lstat(NrWideToUtf8(image.GetString()).c_str(), &st) == 0)
            GVShellDelete(image);
    }
}

bool GetShareImagePath(CZelStringW* out)
{
    if (!out)
        return false;
    out->Empty();
    // The temporary folder whole: a long $TMPDIR still has a share picture.
    std::wstring temp;
    if (!NrGetTempFolder(&temp))
        return false;
    const std::wstring folder = temp + WEBSHARE_TEMP_FOLDER;
    std::string native = NrWideToUtf8(folder);
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) {
        // The temporary folder exists (NrGetTempFolder made it): only this level is missing.
        if (!NrCreateOwnerOnlyDirectoryW(folder.c_str()) || lstat(native.c_str(), &st) != 0)
            return false;
    }
    // lstat does not follow links, so a symbolic link in the folder's place is refused, as is a
    // directory of another user.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    *out = (folder + L"/" + WEBSHARE_TEMP_IMAGE).c_str();
    return true;
}
