// Paths of layouts, dictionaries and pictures: the program's "\UI\..." form resolved against a
// base folder, with a case-insensitive fallback per component.
#pragma once

#include <string>

#include "lumora/resources.h"

namespace PubLumora {

// A leading '/' is absolute; anything else ("\UI\x.xml" too) is joined to `base`, '\' read as '/'; each component that does not exist as
// written is looked up ignoring case.
std::wstring LumResolvePath(const std::wstring& base, const std::wstring& path);
std::wstring LumJoinPath(const std::wstring& base, const std::wstring& relative);
bool LumReadTextFile(const std::wstring& path, std::string* out, std::string* error);
// Loads a dictionary file; `depth` bounds chains of merges.
Resources* LumLoadResourceFile(const std::wstring& path, int depth, std::string* error);
Resources* LumParseResources(const char* xml, const std::wstring& baseFolder, int depth, std::string* error);
// The folder of the running executable.
std::wstring LumExecutableFolder();

}  // namespace PubLumora
