// Enumeration requests and their dispatch by folder type.
#include "browser/folder_enum_request.h"

#include <string.h>
#include <wchar.h>

#include "browser/folder_enum_routines.h"
#include "core/gv_tracklog.h"

// Builds and copies fixed-size enumeration requests and answers them with a folder tree.
// SGVFSEnumerate picks a branch by folder type: one folder with its contents or, for a full tree,
// the result of WholeTree, which Descend opens further down to the requested place. Cancellation
// is polled through the task, and a cancelled run hands out no result.
bool SGVFSInitEnumRequest(SGVFS_ENUM_REQUEST* request, int32_t type, const wchar_t* location,
                          const wchar_t* path, int32_t fullTree)
{
    if (!request)
        return false;
    // The copies below bring no terminator of their own; it comes from this zeroing. That is why a
    // text may have at most SGVFS_REQUEST_TEXT_CHARS - 1 characters.
    memset(request, 0, sizeof *request);
    request->nSize = sizeof *request;
    size_t locationLength = location ? wcslen(location) : 0;
    size_t pathLength = path ? wcslen(path) : 0;
    if (locationLength >= SGVFS_REQUEST_TEXT_CHARS || pathLength >= SGVFS_REQUEST_TEXT_CHARS) {
        TrackLogPrint(1, L"---->SGVFSInitEnumRequest: a path longer than %d characters is not requested\n",
                      SGVFS_REQUEST_TEXT_CHARS - 1);
        return false;
    }
    request->nType = type;
    if (location)
        wmemcpy(request->szLocation, location, locationLength);
    if (path)
        wmemcpy(request->szPath, path, pathLength);
    request->nFullTree = fullTree;
    return true;
}

void SGVFSCopyEnumRequest(SGVFS_ENUM_REQUEST* target, const SGVFS_ENUM_REQUEST* source)
{
    if (!target || !source)
        return;
    // Copies the full structure whatever size the source states, then sets the size and the last
    // character of both texts, so the copy is terminated even if the source was not.
    memcpy(target, source, sizeof *target);
    target->nSize = sizeof *target;
    target->szLocation[SGVFS_REQUEST_TEXT_CHARS - 1] = 0;
    target->szPath[SGVFS_REQUEST_TEXT_CHARS - 1] = 0;
}

CSGVMyComputerEnumTask::CSGVMyComputerEnumTask(const SGVFS_ENUM_REQUEST& request)
{
    SGVFSCopyEnumRequest(&m_request, &request);
}

namespace {

// Without a task, or with `cancellable` 0, the run counts as not cancelled.
bool IsCancelled(int cancellable, CSGVMyComputerEnumTask* task)
{
    return cancellable && task && task->IsCancelled();
}

bool IsListedFolderType(int32_t type)
{
    switch (type) {
    case SGVFT_LIBRARY_FOLDER:
    case SGVFT_MY_MUSIC:
    case SGVFT_MY_PICTURES:
    case SGVFT_MY_VIDEOS:
    case SGVFT_USER_SUBFOLDER:
    case SGVFT_DRIVE:
    case SGVFT_DRIVE_SUBFOLDER:
    case SGVFT_DESKTOP_SUBFOLDER:
        return true;
    default:
        return false;
    }
}

// "/home/a" becomes "/home/a/"; a text that already ends in either kind of slash, or is empty,
// stays as it is.
CZelStringW WithSlash(const wchar_t* location)
{
    CZelStringW text(location);
    int length = text.GetLength();
    if (length && text[length - 1] != L'/' && text[length - 1] != L'\\')
        text += L'/';
    return text;
}

// The whole tree, filled.
CSGVMyComputerFolder* WholeTree(CSGVMyComputerServ* service, int cancellable, CSGVMyComputerEnumTask* task)
{
    CSGVMyComputerFolder* tree = new CSGVMyComputerFolder(SGVFT_DESKTOP_ROOT, CZelStringW(), CZelStringW());
    // This reference is the one the caller takes over.
    tree->AddRef();
    SGVFSEnumWholeTree(service, tree, cancellable, task);
    return tree;
}

// Lists each folder on the way from the anchor down to the requested location. Drives nest
// here ("/" holds every other mount point), so at each level the child with the longest
// location that leads to the place is taken.
void Descend(CSGVMyComputerFolder* tree, int32_t type, CSGVMyComputerServ* service, const wchar_t* location,
             const wchar_t* path, int cancellable, CSGVMyComputerEnumTask* task)
{
    CSGVMyComputerFolder* level = SGVFSFindAnchor(tree, type, path);
    CZelStringW wanted = WithSlash(location);
    while (level && !IsCancelled(cancellable, task)) {
        CSGVMyComputerFolder* next = nullptr;
        int nextLength = 0;
        for (UINT i = 0; i < level->GetChildCount(); ++i) {
            CSGVMyComputerFolder* child = level->GetChildAt(i);
            CZelStringW first = child->GetFirstLocation();
            int length = first.GetLength();
            // For "/mnt/usb/photos/" the children "/" (1 character) and "/mnt/usb/" (9) both fit,
            // and the longer wins. The closing slash matters: "/home/a" would also fit
            // "/home/ab/", but "/home/a/" does not. A child without a location has length 0 and is
            // never taken.
            if (length > nextLength && length <= wanted.GetLength() && wcsncmp(first, wanted, length) == 0) {
                next = child;
                nextLength = length;
            }
        }
        if (!next)
            return;
        // Listed before the comparison below, so the requested folder gets its own subfolders too.
        SGVFSEnumSubFolders(next->GetFirstLocation(), service, next, cancellable, task);
        if (next->GetFirstLocation() == wanted)
            return;
        level = next;
    }
}

} // namespace

// `*result` is written only on S_OK, and then it is a folder whose reference the caller must
// release. A place that does not exist is no error: it comes back as a folder without children.
HRESULT SGVFSEnumerate(int32_t fullTree, int32_t type, CSGVMyComputerServ* service, const wchar_t* location,
                       const wchar_t* path, ISGVMyComputerFolder** result, int cancellable,
                       CSGVMyComputerEnumTask* task)
{
    if (!result || type == SGVFT_NONE)
        return E_FAIL;
    CZelStringW where(location), file(path);
    CGVAutoPtr<CSGVMyComputerFolder> made;
    // Each branch hands over a reference of its own.
    auto take = [&made](CSGVMyComputerFolder* folder) { made.Attach(folder); };
    auto fresh = [](int32_t t, const CZelStringW& l, const CZelStringW& n) {
        CSGVMyComputerFolder* folder = new CSGVMyComputerFolder(t, l, n);
        folder->AddRef();
        return folder;
    };

    if (type == SGVFT_DESKTOP_ROOT) {
        take(WholeTree(service, cancellable, task));
    } else if (type == SGVFT_LIBRARIES) {
        if (!fullTree) {
            CSGVMyComputerFolder* libraries = nullptr;
            if (SUCCEEDED(SGVFSEnumLibraries(service, cancellable, task, &libraries)) && libraries)
                take(libraries);
        }
    } else if (SGVFSIsLibraryType(type)) {
        // A missing library path never builds the whole tree, even if that was asked for.
        if (!SGVFSPathExists(file) || !fullTree) {
            take(fresh(type, CZelStringW(), CZelStringW()));
            made->SetPath(file);
            if (SGVFSPathExists(file))
                SGVFSEnumLibraryFolders(service, made, cancellable, task);
        } else {
            take(WholeTree(service, cancellable, task));
        }
    } else if (IsListedFolderType(type)) {
        // The folder keeps the requested type and location but gets no name or children.
        if (!SGVFSPathExists(where)) {
            take(fresh(type, where, CZelStringW()));
        } else if (!fullTree) {
            take(fresh(type, where, SGVFSGetDisplayName(service, where)));
            made->SetPath(file);
            SGVFSEnumSubFolders(where, service, made, cancellable, task);
        } else {
            take(WholeTree(service, cancellable, task));
            // The whole tree need not reach down to the requested folder, so the levels on the way
            // are listed here.
            Descend(made, type, service, where, file, cancellable, task);
        }
    } else if (type == SGVFT_DESKTOP) {
        if (!SGVFSPathExists(where)) {
            take(fresh(type, where, CZelStringW()));
        } else if (!fullTree) {
            CSGVMyComputerFolder* desktop = nullptr;
            if (SUCCEEDED(SGVFSEnumDesktop(service, &desktop, cancellable, task)) && desktop)
                take(desktop);
        } else {
            take(WholeTree(service, cancellable, task));
        }
    }

    // Tested after the work, since a cancelled enumeration may leave a partial tree, which must
    // not pass for a full one.
    if (IsCancelled(cancellable, task)) {
        if (made)
            made->ReleaseChildren();
        return E_FAIL;
    }
    // Covers types without a branch and enumerations that gave nothing, so success comes with a
    // folder, never a null pointer.
    if (!made)
        take(fresh(SGVFT_NONE, CZelStringW(), CZelStringW()));
    *result = made.Detach();
    return S_OK;
}
