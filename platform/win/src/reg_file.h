// Private: the in-memory form of one registry hive and its .reg text form. Values keep the
// bytes Windows would store (strings as UTF-16LE with their terminator); maps are keyed by
// the case-folded name so lookups ignore case while the written names keep theirs.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "win/types.h"

namespace nrreg {

struct Value {
    std::wstring name; // empty: the key's default value ("@")
    DWORD type = 0;
    std::vector<uint8_t> data;
};

struct Key {
    std::wstring path; // below the hive root, components joined by '\\'; empty for the root
    std::map<std::wstring, Value> values; // by folded name
};

// By folded path; every key's parents are present too.
using KeyMap = std::map<std::wstring, Key>;

std::wstring Fold(std::wstring_view text);

// Appends the '\\'-separated components of `rest` to a key path, dropping empty ones.
void AppendPath(std::wstring& path, std::wstring_view rest);

// Adds the key and any missing parents; answers the key.
Key& AddKey(KeyMap& keys, const std::wstring& path);

// Parses .reg text of the hive named rootName ("HKEY_CURRENT_USER"). Lines it does not
// understand, and keys of other hives, are skipped.
KeyMap Parse(const std::wstring& text, const std::wstring& rootName);
std::wstring Serialize(const KeyMap& keys, const std::wstring& rootName);

} // namespace nrreg
