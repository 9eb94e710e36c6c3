// Private helpers of the named objects: the private runtime folder, file names for object
// names, and the handle table of mutexes and mappings.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "win/single_instance.h"

namespace nrwin {

// The private folder of named objects, or false with ERROR_ACCESS_DENIED when it is not
// private to this user.
bool ObjectFolder(std::string* folder);
// A file name for an object name: a readable part made of the name's safe characters, then a
// hash of the whole name, so that any name (any length, any character) gives one short, safe
// and distinct file name.
std::string ObjectFileName(std::string_view kind, std::wstring_view name);
// Folder + file name of a named object, or false with the last error set (an empty name,
// a name longer than MAX_PATH, a folder that is not private).
bool ObjectPath(std::string_view kind, LPCWSTR name, std::string* path);

struct CKernelObject {
    virtual ~CKernelObject() = default;
};

// A mapping that another process can open by name: what may be handed to another process.
bool IsNamedMapping(const std::shared_ptr<CKernelObject>& object);

HANDLE AddHandle(std::shared_ptr<CKernelObject> object);
std::shared_ptr<CKernelObject> FindHandle(HANDLE handle);

// The socket of a window class (for tests and the listener); empty when there is no folder.
std::string ClassSocketPath(std::wstring_view className);

} // namespace nrwin
