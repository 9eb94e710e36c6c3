// UTF-8 <-> wide (UTF-32) text for metadata strings and file paths. Invalid input becomes
// U+FFFD; nothing is read past the given length.
#pragma once

#include <string>

namespace zel {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

} // namespace zel
