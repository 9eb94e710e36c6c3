// Handing texts to the program's buffers: the whole buffer size counts, terminator included; a
// text that does not fit is refused and the buffer left as it was.
#pragma once

#include <string>

namespace nubivex {

inline bool FitsBuffer(const std::wstring& text, const wchar_t* buffer, int size)
{
    return buffer && size > 0 && text.size() + 1 <= static_cast<size_t>(size);
}

inline void CopyToBuffer(const std::wstring& text, wchar_t* buffer)
{
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
}

// *capacity: in, the buffer's size; out, the text's length, or the size it needs when refused.
inline bool PutText(const std::wstring& text, wchar_t* buffer, int* capacity)
{
    if (!capacity)
        return false;
    if (!FitsBuffer(text, buffer, *capacity)) {
        *capacity = static_cast<int>(text.size() + 1);
        return false;
    }
    CopyToBuffer(text, buffer);
    *capacity = static_cast<int>(text.size());
    return true;
}

} // namespace nubivex
