// Reading and writing the .reg text syntax ("Windows Registry Editor Version 5.00").
#include "reg_file.h"

#include <wchar.h>

#include "win/registry.h"
#include "win/text.h"
#include "win/text_convert.h"

namespace nrreg {

namespace {

// Turns .reg text into a KeyMap and back. Parse joins continued lines, follows the section
// headers, and passes each value line through ReadQuoted and ParseData, which leave the data as
// the bytes the registry stores. Serialize walks the map and picks a form for each value that
// keeps its type and bytes, with QuotedForm deciding whether a text can be written as plain text.
// Fold, AppendPath and AddKey set the rules for map keys and paths, so lookups must go through
// Fold as well. This header line is written by Serialize but not demanded by Parse, which skips it
// like any line outside a section.
const wchar_t kHeader[] = L"Windows Registry Editor Version 5.00";

std::wstring TrimBlanks(std::wstring_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == L' ' || s[b] == L'\t' || s[b] == L'\r'))
        ++b;
    while (e > b && (s[e - 1] == L' ' || s[e - 1] == L'\t' || s[e - 1] == L'\r'))
        --e;
    return std::wstring(s.substr(b, e - b));
}

// Stores the low byte first and adds the terminator: "A" becomes 41 00 00 00.
std::vector<uint8_t> Utf16Bytes(const std::wstring& text)
{
    std::u16string units = NrWideToUtf16(text);
    units += u'\0';
    std::vector<uint8_t> out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
bool ReadQuoted(const std::wstring& s, size_t& pos, std::wstring& out)
{
    if (pos >= s.size() || s[pos] != L'"')
        return false;
    out.clear();
    for (++pos; pos < s.size(); ++pos) {
        wchar_t c = s[pos];
        if (c == L'\\' && pos + 1 < s.size()) {
            out += s[++pos];
        } else if (c == L'"') {
            ++pos;
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    // Setting this bit turns A-F into a-f, so 'F' (0x46) becomes 'f' (0x66) and answers 15.
    c = static_cast<wchar_t>(c | 0x20);
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    return -1;
}

// Reads two-digit pairs parted by commas, with blanks allowed around them: "01, ff" gives 1 and
// 255. A single digit as in "1,02" fails, and an empty text is valid data of no bytes.
bool ParseHexBytes(std::wstring_view s, std::vector<uint8_t>& out)
{
    out.clear();
    std::wstring t = TrimBlanks(s);
    if (t.empty())
        return true;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && (t[i] == L' ' || t[i] == L'\t'))
            ++i;
        if (i >= t.size())
            return false; // a trailing comma
        int hi = HexDigit(t[i]);
        int lo = i + 1 < t.size() ? HexDigit(t[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
        while (i < t.size() && (t[i] == L' ' || t[i] == L'\t'))
            ++i;
        if (i < t.size()) {
            if (t[i] != L',')
                return false;
            ++i;
        }
    }
    return true;
}

bool ParseData(const std::wstring& s, Value& v)
{
    if (!s.empty() && s[0] == L'"') {
        size_t pos = 0;
        std::wstring text;
        // Only blanks may follow the closing quote; anything else makes the whole line invalid.
        if (!ReadQuoted(s, pos, text) || !TrimBlanks(std::wstring_view(s).substr(pos)).empty())
            return false;
        v.type = REG_SZ;
        v.data = Utf16Bytes(text);
        return true;
    }
    if (s.compare(0, 6, L"dword:") == 0) {
        std::wstring digits = TrimBlanks(std::wstring_view(s).substr(6));
        // Eight hex digits fill 32 bits, so the shifts below lose nothing. "dword:1A" gives 26,
        // stored low byte first as 1a 00 00 00.
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t n = 0;
        for (wchar_t c : digits) {
            int d = HexDigit(c);
            if (d < 0)
                return false;
            n = (n << 4) | static_cast<uint32_t>(d);
        }
        v.type = REG_DWORD;
        v.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                  static_cast<uint8_t>(n >> 24)};
        return true;
    }
    size_t colon = s.find(L':');
    if (colon == std::wstring::npos || s.compare(0, 3, L"hex") != 0)
        return false;
    if (colon == 3) {
        v.type = REG_BINARY;
    } else {
        // hex(N):
        if (s[3] != L'(' || s[colon - 1] != L')' || colon < 6)
            return false;
        uint32_t type = 0;
        // The digits between the parentheses are the type in hex. In "hex(2):" the colon is at 6,
        // so only index 4 is read and the type is 2; "hex():" has its colon at 5 and was refused
        // above.
        for (size_t i = 4; i < colon - 1; ++i) {
            int d = HexDigit(s[i]);
            // Tested before the shift, so a type that needs more than 32 bits is refused instead
            // of wrapping.
            if (d < 0 || type > 0x0FFFFFFF)
                return false;
            type = (type << 4) | static_cast<uint32_t>(d);
        }
        v.type = type;
    }
    return ParseHexBytes(std::wstring_view(s).substr(colon + 1), v.data);
}

// The counterpart of ReadQuoted, which takes these backslashes away again.
std::wstring Escape(const std::wstring& s)
{
    std::wstring out;
    for (wchar_t c : s) {
        if (c == L'\\' || c == L'"')
            out += L'\\';
        out += c;
    }
    return out;
}

std::wstring HexList(const std::vector<uint8_t>& data)
{
    std::wstring out;
    wchar_t buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        swprintf(buf, 4, L"%02x", data[i]);
        if (i)
            out += L',';
        out += buf;
    }
    return out;
}

// A REG_SZ that the quoted form can carry: a UTF-16 text ending in its one terminator and
// holding no line breaks or other control characters.
bool QuotedForm(const Value& v, std::wstring& text)
{
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0)
        return false;
    std::u16string units;
    for (size_t i = 0; i + 1 < v.data.size(); i += 2)
        units += static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8));
    // The size check above leaves at least one unit, so back() is valid.
    if (units.back() != u'\0')
        return false;
    units.pop_back();
    // This also refuses a zero inside the text, so such data goes out as a hex list and keeps all
    // its bytes.
    for (char16_t u : units)
        if (u < 0x20 || u == 0x7F)
            return false;
    text = NrUtf16ToWide(units);
    return NrWideToUtf16(text) == units; // no lone surrogates that would not survive
}

} // namespace

// Maps one character to one, so the folded text has the length of the original. RegEnumKeyExW
// counts on this when it cuts a name out of the written path.
std::wstring Fold(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        c = NrCharLower(c);
    return out;
}

void AppendPath(std::wstring& path, std::wstring_view rest)
{
    size_t p = 0;
    // Appending "\A\\B\" to "Software" gives "Software\A\B": a component is added only when it has
    // characters. The loop ends once p passes the end of rest.
    while (p <= rest.size()) {
        size_t n = rest.find(L'\\', p);
        if (n == std::wstring_view::npos)
            n = rest.size();
        if (n > p) {
            if (!path.empty())
                path += L'\\';
            path += rest.substr(p, n - p);
        }
        p = n + 1;
    }
}

// For "A\B" this enters "a" and then "a\b". A key already there keeps the spelling it was first
// written with, as the path is set only while empty. The reference stays valid when more keys are
// added, because std::map does not move its entries; Parse relies on that for `current`.
Key& AddKey(KeyMap& keys, const std::wstring& path)
{
    size_t pos = 0;
    for (;;) {
        size_t next = path.find(L'\\', pos);
        std::wstring part = path.substr(0, next);
        Key& k = keys[Fold(part)];
        if (k.path.empty())
            k.path = part;
        if (next == std::wstring::npos)
            break;
        pos = next + 1;
    }
    Key& root = keys[L""];
    (void)root;
    return keys[Fold(path)];
}

KeyMap Parse(const std::wstring& text, const std::wstring& rootName)
{
    KeyMap keys;
    // The root exists even for an empty text, so a hive without a file can still be opened.
    keys[L""];
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = TrimBlanks(std::wstring_view(text).substr(start, end - start));
        // A hex list continues on the next line after a trailing backslash.
        if (!lines.empty() && !lines.back().empty() && lines.back().back() == L'\\' &&
            lines.back().find(L"=hex") != std::wstring::npos) {
            lines.back().pop_back();
            lines.back() += line;
        } else {
            lines.push_back(line);
        }
        start = end + 1;
    }
    std::wstring foldedRoot = Fold(rootName);
    Key* current = nullptr;
    for (const std::wstring& line : lines) {
        if (line.empty() || line[0] == L';')
            continue;
        if (line[0] == L'[') {
            // Cleared before the header is judged, so values under a skipped section do not land
            // in the key before it.
            current = nullptr;
            // The last bracket closes the header, so a key name may itself contain one.
            size_t close = line.rfind(L']');
            if (close == std::wstring::npos || close < 2 || line[1] == L'-')
                continue;
            std::wstring full = line.substr(1, close - 1);
            size_t slash = full.find(L'\\');
            if (Fold(full.substr(0, slash)) != foldedRoot)
                continue;
            std::wstring path;
            if (slash != std::wstring::npos)
                AppendPath(path, std::wstring_view(full).substr(slash + 1));
            current = path.empty() ? &keys[L""] : &AddKey(keys, path);
            continue;
        }
        if (!current || (line[0] != L'"' && line[0] != L'@'))
            continue;
        Value v;
        size_t pos = 0;
        if (line[0] == L'@') {
            pos = 1;
        } else if (!ReadQuoted(line, pos, v.name)) {
            continue;
        }
        while (pos < line.size() && (line[pos] == L' ' || line[pos] == L'\t'))
            ++pos;
        if (pos >= line.size() || line[pos] != L'=')
            continue;
        std::wstring data = TrimBlanks(std::wstring_view(line).substr(pos + 1));
        if (!ParseData(data, v))
            continue;
        // A later line for the same name, in any case, replaces the earlier one. Fold reads the
        // name before the assignment moves v.
        current->values[Fold(v.name)] = std::move(v);
    }
    return keys;
}

std::wstring Serialize(const KeyMap& keys, const std::wstring& rootName)
{
    std::wstring out = kHeader;
    out += L"\n";
    for (const auto& [folded, key] : keys) {
        // Parse makes the root by itself, so an empty one is left out. Other empty keys are
        // written as a bare header, or they would be lost.
        if (folded.empty() && key.values.empty())
            continue;
        out += L"\n[" + rootName + (key.path.empty() ? L"" : L"\\" + key.path) + L"]\n";
        for (const auto& [vf, v] : key.values) {
            out += v.name.empty() ? L"@" : L"\"" + Escape(v.name) + L"\"";
            out += L"=";
            std::wstring text;
            if (QuotedForm(v, text)) {
                // Without control characters in the text, the value is sure to stay on one line.
                out += L"\"" + Escape(text) + L"\"";
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                // A REG_DWORD of another length goes to the hex form below, which keeps its bytes
                // as they are.
                wchar_t buf[16];
                uint32_t n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                             (static_cast<uint32_t>(v.data[3]) << 24);
                swprintf(buf, 16, L"dword:%08x", n);
                out += buf;
            } else if (v.type == REG_BINARY) {
                out += L"hex:" + HexList(v.data);
            } else {
                wchar_t buf[24];
                // The type goes out in hex, as ParseData reads it: REG_EXPAND_SZ becomes
                // "hex(2):".
                swprintf(buf, 24, L"hex(%x):", v.type);
                out += buf + HexList(v.data);
            }
            out += L"\n";
        }
    }
    return out;
}

} // namespace nrreg
