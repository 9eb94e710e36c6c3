// The registry API over one file-backed store per hive (see reg_file.cpp for the text form).
#include "win/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "reg_file.h"
#include "text_file.h"
#include "win/file_read.h"
#include "win/text_convert.h"

namespace {

using nrreg::Fold;
using nrreg::Key;
using nrreg::KeyMap;
using nrreg::Value;
using ValueMap = decltype(Key::values);

// One hive file and what was last read from it.
struct Hive {
    // Held for each look at the keys and for the whole of Mutate, so one thread does not see
    // another's change half made.
    std::mutex lock;
    std::string file;
    std::wstring rootName;
    KeyMap keys;
    // False makes the next Refresh read the file even when its stat data has not changed.
    bool loaded = false;
    // The file is there but is no hive that can be read (no regular file, past the bound, no
    // access): it reads as empty and is never written over.
    bool unreadable = false;
    // The file's stat data from the last read or write; a difference from it shows that the file
    // was changed elsewhere.
    struct stat seen {};
    // A write the hive's folder refused was said (once per hive and run).
    bool writeFailureSaid = false;
};

// What an HKEY points at, other than the predefined ones. It holds the path and not a pointer to
// the Key, because Refresh may replace the whole map; a key deleted in the meantime is then found
// missing by the next lookup.
struct KeyHandle {
    Hive* hive;
    std::wstring path;
    REGSAM access;
};

// Guards both tables below. It is released before a hive's lock is taken and is not taken while
// one is held, so the two kinds of lock cannot block each other.
std::mutex g_tableLock;
// Since entries stay, the Hive pointers kept in handles are valid for the whole run.
std::map<std::string, std::unique_ptr<Hive>> g_hives; // by file; never removed
// The handles now open. Looking a handle up here lets an unknown or closed one be refused without
// reading through its pointer.
std::unordered_set<KeyHandle*> g_handles;

// A relative path in either variable is passed over, as it would depend on the current folder.
// With neither usable the answer is empty, and HiveFor then has no hive to give.
std::string ConfigHome()
{
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config";
    return std::string();
}

// Creates the folder and its missing parents; folders made here are private (0700).
bool MakeFolders(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Starting at 1 skips the leading slash: "/a/b" makes "/a" first and then "/a/b".
    for (size_t pos = 1;; ++pos) {
        pos = path.find('/', pos);
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            break;
    }
    // mkdir reports EEXIST for a plain file too, so the end result is checked. errno is set on
    // each failure because Mutate passes it to WriteFailed.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The hive behind a predefined key, or null when this platform has none for it.
Hive* HiveFor(HKEY root)
{
    std::string folder;
    std::wstring rootName;
    const char* name;
    std::string registryFolder = ConfigHome();
    if (registryFolder.empty())
        return nullptr;
    registryFolder += "/Vantrel/registry";
    if (root == HKEY_CURRENT_USER) {
        folder = registryFolder;
        rootName = L"HKEY_CURRENT_USER";
        name = "HKCU.reg";
    } else if (root == HKEY_LOCAL_MACHINE) {
        // An absolute path here moves only the machine hive; without one both hives lie in the
        // same folder under different file names.
        const char* override = getenv("NOCTERRA_HKLM_ROOT");
        folder = (override && override[0] == '/') ? override : registryFolder;
        rootName = L"HKEY_LOCAL_MACHINE";
        name = "HKLM.reg";
    } else {
        return nullptr;
    }
    // "/x/" and "/x" must give the same table key, or one file would get two Hive objects with
    // separate locks.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string file = folder + "/" + name;
    std::lock_guard guard(g_tableLock);
    // The environment is read on each call, so a changed folder leads to another hive, while
    // handles already open keep theirs.
    auto& slot = g_hives[file];
    if (!slot) {
        slot = std::make_unique<Hive>();
        slot->file = file;
        slot->rootName = rootName;
    }
    return slot.get();
}

// A file replaced by a rename shows in the inode, and one edited in place shows in the size or the
// time.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Re-reads the file when it changed since it was last read. Called with the hive's lock.
void Refresh(Hive& h)
{
    struct stat st;
    if (stat(h.file.c_str(), &st) != 0) {
        // Any failed stat gives an empty hive that still has its root. It does not count as
        // unreadable, so that a first write can create the file.
        h.keys.clear();
        h.keys[L""];
        h.loaded = true;
        h.unreadable = false;
        h.seen = {};
        return;
    }
    if (h.loaded && SameFile(st, h.seen))
        return;
    std::string bytes;
    nrfile::Encoding encoding;
    bool read = nrfile::ReadAll(h.file, kNrRegistryHiveBound, bytes);
    // Saved at once, as the calls that follow may change errno.
    int err = errno;
    h.keys = read ? nrreg::Parse(nrfile::Decode(bytes, encoding), h.rootName) : KeyMap{};
    h.keys[L""];
    // Said only when the hive turns unreadable, not again on each look while it stays so.
    if (!read && err != ENOENT && !h.unreadable)
        fprintf(stderr,
                "NocterraNR: the registry file %s cannot be read (%s); its values are not used or changed.\n",
                h.file.c_str(),
                err == EFBIG    ? "larger than a registry file can be"
                : err == ENODEV ? "not a regular file"
                : err == EISDIR ? "a folder"
                                : strerror(err));
    // A file that vanished between stat and the read counts as missing, not as unreadable.
    h.unreadable = !read && err != ENOENT;
    h.loaded = true;
    // This stat was taken before the read. If the file changed in between, the next Refresh sees a
    // difference and reads again; a stat taken after the read could hide that change.
    h.seen = st;
}

// A change that could not be written: one line per hive and run, as a disk that refuses one
// write refuses the next. The file keeps what it had. Called with the hive's lock.
LONG WriteFailed(Hive& h, int err)
{
    if (!h.writeFailureSaid) {
        h.writeFailureSaid = true;
        fprintf(stderr,
                "NocterraNR: the registry file %s cannot be written (%s); its changes of this run are not "
                "kept.\n",
                h.file.c_str(),
                err == ENOSPC || err == EDQUOT || err == EFBIG  ? "the disk is full"
                : err == ENOTDIR                                ? "a file stands where its folder belongs"
                : err == ELOOP || err == EISDIR || err == ENXIO ? "no file stands where its lock file belongs"
                                                                : strerror(err));
    }
    return static_cast<LONG>(nrfile::ErrorFromErrno(err));
}

// Runs `change` on the freshly read keys under the process lock and the file lock, and
// writes the file when it reports a change. `change` answers an error code.
LONG Mutate(Hive& h, const std::function<LONG(KeyMap&, bool&)>& change)
{
    // The hive's lock keeps out this process's other threads, and the lock file keeps out other
    // processes that use it. Both are held from the read to the end of the write.
    std::lock_guard guard(h.lock);
    std::string folder = h.file.substr(0, h.file.rfind('/'));
    if (!MakeFolders(folder))
        return WriteFailed(h, errno);
    // A link at the lock file is not followed: O_CREAT would make its target.
    int lockFd = open((h.file + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return WriteFailed(h, errno);
    // A signal can end the wait early with EINTR, in which case it starts again.
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Read only once the file lock is held, so the change builds on what another process has just
    // written and does not undo it.
    Refresh(h);
    bool changed = false;
    // For an unreadable hive `change` is not run at all, and the file stays as it is.
    LONG rc = h.unreadable ? ERROR_BADDB : change(h.keys, changed);
    // A `change` that answers an error must leave the keys as they were, because nothing here
    // takes back what it did in memory.
    if (rc == ERROR_SUCCESS && changed) {
        std::string bytes = NrWideToUtf8(nrreg::Serialize(h.keys, h.rootName));
        int err = nrfile::WriteAtomically(h.file, bytes, 0600);
        struct stat st;
        if (err) {
            rc = WriteFailed(h, err);
            h.loaded = false; // the change is not on disk: read the file again next time
        } else if (stat(h.file.c_str(), &st) == 0) {
            // Remembering our own write spares the next Refresh from reading it back.
            h.seen = st;
        } else {
            h.loaded = false;
        }
    }
    // The lock file stays in the folder. Were it removed, one process could hold a lock on the old
    // file while another locks a new one.
    flock(lockFd, LOCK_UN);
    close(lockFd);
    return rc;
}

// A copy of what the handle holds, so work can go on even when another thread closes the handle
// after Resolve.
struct Resolved {
    Hive* hive = nullptr;
    std::wstring path;
    REGSAM access = 0;
};

LONG Resolve(HKEY key, Resolved& out)
{
    // The predefined keys have no KeyHandle: they stand for a hive's root with full access.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        out.hive = HiveFor(key);
        out.path.clear();
        out.access = KEY_ALL_ACCESS;
        return out.hive ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
    }
    std::lock_guard guard(g_tableLock);
    auto* handle = reinterpret_cast<KeyHandle*>(key);
    // Until it is found in the table, the handle is only compared as a pointer value. Its fields
    // are copied under the same lock, so RegCloseKey cannot delete it meanwhile.
    if (!key || !g_handles.count(handle))
        return ERROR_INVALID_HANDLE;
    out.hive = handle->hive;
    out.path = handle->path;
    out.access = handle->access;
    return ERROR_SUCCESS;
}

// A name with a line break could not be carried by a .reg file line.
bool BadName(const wchar_t* name)
{
    // Null passes: it stands for the default value or for the key itself.
    return name && (wcschr(name, L'\n') || wcschr(name, L'\r'));
}

// The handle's key, with the access it was opened for checked against `need`.
LONG ResolveFor(HKEY key, REGSAM need, Resolved& out)
{
    LONG rc = Resolve(key, out);
    // Each bit of `need` has to be in the access; having some of them is not enough.
    if (rc == ERROR_SUCCESS && (out.access & need) != need)
        rc = ERROR_ACCESS_DENIED;
    return rc;
}

// The handle's key joined with a sub-key; a bad sub-key name answers `badName`.
LONG ResolveSub(HKEY key, const wchar_t* sub, LONG badName, Resolved& out, std::wstring& path)
{
    LONG rc = Resolve(key, out);
    if (rc != ERROR_SUCCESS)
        return rc;
    path = out.path;
    // A null sub-key means the handle's own key, and so does an empty one, to which AppendPath
    // adds nothing.
    if (!sub)
        return ERROR_SUCCESS;
    if (BadName(sub))
        return badName;
    nrreg::AppendPath(path, sub);
    return ERROR_SUCCESS;
}

// The caller owns the new handle until RegCloseKey, which takes it out of the table and deletes
// it.
HKEY NewHandle(Hive* hive, const std::wstring& path, REGSAM access)
{
    auto* handle = new KeyHandle{hive, path, access};
    std::lock_guard guard(g_tableLock);
    g_handles.insert(handle);
    return reinterpret_cast<HKEY>(handle);
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Joins byte pairs with the low byte first, and an odd last byte is dropped: 41 00 42 gives just
// "A".
std::u16string Units(const std::vector<uint8_t>& data)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return units;
}

std::vector<uint8_t> Bytes(const std::u16string& units)
{
    std::vector<uint8_t> out;
    for (char16_t u : units) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

// The stored data as the caller sees it: wide (4-byte units) or UTF-8 strings.
std::vector<uint8_t> ToCaller(const Value& v, bool wide)
{
    if (!IsStringType(v.type))
        return v.data;
    // The size the caller sees is not the stored one. "A" with its terminator is stored in 4
    // bytes, comes out as 8 bytes of wide text and as 2 bytes of UTF-8.
    std::u16string units = Units(v.data);
    if (wide) {
        std::wstring w = NrUtf16ToWide(units);
        const auto* p = reinterpret_cast<const uint8_t*>(w.data());
        return std::vector<uint8_t>(p, p + w.size() * sizeof(wchar_t));
    }
    std::string s = NrUtf16ToUtf8(units);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The caller's data in stored form; false when its size does not suit the type.
bool FromCaller(DWORD type, const BYTE* data, DWORD size, bool wide, std::vector<uint8_t>& out)
{
    // A number of the wrong size is refused here, so that a later reader can count on 4 or 8
    // bytes.
    if (type == REG_DWORD && size != 4)
        return false;
    if (type == REG_QWORD && size != 8)
        return false;
    if (!IsStringType(type)) {
        out.assign(data, data + size);
        return true;
    }
    std::u16string units;
    if (wide) {
        std::wstring w(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
        // A single text ends at its first zero and what follows is dropped. In REG_MULTI_SZ the
        // zeros part the entries, so all of it is kept.
        if (type != REG_MULTI_SZ)
            w = w.substr(0, w.find(L'\0'));
        units = NrWideToUtf16(w);
    } else {
        std::string s(reinterpret_cast<const char*>(data), size);
        if (type != REG_MULTI_SZ)
            s = s.substr(0, s.find('\0'));
        units = NrUtf8ToUtf16(s);
    }
    // Stored text always ends in a terminator, even when the caller's size left it out: "AB"
    // without one is stored as 41 00 42 00 00 00.
    if (units.empty() || units.back() != u'\0')
        units += u'\0';
    out = Bytes(units);
    return true;
}

// The access asked for is only recorded in the handle; ResolveFor checks it when the handle is
// used. The new handle is made after the hive's lock is released, which keeps the two locks apart.
LONG OpenKey(HKEY key, const wchar_t* subKey, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Resolved r;
    std::wstring path;
    LONG rc = ResolveSub(key, subKey, ERROR_FILE_NOT_FOUND, r, path);
    if (rc != ERROR_SUCCESS)
        return rc;
    {
        std::lock_guard guard(r.hive->lock);
        Refresh(*r.hive);
        if (!r.hive->keys.count(Fold(path)))
            return ERROR_FILE_NOT_FOUND;
    }
    *result = NewHandle(r.hive, path, access);
    return ERROR_SUCCESS;
}

LONG CreateKey(HKEY key, const wchar_t* subKey, REGSAM access, PHKEY result, LPDWORD disposition)
{
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Resolved r;
    std::wstring path;
    LONG rc = ResolveSub(key, subKey, ERROR_INVALID_PARAMETER, r, path);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The usual case, an existing key, needs neither the file lock nor a write.
    bool exists;
    {
        std::lock_guard guard(r.hive->lock);
        Refresh(*r.hive);
        exists = r.hive->keys.count(Fold(path)) > 0;
    }
    bool created = false;
    if (!exists) {
        // The look above was made without the file lock, so another process may have made or
        // deleted keys since. Each check is therefore repeated on the keys Mutate has just read.
        rc = Mutate(*r.hive, [&](KeyMap& keys, bool& changed) -> LONG {
            // The handle's own key must still exist, or AddKey would bring it back as a missing
            // parent.
            if (!r.path.empty() && !keys.count(Fold(r.path)))
                return ERROR_KEY_DELETED;
            if (keys.count(Fold(path)))
                return ERROR_SUCCESS;
            // The right to create is demanded only when a key is really to be made; opening an
            // existing one does not need it.
            if (!(r.access & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            nrreg::AddKey(keys, path);
            // `changed` tells Mutate to write the file, and `created` decides the disposition
            // given to the caller.
            created = changed = true;
            return ERROR_SUCCESS;
        });
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    *result = NewHandle(r.hive, path, access);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// The value `name` of the handle's key, its type and bytes (as ToCaller gives them; for
// `textOnly`, only a text's) read in one look under the hive's lock.
LONG LookValue(HKEY key, const wchar_t* name, bool wide, bool textOnly, DWORD* type,
               std::vector<uint8_t>* bytes)
{
    Resolved r;
    LONG rc = ResolveFor(key, KEY_QUERY_VALUE, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard guard(r.hive->lock);
    Refresh(*r.hive);
    auto k = r.hive->keys.find(Fold(r.path));
    if (k == r.hive->keys.end())
        return ERROR_KEY_DELETED;
    // A null name and an empty one both mean the key's default value.
    auto v = k->second.values.find(Fold(name ? name : L""));
    if (v == k->second.values.end())
        return ERROR_FILE_NOT_FOUND;
    *type = v->second.type;
    // For other types `bytes` stays empty, but the type is still given, so the caller can tell a
    // wrong type from a missing value.
    if (!textOnly || *type == REG_SZ || *type == REG_EXPAND_SZ)
        *bytes = ToCaller(v->second, wide);
    return ERROR_SUCCESS;
}

LONG QueryValue(HKEY key, const wchar_t* name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size,
                bool wide)
{
    // A buffer without a size has no known end, so it is refused.
    if (reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> bytes;
    DWORD valueType = REG_NONE;
    LONG rc = LookValue(key, name, wide, false, &valueType, &bytes);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = valueType;
    if (!size)
        return ERROR_SUCCESS;
    // The size needed is stored before the buffer is judged, so the caller can come back with
    // enough room. A value of 8 bytes asked for with *size 4 sets it to 8, leaves the buffer alone
    // and answers ERROR_MORE_DATA. With no buffer this is a plain size query.
    DWORD available = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (!data)
        return ERROR_SUCCESS;
    if (available < bytes.size())
        return ERROR_MORE_DATA;
    if (!bytes.empty())
        memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

// Runs `change` on the values of the handle's own key, which needs KEY_SET_VALUE; the file is
// written when `change` succeeds. A key deleted since the handle was opened answers
// ERROR_KEY_DELETED.
LONG ChangeValues(HKEY key, const std::function<LONG(ValueMap&)>& change)
{
    Resolved r;
    LONG rc = ResolveFor(key, KEY_SET_VALUE, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    return Mutate(*r.hive, [&](KeyMap& keys, bool& changed) -> LONG {
        // Looked up by path again, since another process may have deleted the key after the handle
        // was opened.
        auto k = keys.find(Fold(r.path));
        if (k == keys.end())
            return ERROR_KEY_DELETED;
        LONG result = change(k->second.values);
        // A failed change is not written, so deleting a value that does not exist leaves the file
        // alone.
        changed = result == ERROR_SUCCESS;
        return result;
    });
}

LONG SetValue(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size, bool wide)
{
    if ((!data && size) || BadName(name))
        return ERROR_INVALID_PARAMETER;
    Value v;
    v.name = name ? name : L"";
    v.type = type;
    if (!FromCaller(type, data, data ? size : 0, wide, v.data))
        return ERROR_INVALID_PARAMETER;
    return ChangeValues(key, [&](ValueMap& values) -> LONG {
        // Replaces the whole entry, so the name takes the spelling of this call even if the value
        // was there in another case.
        values[Fold(v.name)] = v;
        return ERROR_SUCCESS;
    });
}

LONG DeleteValue(HKEY key, const wchar_t* name)
{
    return ChangeValues(key, [&](ValueMap& values) -> LONG {
        return values.erase(Fold(name ? name : L"")) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG DeleteKey(HKEY key, const wchar_t* subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    Resolved r;
    std::wstring path;
    LONG rc = ResolveSub(key, subKey, ERROR_FILE_NOT_FOUND, r, path);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (path.empty())
        return ERROR_ACCESS_DENIED; // a hive's root stays
    return Mutate(*r.hive, [&](KeyMap& keys, bool& changed) -> LONG {
        std::wstring folded = Fold(path);
        auto k = keys.find(folded);
        if (k == keys.end())
            return ERROR_FILE_NOT_FOUND;
        // The backslash keeps siblings out: with "a\b" as the key, "a\b\c" matches the prefix but
        // "a\bc" does not. The map is sorted, so if there is a sub-key, lower_bound lands on one
        // and a single look is enough.
        std::wstring prefix = folded + L"\\";
        auto child = keys.lower_bound(prefix);
        if (child != keys.end() && child->first.compare(0, prefix.size(), prefix) == 0)
            return ERROR_ACCESS_DENIED; // has sub-keys
        keys.erase(k);
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    (void)options;
    return OpenKey(key, subKey, access, result);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    (void)reserved, (void)keyClass, (void)options, (void)security;
    return CreateKey(key, subKey, access, result, disposition);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return QueryValue(key, name, reserved, type, data, size, true);
}

LONG NrRegQueryText(HKEY key, LPCWSTR name, std::wstring* text, LPDWORD type)
{
    if (!text)
        return ERROR_INVALID_PARAMETER;
    // Cleared first, so the caller does not find an old text after a failure.
    text->clear();
    // Size and data in one look under the hive's lock: a value another process changes
    // between two calls cannot come back cut.
    DWORD valueType = REG_NONE;
    std::vector<uint8_t> bytes;
    LONG rc = LookValue(key, name, true, true, &valueType, &bytes);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = valueType;
    // The type has been handed out by now, so the caller can see what the value is instead.
    if (valueType != REG_SZ && valueType != REG_EXPAND_SZ)
        return ERROR_INVALID_DATATYPE;
    const size_t count = bytes.size() / sizeof(wchar_t);
    if (count > 0) {
        const auto* units = reinterpret_cast<const wchar_t*>(bytes.data());
        // Stops at the first zero and so drops the stored terminator. The bound covers data that
        // holds no zero.
        text->assign(units, wcsnlen(units, count));
    }
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    (void)reserved;
    return SetValue(key, name, type, data, size, true);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name)
{
    return DeleteValue(key, name);
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    return DeleteKey(key, subKey);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classSize, FILETIME* lastWrite)
{
    (void)keyClass, (void)classSize;
    if (!name || !nameSize || reserved)
        return ERROR_INVALID_PARAMETER;
    Resolved r;
    LONG rc = ResolveFor(key, KEY_ENUMERATE_SUB_KEYS, r);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::wstring child;
    {
        std::lock_guard guard(r.hive->lock);
        Refresh(*r.hive);
        const KeyMap& keys = r.hive->keys;
        // With the root the prefix stays empty and the walk covers the whole hive; for another key
        // it is the folded path and a backslash.
        std::wstring prefix = Fold(r.path);
        if (!keys.count(prefix))
            return ERROR_KEY_DELETED;
        if (!prefix.empty())
            prefix += L'\\';
        DWORD seen = 0;
        bool found = false;
        // Keys with the same prefix lie next to each other in the sorted map, so the first one
        // without it ends the walk.
        for (auto it = keys.lower_bound(prefix); it != keys.end(); ++it) {
            if (it->first.compare(0, prefix.size(), prefix) != 0)
                break;
            // Skips the root's own entry and anything deeper than one level: under "a\", "a\b"
            // counts and "a\b\c" does not.
            if (it->first.size() == prefix.size() ||
                it->first.find(L'\\', prefix.size()) != std::wstring::npos)
                continue;
            // The index counts sub-keys in folded order, from 0. Each call walks the current keys,
            // so one added or deleted between calls shifts the numbers after it.
            if (seen++ == index) {
                // Takes the name as it was written from the end of the stored path. For
                // "Software\Foo" under "software\" the folded lengths are 12 and 9, so the last 3
                // characters, "Foo", are the answer.
                child = it->second.path.substr(it->second.path.size() - (it->first.size() - prefix.size()));
                found = true;
                break;
            }
        }
        if (!found)
            return ERROR_NO_MORE_ITEMS;
    }
    // On entry the size has to include room for the terminator; on success it is set to the length
    // without it. When the room is too small it is left as it was.
    if (child.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    wmemcpy(name, child.c_str(), child.size() + 1);
    *nameSize = static_cast<DWORD>(child.size());
    if (lastWrite)
        *lastWrite = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    // Predefined keys are not in the handle table and have nothing to free, so closing them
    // succeeds.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT ||
        key == HKEY_USERS)
        return ERROR_SUCCESS;
    auto* handle = reinterpret_cast<KeyHandle*>(key);
    {
        std::lock_guard guard(g_tableLock);
        // Taking the handle out of the table decides who deletes it: of two threads closing the
        // same one, the second gets ERROR_INVALID_HANDLE.
        if (!key || !g_handles.erase(handle))
            return ERROR_INVALID_HANDLE;
    }
    // No lock is needed now, because the handle can no longer be found and Resolve hands out
    // copies.
    delete handle;
    return ERROR_SUCCESS;
}

namespace {
// The functions below call this only with a text that is not null and pass a null on as null,
// which keeps its own meaning.
std::wstring Wide(LPCSTR s)
{
    return NrUtf8ToWide(s);
}
} // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    (void)options;
    // The wide copy is a temporary that lives until OpenKey returns; the other calls below rely on
    // the same rule.
    return OpenKey(key, subKey ? Wide(subKey).c_str() : nullptr, access, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    (void)reserved, (void)keyClass, (void)options, (void)security;
    return CreateKey(key, subKey ? Wide(subKey).c_str() : nullptr, access, result, disposition);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    // The last argument asks for text as UTF-8, so *size counts UTF-8 bytes here.
    return QueryValue(key, name ? Wide(name).c_str() : nullptr, reserved, type, data, size, false);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    (void)reserved;
    // Only the name is converted here; text data stays UTF-8 until FromCaller turns it into the
    // stored form.
    return SetValue(key, name ? Wide(name).c_str() : nullptr, type, data, size, false);
}

LONG RegDeleteValueA(HKEY key, LPCSTR name)
{
    return DeleteValue(key, name ? Wide(name).c_str() : nullptr);
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    return DeleteKey(key, subKey ? Wide(subKey).c_str() : nullptr);
}
