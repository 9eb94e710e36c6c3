// The process's compiled-in string table and the LoadString functions over it.
#include "win/string_table.h"

#include <string.h>
#include <wchar.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "win/text_convert.h"

namespace {

// Shared by the whole process: lookups take the lock shared, registration takes it exclusively.
// Only pointers are stored, so a registered text must stay alive for as long as it may be loaded.
struct Table {
    std::shared_mutex lock;
    std::unordered_map<UINT, const wchar_t*> texts;
};

Table& TheTable()
{
    // Built on the first call, so registering from another file's static initialiser does not
    // depend on initialisation order.
    static Table table;
    return table;
}

const wchar_t* Find(UINT id)
{
    Table& t = TheTable();
    std::shared_lock guard(t.lock);
    auto it = t.texts.find(id);
    return it == t.texts.end() ? nullptr : it->second;
}

} // namespace

// Entries without text are skipped, and an id registered again replaces the earlier text.
void NrRegisterStringTable(const NrStringEntry* entries, size_t count)
{
    if (!entries)
        return;
    Table& t = TheTable();
    std::unique_lock guard(t.lock);
    for (size_t i = 0; i < count; ++i)
        if (entries[i].text)
            t.texts[entries[i].id] = entries[i].text;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cchBuf)
{
    (void)instance;
    if (!buffer || cchBuf < 0)
        return 0;
    const wchar_t* text = Find(id);
    if (cchBuf == 0) {
        // The read-only form: the buffer receives a pointer to the text itself.
        if (!text)
            return 0;
        *reinterpret_cast<const wchar_t**>(buffer) = text;
        return static_cast<int>(wcslen(text));
    }
    if (!text) {
        buffer[0] = L'\0';
        return 0;
    }
    // One place is kept for the terminator: "Hello" in a buffer of 4 becomes "Hel" and returns 3.
    size_t n = wcsnlen(text, static_cast<size_t>(cchBuf - 1));
    wmemcpy(buffer, text, n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

// The size and the result count UTF-8 bytes here. There is no pointer form, so size 0 just returns
// 0.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int cchBuf)
{
    (void)instance;
    if (!buffer || cchBuf <= 0)
        return 0;
    const wchar_t* text = Find(id);
    if (!text) {
        buffer[0] = '\0';
        return 0;
    }
    std::string utf8 = NrWideToUtf8(text);
    size_t n = utf8.size();
    // utf8[n] is the first byte dropped; if it continues a sequence, that sequence was cut. "aé"
    // in a buffer of 3 starts at n = 2, lands on the second byte of "é" and steps back to "a".
    if (n > static_cast<size_t>(cchBuf - 1)) {
        n = static_cast<size_t>(cchBuf - 1);
        // Step back over a cut multi-byte sequence.
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
            --n;
    }
    memcpy(buffer, utf8.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
