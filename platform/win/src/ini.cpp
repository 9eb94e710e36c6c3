// Windows profile files: reading values, enumerating names, and rewriting one value while
// keeping every other line as it was.
#include "win/ini.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <wchar.h>
#include <wctype.h>

#include <mutex>
#include <string>
#include <vector>

#include "text_file.h"
#include "win/error.h"
#include "win/file_read.h"
#include "win/text.h"
#include "win/text_convert.h"

namespace {

// Kind decides how lookups treat a line: Section and Entry are matched by name, while blank lines
// and ';' comments stay Other and are merely carried along.
struct Line {
    enum Kind { Other, Section, Entry } kind = Other;
    // The line without its break, and the one field a save writes out. Name and value serve
    // lookups only, so an untouched line keeps its spacing and quotes.
    std::wstring raw;
    std::wstring name;  // section name or key name, trimmed
    std::wstring value; // trimmed, one pair of quotes removed
};

struct Profile {
    std::vector<Line> lines;
    nrfile::Encoding encoding = nrfile::Encoding::Utf8;
    std::wstring newline = L"\n";
};

// Read-modify-write cycles of this process run one at a time.
std::mutex g_writeLock;

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f';
}

std::wstring Trim(std::wstring_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return std::wstring(s.substr(b, e - b));
}

std::string NativePath(LPCWSTR file)
{
    std::string path = NrWideToUtf8(file);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// The writer also builds its new lines here, which keeps name and value in step with raw. The
// trimmed copy has to be taken before raw is moved away.
Line ParseLine(std::wstring raw)
{
    Line line;
    std::wstring t = Trim(raw);
    line.raw = std::move(raw);
    if (t.empty() || t[0] == L';')
        return line;
    if (t[0] == L'[') {
        size_t close = t.find(L']');
        line.kind = Line::Section;
        // "[ Main ] x" gives "Main": text after the bracket is ignored. Without a closing bracket
        // the rest of the line is the name.
        line.name = Trim(
            std::wstring_view(t).substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
        return line;
    }
    line.kind = Line::Entry;
    size_t eq = t.find(L'=');
    // A line without '=' is still a key, with an empty value, so it is found and listed like the
    // others.
    if (eq == std::wstring::npos) {
        line.name = t;
        return line;
    }
    line.name = Trim(std::wstring_view(t).substr(0, eq));
    line.value = Trim(std::wstring_view(t).substr(eq + 1));
    // The length test keeps a lone quote from pairing with itself. Blanks inside the quotes
    // survive, because trimming came first.
    if (line.value.size() >= 2 && (line.value[0] == L'"' || line.value[0] == L'\'') &&
        line.value.back() == line.value[0])
        line.value = line.value.substr(1, line.value.size() - 2);
    return line;
}

// False with errno when the file exists but cannot be read; a missing file is empty.
bool Load(const std::string& path, Profile& profile)
{
    std::string bytes;
    if (!nrfile::ReadAll(path, kNrIniFileBound, bytes))
        return errno == ENOENT;
    std::wstring text = nrfile::Decode(bytes, profile.encoding);
    // The first break alone picks the line ending, and a save then uses it for every line.
    size_t firstBreak = text.find(L'\n');
    if (firstBreak != std::wstring::npos && firstBreak > 0 && text[firstBreak - 1] == L'\r')
        profile.newline = L"\r\n";
    size_t start = 0;
    // A final break adds no empty line: "a\n" gives one line, then start is 2 and the loop ends.
    // The save puts a break after each line, so the count stays stable.
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == L'\r')
            raw.pop_back();
        profile.lines.push_back(ParseLine(std::move(raw)));
        start = end + 1;
    }
    return true;
}

// Index of the first section of that name, or -1.
long FindSection(const Profile& p, LPCWSTR section)
{
    for (size_t i = 0; i < p.lines.size(); ++i)
        if (p.lines[i].kind == Line::Section && lstrcmpiW(p.lines[i].name.c_str(), section) == 0)
            return static_cast<long>(i);
    return -1;
}

// One past the last line of the section that starts at `header`.
size_t SectionEnd(const Profile& p, size_t header)
{
    size_t i = header + 1;
    while (i < p.lines.size() && p.lines[i].kind != Line::Section)
        ++i;
    return i;
}

// Returns an index into the whole line list, not one relative to the header. Of duplicate keys the
// first wins, for reading and writing alike.
long FindKey(const Profile& p, size_t header, LPCWSTR key)
{
    size_t end = SectionEnd(p, header);
    for (size_t i = header + 1; i < end; ++i)
        if (p.lines[i].kind == Line::Entry && lstrcmpiW(p.lines[i].name.c_str(), key) == 0)
            return static_cast<long>(i);
    return -1;
}

// The value, or false when the section, key or file is missing.
bool ReadValue(LPCWSTR section, LPCWSTR key, LPCWSTR file, std::wstring& value)
{
    Profile p;
    if (!file || !Load(NativePath(file), p))
        return false;
    long s = FindSection(p, section);
    if (s < 0)
        return false;
    long k = FindKey(p, static_cast<size_t>(s), key);
    if (k < 0)
        return false;
    value = p.lines[static_cast<size_t>(k)].value;
    return true;
}

// Size must be at least 1, or size - 1 would wrap; the caller returns early on 0. With size 4,
// "abcd" is cut to "abc" and the answer is 3, the same as for a value that just fits.
DWORD CopyValue(const std::wstring& text, LPWSTR buffer, DWORD size)
{
    size_t n = text.size() < size ? text.size() : size - 1;
    wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return static_cast<DWORD>(n);
}

// Names each followed by a terminator, and a final terminator; cut lists answer size-2.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size)
{
    std::wstring list;
    for (const auto& n : names) {
        list += n;
        list += L'\0';
    }
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    // "a" and "bc" make a list of 5 characters and need size 6. With size 5 the cut below copies 3
    // characters, adds two terminators and answers 3.
    if (list.size() + 1 <= size) {
        wmemcpy(buffer, list.data(), list.size());
        buffer[list.size()] = L'\0';
        // An empty list has no name terminator of its own, so the second one is written here; size
        // is at least 2 by now.
        if (list.empty())
            buffer[1] = L'\0';
        return static_cast<DWORD>(list.size());
    }
    wmemcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = L'\0';
    buffer[size - 1] = L'\0';
    return size - 2;
}

bool HasLineBreak(LPCWSTR s)
{
    return s && (wcschr(s, L'\n') || wcschr(s, L'\r'));
}

} // namespace

// A null section lists the section names and a null key lists the keys of one section. These lists
// never use the default: a missing file or section gives an empty list.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR file)
{
    if (!buffer || size == 0)
        return 0;
    if (!section || !key) {
        Profile p;
        std::vector<std::wstring> names;
        if (file && Load(NativePath(file), p)) {
            long s = section ? FindSection(p, section) : -1;
            // A section that is not found has s = -1, so begin and end are both 0 and nothing is
            // listed. Otherwise begin is the line after the header.
            size_t begin = section ? static_cast<size_t>(s + 1) : 0;
            size_t end = section ? (s < 0 ? 0 : SectionEnd(p, static_cast<size_t>(s))) : p.lines.size();
            Line::Kind want = section ? Line::Entry : Line::Section;
            for (size_t i = begin; i < end; ++i)
                if (p.lines[i].kind == want)
                    names.push_back(p.lines[i].name);
        }
        return CopyList(names, buffer, size);
    }
    std::wstring value;
    // A key that is present with an empty value counts as found and yields an empty string, not
    // the default.
    if (ReadValue(section, key, file, value))
        return CopyValue(value, buffer, size);
    SetLastError(ERROR_FILE_NOT_FOUND);
    std::wstring def = defaultValue ? defaultValue : L"";
    while (!def.empty() && def.back() == L' ')
        def.pop_back();
    return CopyValue(def, buffer, size);
}

// Parsing stops at the first character that is no digit: "12px" gives 12 and "abc" gives 0. The
// default is for a missing or empty value.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR file)
{
    std::wstring value;
    if (!section || !key || !ReadValue(section, key, file, value) || value.empty())
        return static_cast<UINT>(defaultValue);
    const wchar_t* s = value.c_str();
    bool negative = false;
    if (*s == L'+' || *s == L'-')
        negative = *s++ == L'-';
    unsigned long long v = 0;
    if (s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) {
        // Setting bit 0x20 folds capitals to small letters, so "0x1F" goes 1, then 1 * 16 + 15 =
        // 31.
        for (s += 2; iswxdigit(static_cast<wint_t>(*s)); ++s)
            v = (v << 4) | static_cast<unsigned long long>(*s <= L'9' ? *s - L'0' : (*s | 0x20) - L'a' + 10);
    } else {
        for (; *s >= L'0' && *s <= L'9'; ++s)
            v = v * 10 + static_cast<unsigned long long>(*s - L'0');
    }
    // Unsigned arithmetic wraps, and the cast keeps the low 32 bits: "-5" comes back as
    // 4294967291.
    return static_cast<UINT>(negative ? 0 - v : v);
}

// A null key deletes the whole section and a null value deletes the key; otherwise the value is
// replaced or added. Deleting something absent succeeds without writing the file.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file)
{
    if (!file || !*file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!section)
        return (!key && !value) ? TRUE : (SetLastError(ERROR_INVALID_PARAMETER), FALSE);
    // A line break would let a name or value write lines of its own into the file.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = NativePath(file);
    // For a file that does not exist yet realpath fails, and the path stays as given so that the
    // save can create it.
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real; // write through a link to its file
        free(real);
    }
    // Held from the load to the save: two threads starting from the same contents would otherwise
    // lose one of the changes.
    std::lock_guard guard(g_writeLock);
    Profile p;
    // A file that cannot be read as a profile (no regular file, past the bound) is left as it is.
    if (!Load(path, p)) {
        SetLastError(errno == EFBIG ? ERROR_FILE_TOO_LARGE : nrfile::ErrorFromErrno(errno));
        return FALSE;
    }
    long s = FindSection(p, section);
    if (!key) {
        if (s < 0)
            return TRUE;
        // The range runs up to the next header, so comments and blank lines in between go with the
        // section.
        p.lines.erase(p.lines.begin() + s,
                      p.lines.begin() + static_cast<long>(SectionEnd(p, static_cast<size_t>(s))));
    } else if (!value) {
        long k = s < 0 ? -1 : FindKey(p, static_cast<size_t>(s), key);
        if (k < 0)
            return TRUE;
        p.lines.erase(p.lines.begin() + k);
    } else {
        long k = s < 0 ? -1 : FindKey(p, static_cast<size_t>(s), key);
        if (k >= 0) {
            Line& line = p.lines[static_cast<size_t>(k)];
            // The key keeps the file's spelling: writing 7 to "WIDTH" turns "Width = 5" into
            // "Width=7".
            line = ParseLine(line.name + L"=" + value);
        } else if (s >= 0) {
            size_t at = SectionEnd(p, static_cast<size_t>(s));
            // Steps back over blank lines so that the new key joins the section's last text and
            // the gap before the next header stays. It stops right below the section's own header.
            while (at > static_cast<size_t>(s) + 1 && Trim(p.lines[at - 1].raw).empty())
                --at;
            p.lines.insert(p.lines.begin() + static_cast<long>(at),
                           ParseLine(std::wstring(key) + L"=" + value));
        } else {
            while (!p.lines.empty() && Trim(p.lines.back().raw).empty())
                p.lines.pop_back();
            p.lines.push_back(ParseLine(L"[" + std::wstring(section) + L"]"));
            p.lines.push_back(ParseLine(std::wstring(key) + L"=" + value));
        }
    }
    std::wstring text;
    for (const Line& line : p.lines)
        text += line.raw + p.newline;
    struct stat st;
    // An existing file keeps its permission bits; a new one gets 0644.
    mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    int err = nrfile::WriteAtomically(path, nrfile::Encode(text, p.encoding), mode);
    if (err) {
        SetLastError(nrfile::ErrorFromErrno(err));
        return FALSE;
    }
    return TRUE;
}
