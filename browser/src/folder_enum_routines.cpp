// The enumeration routines over the platform's drives, known folders and folder listing.
#include "browser/folder_enum_routines.h"

#include <wchar.h>

#include <string>
#include <vector>

#include "browser/folder_enum_request.h"
#include "core/gv_path.h"
#include "core/gv_tracklog.h"
#include "win/files.h"
#include "win/shell_folders.h"
#include "win/system_info.h"

namespace {

// Turns the platform's drives, known folders and directory listings into reference-counted
// CSGVMyComputerFolder results. SGVFSEnumWholeTree hangs the branches under a tree its caller
// supplies, while SGVFSEnumSubFolders fills in a single level below one folder. Names come from
// DisplayName, which needs the list of drive roots to tell a volume from an ordinary folder.
// Enumerations that take a task poll it between steps, and a cancelled one drops the children
// gathered so far and returns E_FAIL, so a partial list is not passed off as a result.
bool EnumCancelled(int cancellable, CSGVMyComputerEnumTask* task)
{
    return cancellable && task && task->IsCancelled();
}

bool EndsWithSeparator(const CZelStringW& text)
{
    // The length is tested first, since an empty text has no last character to read.
    int length = text.GetLength();
    return length && (text[length - 1] == L'/' || text[length - 1] == L'\\');
}

// A known folder as a location (whole, with its trailing '/'); empty when there is none or no
// request could carry it.
CZelStringW KnownFolderLocation(int csidl)
{
    std::wstring folder;
    if (!NrGetShellFolderPath(csidl, FALSE, &folder) || folder.empty())
        return CZelStringW();
    if (folder.back() != L'/')
        folder += L'/';
    // The limit has to leave room for the terminator, so a path of exactly
    // SGVFS_REQUEST_TEXT_CHARS characters is already too long and one character fewer still fits.
    if (folder.size() >= SGVFS_REQUEST_TEXT_CHARS) {
        TrackLogPrint(1, L"---->SGVFSGetSpecialFolder: %s skipped, its path is too long\n", folder.c_str());
        return CZelStringW();
    }
    return CZelStringW(folder.c_str());
}

// The drives' roots, each with its trailing '/'.
std::vector<CZelStringW> DriveRoots()
{
    std::vector<CZelStringW> roots;
    // The first call only asks how much room the list needs. The buffer is zero-filled and one
    // character larger, so the walk below meets an empty string at the end.
    DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    std::vector<wchar_t> buffer(needed + 1, 0);
    DWORD written = GetLogicalDriveStringsW(needed, buffer.data());
    // Zero means the call failed. A count that reaches the buffer size means the list grew between
    // the two calls, and no roots are returned rather than a cut list.
    if (written == 0 || written >= needed)
        return roots;
    // The list is a run of terminated strings closed by an empty one: "/", "/mnt/", "" yields two
    // roots, each step jumping over one string and its terminator.
    for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1)
        roots.emplace_back(p);
    return roots;
}

// Names a folder for display. Roots end in a separator, so one is added to the path before
// comparing: "/mnt/disk" then matches the root "/mnt/disk/". A root is shown with its volume
// label, as in "Data (/mnt/disk)", and other folders go by their last path component.
CZelStringW DisplayName(const wchar_t* path, const std::vector<CZelStringW>& drives)
{
    CZelStringW copy(path);
    if (!EndsWithSeparator(copy))
        copy += L'/';
    CZelStringW name;
    bool isRoot = false;
    for (const CZelStringW& root : drives)
        isRoot = isRoot || copy == root;
    if (isRoot) {
        wchar_t label[MAX_PATH + 1] = {0};
        if (GetVolumeInformationW(copy, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) {
            CZelStringW bare = copy;
            GVPathRemoveSlash(bare);
            // An unlabelled volume is known by its mount point alone: " (/)" read as a blank name.
            name = label[0] ? CZelStringW(label) + L" (" + bare + L")" : bare;
        } else {
            // When the volume cannot be queried the root's full path serves as the name, which
            // also keeps the file name fallback below from running.
            name = copy;
        }
    }
    // Other folders: the shell's display name of a folder is its own name here.
    if (name.IsEmpty())
        name = GVGetFileName(copy);
    return name;
}

// Gives the type of a folder listed under a parent of the given type. The subfolder types map to
// themselves, so depth does not matter: a drive's child is SGVFT_DRIVE_SUBFOLDER, and so is that
// child's child. Types not named here, such as SGVFT_USER, give SGVFT_NONE.
int32_t ChildTypeOf(int32_t parentType)
{
    switch (parentType) {
    case SGVFT_LIBRARY_FOLDER:
        return SGVFT_LIBRARY_FOLDER;
    case SGVFT_MY_MUSIC:
    case SGVFT_MY_PICTURES:
    case SGVFT_MY_VIDEOS:
    case SGVFT_USER_SUBFOLDER:
        return SGVFT_USER_SUBFOLDER;
    case SGVFT_DRIVE:
    case SGVFT_DRIVE_SUBFOLDER:
        return SGVFT_DRIVE_SUBFOLDER;
    case SGVFT_DESKTOP:
    case SGVFT_DESKTOP_SUBFOLDER:
        return SGVFT_DESKTOP_SUBFOLDER;
    default:
        return SGVFT_NONE;
    }
}

// The returned pointer carries one reference that belongs to the caller. Take it with Attach() or
// hand it out through a result parameter; assigning it to a smart pointer instead would add a
// second reference and leak the object.
CSGVMyComputerFolder* NewResult(int32_t type, const CZelStringW& location, const CZelStringW& name)
{
    CSGVMyComputerFolder* folder = new CSGVMyComputerFolder(type, location, name);
    folder->AddRef();
    return folder;
}

} // namespace

// A branch that fails is left out and the rest of the tree is still built, so only a null tree or
// a cancellation makes this return E_FAIL. The order of the blocks is the order in which the
// branches are added to the tree.
HRESULT SGVFSEnumWholeTree(CSGVMyComputerServ* service, CSGVMyComputerFolder* tree, int cancellable,
                           CSGVMyComputerEnumTask* task)
{
    if (!tree)
        return E_FAIL;
    if (!EnumCancelled(cancellable, task)) {
        CGVAutoPtr<CSGVMyComputerFolder> libraries;
        if (SUCCEEDED(SGVFSEnumLibraries(service, cancellable, task, &libraries)) && libraries)
            tree->AddChild(libraries);
    }
    if (!EnumCancelled(cancellable, task)) {
        CGVAutoPtr<CSGVMyComputerFolder> user;
        if (SUCCEEDED(SGVFSEnumUserFolder(service, &user)) && user)
            tree->AddChild(user);
    }
    if (!EnumCancelled(cancellable, task)) {
        CGVAutoPtr<CSGVMyComputerFolder> computer;
        // The computer node merely groups the drives, so its location and name stay empty.
        // SGVFSMakeNode supplies a name for such a result later.
        computer.Attach(NewResult(SGVFT_COMPUTER, CZelStringW(), CZelStringW()));
        std::vector<CZelStringW> drives = DriveRoots();
        for (const CZelStringW& root : drives) {
            if (EnumCancelled(cancellable, task))
                break;
            if (root.GetLength() >= SGVFS_REQUEST_TEXT_CHARS) {
                TrackLogPrint(1, L"---->SGVFSEnumWholeTree: drive %s skipped, its path is too long\n",
                              root.GetString());
                continue;
            }
            // Removable, network and optical drives are left out here, yet they stay in the drives
            // list, so DisplayName still recognises them as roots.
            if (GetDriveTypeW(root) != DRIVE_FIXED)
                continue;
            CGVAutoPtr<CSGVMyComputerFolder> drive;
            drive.Attach(NewResult(SGVFT_DRIVE, root, DisplayName(root, drives)));
            computer->AddChild(drive);
        }
        computer->SetEnumerated(1);
        tree->AddChild(computer);
    }
    if (!EnumCancelled(cancellable, task)) {
        CGVAutoPtr<CSGVMyComputerFolder> desktop;
        if (SUCCEEDED(SGVFSEnumDesktop(service, &desktop, cancellable, task)) && desktop)
            tree->AddChild(desktop);
    }
    tree->SetEnumerated(1);
    // This last look at the task also catches a cancel that arrived during the final branch.
    // Without it a tree with missing branches would be returned as S_OK.
    if (EnumCancelled(cancellable, task)) {
        tree->ReleaseChildren();
        return E_FAIL;
    }
    return S_OK;
}

// Reads the drive list anew on each call. A loop over many folders should fetch DriveRoots() once
// and use DisplayName, as SGVFSEnumSubFolders does.
CZelStringW SGVFSGetDisplayName(CSGVMyComputerServ*, const wchar_t* path)
{
    if (!path || !path[0])
        return CZelStringW();
    return DisplayName(path, DriveRoots());
}

// Answers E_FAIL on every path and leaves *result untouched, which SGVFSEnumWholeTree takes as a
// tree without this branch.
HRESULT SGVFSEnumLibraries(CSGVMyComputerServ*, int, CSGVMyComputerEnumTask*, CSGVMyComputerFolder** result)
{
    if (!result)
        return E_FAIL;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version) || version.dwMajorVersion != 6 || version.dwMinorVersion != 1)
        return E_FAIL;
    // A 6.1 system without the shell's library objects: nothing to list.
    return E_FAIL;
}

HRESULT SGVFSEnumLibraryFolders(CSGVMyComputerServ*, CSGVMyComputerFolder* library, int,
                                CSGVMyComputerEnumTask*)
{
    if (library)
        library->ReleaseChildren();
    return E_FAIL;
}

// Builds a grouping node: its name comes from the profile folder but its location stays empty. A
// missing profile or pictures folder is no failure; the node then just lacks the name or the
// child.
HRESULT SGVFSEnumUserFolder(CSGVMyComputerServ* service, CSGVMyComputerFolder** result)
{
    if (!result)
        return E_FAIL;
    CZelStringW name;
    CZelStringW home = KnownFolderLocation(CSIDL_PROFILE);
    if (!home.IsEmpty())
        name = SGVFSGetDisplayName(service, home);
    CGVAutoPtr<CSGVMyComputerFolder> user;
    user.Attach(NewResult(SGVFT_USER, CZelStringW(), name));
    CGVAutoPtr<CSGVMyComputerFolder> pictures;
    if (SUCCEEDED(SGVFSGetSpecialFolder(service, CSIDL_MYPICTURES, &pictures)) && pictures)
        user->AddChild(pictures);
    user->SetEnumerated(1);
    *result = user.Detach();
    return S_OK;
}

// Only the four folders in the switch are served. For another id, or a folder whose location is
// missing or too long, *result is left unwritten.
HRESULT SGVFSGetSpecialFolder(CSGVMyComputerServ* service, int csidl, CSGVMyComputerFolder** result)
{
    if (!result)
        return E_FAIL;
    int32_t type;
    switch (csidl) {
    case CSIDL_DESKTOP:
        type = SGVFT_DESKTOP;
        break;
    case CSIDL_MYMUSIC:
        type = SGVFT_MY_MUSIC;
        break;
    case CSIDL_MYVIDEO:
        type = SGVFT_MY_VIDEOS;
        break;
    case CSIDL_MYPICTURES:
        type = SGVFT_MY_PICTURES;
        break;
    default:
        return E_FAIL;
    }
    CZelStringW location = KnownFolderLocation(csidl);
    if (location.IsEmpty())
        return E_FAIL;
    *result = NewResult(type, location, SGVFSGetDisplayName(service, location));
    return S_OK;
}

HRESULT SGVFSEnumDesktop(CSGVMyComputerServ* service, CSGVMyComputerFolder** result, int cancellable,
                         CSGVMyComputerEnumTask* task)
{
    if (!result)
        return E_FAIL;
    CGVAutoPtr<CSGVMyComputerFolder> desktop;
    if (FAILED(SGVFSGetSpecialFolder(service, CSIDL_DESKTOP, &desktop)) || !desktop)
        return E_FAIL;
    // The return value is ignored on purpose of the result: a desktop that cannot be listed is
    // still returned, only without children and not marked as enumerated. Cancellation is
    // therefore tested separately below.
    SGVFSEnumSubFolders(desktop->GetFirstLocation(), service, desktop, cancellable, task);
    if (EnumCancelled(cancellable, task)) {
        desktop->ReleaseChildren();
        return E_FAIL;
    }
    *result = desktop.Detach();
    return S_OK;
}

// Adds the visible folders directly under location to parent and marks it enumerated. Nothing is
// read below that level; a child starts out without children of its own.
HRESULT SGVFSEnumSubFolders(const wchar_t* location, CSGVMyComputerServ*, CSGVMyComputerFolder* parent,
                            int cancellable, CSGVMyComputerEnumTask* task)
{
    if (!location || !parent)
        return E_FAIL;
    // Without this test a missing folder, or a plain file, would look like an empty folder,
    // because a failed FindFirstFileW below simply ends in an empty list and S_OK.
    DWORD attributes = GetFileAttributesW(location);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return E_FAIL;
    CZelStringW folder(location);
    if (!EndsWithSeparator(folder))
        folder += L'/';
    CZelStringW pattern = folder + L"*.*";
    int32_t childType = ChildTypeOf(parent->GetType());
    // Children take over the parent's path unchanged; what tells siblings apart is the location.
    CZelStringW parentPath = parent->GetPath();
    std::vector<CZelStringW> drives = DriveRoots();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    bool more = find != INVALID_HANDLE_VALUE;
    while (more && !EnumCancelled(cancellable, task)) {
        const wchar_t* name = data.cFileName;
        // Listing "." would make the folder its own child, and ".." would list its parent beneath
        // it.
        bool dots = wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
        // A link to a folder is listed as a folder (the platform marks it a directory); the
        // tree lists one level at a time, so a link back up the tree cannot run away.
        bool skip = dots || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) ||
                    !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        if (!skip) {
            CZelStringW full = folder + name + L'/';
            // Linux paths run far beyond MAX_PATH; only a location no request could carry is
            // left out.
            if (full.GetLength() >= SGVFS_REQUEST_TEXT_CHARS) {
                TrackLogPrint(1, L"---->SGVFSEnumSubFolders: %s skipped, its path is too long\n",
                              full.GetString());
            } else {
                CGVAutoPtr<CSGVMyComputerFolder> child;
                child.Attach(NewResult(childType, full, DisplayName(full, drives)));
                child->SetPath(parentPath);
                parent->AddChild(child);
            }
        }
        more = FindNextFileW(find, &data) != FALSE;
    }
    // Reached after a full listing as well as a cancelled one, so the search handle is closed
    // either way.
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    if (EnumCancelled(cancellable, task)) {
        parent->ReleaseChildren();
        return E_FAIL;
    }
    parent->SetEnumerated(1);
    return S_OK;
}
