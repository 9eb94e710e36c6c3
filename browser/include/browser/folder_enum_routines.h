// The routines that ask the machine what the folder tree shows: the top groups and their
// order, the fixed drives with their names, the user's pictures folder, the desktop folder and
// the sub-folders of any folder. Each builds CSGVMyComputerFolder results and adds children
// with AddChild. Run for the enumeration thread they test the task's cancelled flag between
// steps; a cancelled routine releases what it built and answers E_FAIL.
//
// This machine has no shell libraries (and reports a system version other than 6.1), so the
// library routines answer E_FAIL and the tree has no libraries group. Folders are named by
// their last path element; a drive by its volume label and mount point, "Photos (/mnt/data)".
// Hidden entries and links are never listed, so a link loop cannot make the tree endless.
#pragma once

#include <stdint.h>

#include "browser/folder_enum_request.h"
#include "browser/folder_enum_result.h"
#include "core/zel_string.h"
#include "win/types.h"

class CSGVMyComputerServ;

// Fills a type 1 result with its groups in order: libraries, user, computer, desktop; a
// missing group leaves no gap. Marks it enumerated.
HRESULT SGVFSEnumWholeTree(CSGVMyComputerServ* service, CSGVMyComputerFolder* tree, int cancellable,
                           CSGVMyComputerEnumTask* task);
// The name shown for a folder (its last element) or for a drive root: "label (mount point)",
// the mount point alone ("/") without a label or when the volume cannot be read.
CZelStringW SGVFSGetDisplayName(CSGVMyComputerServ* service, const wchar_t* path);
// The libraries group: only on system version 6.1 and with the shell's library support, which
// this machine lacks: E_FAIL.
HRESULT SGVFSEnumLibraries(CSGVMyComputerServ* service, int cancellable, CSGVMyComputerEnumTask* task,
                           CSGVMyComputerFolder** result);
// A library's folders: E_FAIL here (no shell library support); the library keeps no children.
HRESULT SGVFSEnumLibraryFolders(CSGVMyComputerServ* service, CSGVMyComputerFolder* library, int cancellable,
                                CSGVMyComputerEnumTask* task);
// The user group (type 8), named after the home folder, with the pictures folder as its child.
HRESULT SGVFSEnumUserFolder(CSGVMyComputerServ* service, CSGVMyComputerFolder** result);
// The desktop folder (type 16) with its sub-folders.
HRESULT SGVFSEnumDesktop(CSGVMyComputerServ* service, CSGVMyComputerFolder** result, int cancellable,
                         CSGVMyComputerEnumTask* task);
// One known folder: CSIDL_DESKTOP (16), CSIDL_MYMUSIC (9), CSIDL_MYVIDEO (11), CSIDL_MYPICTURES
// (10); E_FAIL for any other id or when the folder cannot be named. Not enumerated.
HRESULT SGVFSGetSpecialFolder(CSGVMyComputerServ* service, int csidl, CSGVMyComputerFolder** result);
// The sub-folders of the location as children of the parent, typed after the parent and
// carrying its path. E_FAIL unless the location is an existing folder; a child whose path
// would not fit 260 characters is skipped and logged.
HRESULT SGVFSEnumSubFolders(const wchar_t* location, CSGVMyComputerServ* service,
                            CSGVMyComputerFolder* parent, int cancellable, CSGVMyComputerEnumTask* task);
