// Update folders, package names and the package digest checks.
#include "update/update_package.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "core/gv_path.h"
#include "win/file_read.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/shell_folders.h"
#include "win/system_info.h"
#include "win/text.h"
#include "win/text_convert.h"

namespace {

// Names the update folder of the running version, copies and hashes packages, and decides whether
// one found there may be offered. The decision rests on the record beside the package:
// WritePackageDigest stores 64 hex digits, a blank and the file name, and VerifyPackage reads that
// line back, compares the name and hashes the file again. HasDownloadedPackage joins the search,
// this check and the deletion of what fails. Paths arrive as wide text and are turned into UTF-8
// for the system calls. Nothing is remembered between calls except in the files themselves.
const wchar_t kInvalidChars[] = L"/\\:*?\"<>|";

// A null path becomes an empty one, which the system calls refuse as not found.
std::string Native(const wchar_t* path)
{
    return path ? NrWideToUtf8(path) : std::string();
}

// "/tmp/u/Setup.exe" gives "/tmp/u/package.sha256": a folder has one record, whatever its packages
// are called.
CZelStringW RecordPath(const wchar_t* packagePath)
{
    CZelStringW folder(packagePath);
    if (!GVPathRemoveFileSpec(folder))
        return CZelStringW();
    return GVPathAppend(folder, UPDATE_DIGEST_RECORD);
}

} // namespace

void ReadLanguageSet(unsigned* length, wchar_t* out)
{
    if (!length)
        return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\NocterraNR\\1.0", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    wchar_t value[MAX_PATH + 1] = {};
    DWORD type = 0;
    // One element less than the array holds, so the zero fill terminates a value that was stored
    // without its own terminator.
    DWORD bytes = MAX_PATH * sizeof(wchar_t);
    LONG status =
        RegQueryValueExW(key, L"LanguageSet", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    // A value that is missing, not a text or too long for the buffer counts as empty, and *length
    // becomes 0.
    if (status != ERROR_SUCCESS || type != REG_SZ)
        value[0] = L'\0';
    size_t size = wcslen(value);
    // "en" with *length 260 copies three characters, terminator included, and with *length 2 just
    // the two letters; *length ends as 2 both times.
    if (out)
        wmemcpy(out, value, std::min<size_t>(size + 1 <= *length ? size + 1 : *length, *length));
    *length = static_cast<unsigned>(size);
}

int GetProgramFileVersion(DWORD* mostSignificant, DWORD* leastSignificant)
{
    std::wstring version = NrProgramProductVersion();
    if (version.empty())
        return 0;
    DWORD parts[4] = {};
    size_t index = 0;
    for (wchar_t c : version) {
        if (c == L'.' || c == L',') {
            // A fifth part is ignored, and parts that are missing stay 0.
            if (++index == 4)
                break;
        } else if (c >= L'0' && c <= L'9') {
            parts[index] = (parts[index] * 10 + static_cast<DWORD>(c - L'0')) & 0xFFFF;
        }
    }
    if (mostSignificant)
        *mostSignificant = (parts[0] << 16) | parts[1];
    if (leastSignificant)
        *leastSignificant = (parts[2] << 16) | parts[3];
    return 1;
}

CZelStringW GetFileVersionText(const wchar_t* path)
{
    // The program's path whole: two paths cut at MAX_PATH compared equal when they were not.
    const std::wstring program = NrModuleFileName(nullptr);
    DWORD ms = 0, ls = 0;
    if (!path || program.empty() || program != path || !GetProgramFileVersion(&ms, &ls))
        return CZelStringW();
    // Four parts of at most 65535 and three dots need 23 characters, so 64 is enough.
    wchar_t text[64];
    swprintf(text, 64, L"%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
             static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
    return CZelStringW(text);
}

CZelStringW GetUpdateFolder()
{
    const std::wstring program = NrModuleFileName(nullptr);
    if (program.empty())
        return CZelStringW();
    CZelStringW version = GetFileVersionText(program.c_str());
    // The temporary folder whole: a folder that did not fit the buffer gave a bare name.
    std::wstring temp;
    if (version.IsEmpty() || !NrGetTempFolder(&temp) || temp.empty() || temp[0] != L'/')
        return CZelStringW();
    return CZelStringW((temp + L"NocterraNRUpdate" + version.GetString()).c_str());
}

CZelStringW GetUpdateDownloadFolder()
{
    CZelStringW folder = GetUpdateFolder();
    return folder.IsEmpty() ? folder : folder + L"/temp";
}

bool EnsurePrivateFolder(const wchar_t* path)
{
    std::string native = Native(path);
    if (native.empty() || native[0] != '/')
        return false;
    // An existing folder is not an error here but still has to pass the test below. Just the last
    // level is created; a missing parent makes this fail.
    if (mkdir(native.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    // lstat looks at the path itself, so a link is not taken for a folder. The mask covers group
    // and others: 0700 passes, 0750 leaves 050 and is refused. Wrong permissions are not repaired.
    return lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

CZelStringW FindDownloadedPackage()
{
    CZelStringW folder = GetUpdateFolder();
    if (folder.IsEmpty())
        return CZelStringW();
    std::string native = Native(folder);
    DIR* dir = opendir(native.c_str());
    if (!dir)
        return CZelStringW();
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == NrWideToUtf8(UPDATE_DIGEST_RECORD))
            continue;
        struct stat info;
        // Leaves out links and folders, among them the "temp" download folder.
        if (lstat((native + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            names.push_back(name);
    }
    closedir(dir);
    if (names.empty())
        return CZelStringW();
    // readdir promises no order; sorting by bytes makes repeated calls pick the same file.
    std::sort(names.begin(), names.end());
    // With -1 the count includes the terminator, so "A.exe" gives 6. If the conversion fails, one
    // zero character remains and the name is empty.
    int n = MultiByteToWideChar(CP_UTF8, 0, names[0].c_str(), -1, nullptr, 0);
    std::wstring name(static_cast<size_t>(std::max(n, 1)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, names[0].c_str(), -1, name.data(), n);
    return GVPathAppend(folder, name.c_str());
}

int HasDownloadedPackage(CZelStringW* path)
{
    // Each round deletes what it refuses, so the loop ends when the folder runs out of files.
    for (int round = 0; round < 1000; ++round) {
        CZelStringW found = FindDownloadedPackage();
        if (found.IsEmpty())
            return 0;
        if (VerifyPackage(found)) {
            if (path)
                *path = found;
            return 1;
        }
        DeletePackage(found);
    }
    // Reached when a refused file cannot be deleted and is found again each time; the bound keeps
    // that from looping forever.
    return 0;
}

const wchar_t* FindInvalidFileNameChar(const wchar_t* text)
{
    if (!text)
        return nullptr;
    for (const wchar_t* p = text; *p; p = CharNextW(p))
        for (const wchar_t* bad = kInvalidChars; *bad; bad = CharNextW(bad))
            if (*p == *bad)
                return p;
    return nullptr;
}

CZelStringW RemoveInvalidFileNameChars(const wchar_t* text)
{
    CZelStringW out;
    if (!text)
        return out;
    const wchar_t* rest = text;
    // Copies the stretch before each bad character and goes on behind it: "a?b*c" is put together
    // from "a", "b" and "c".
    while (const wchar_t* bad = FindInvalidFileNameChar(rest)) {
        out += CZelStringW(rest, static_cast<int>(bad - rest));
        rest = bad + 1;
    }
    out += rest;
    return out;
}

CZelStringW MakePackageName(const wchar_t* address)
{
    CZelStringW name = RemoveInvalidFileNameChars(GVGetFileName(address));
    if (name.IsEmpty())
        return CZelStringW(UPDATE_DEFAULT_PACKAGE);
    int length = name.GetLength();
    // The length test keeps the comparison from starting before the text. "setup" becomes
    // "setup.exe", "Setup.EXE" stays, and ".." becomes "...exe", which no longer means the parent
    // folder.
    if (length < 4 || wcscasecmp(static_cast<const wchar_t*>(name) + length - 4, L".exe") != 0)
        name += L".exe";
    return name;
}

CZelStringW ComputeFileSha256(const wchar_t* path)
{
    int fd = NrOpenRegularFile(Native(path), O_NOFOLLOW);
    if (fd < 0)
        return CZelStringW();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    unsigned char buffer[65536];
    while (ok) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            ok = EVP_DigestUpdate(context, buffer, static_cast<size_t>(n)) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A failed step falls through to here, so the context and the file are released on success and
    // failure alike; EVP_MD_CTX_free accepts null.
    ok = ok && EVP_DigestFinal_ex(context, digest, &size) == 1 && size == 32;
    EVP_MD_CTX_free(context);
    close(fd);
    if (!ok)
        return CZelStringW();
    // Room for 64 digits and a terminator. Each swprintf writes two digits and a zero that the
    // next pair overwrites; the last zero stays at index 64.
    wchar_t text[65];
    for (unsigned i = 0; i < 32; ++i)
        swprintf(text + i * 2, 3, L"%02x", digest[i]);
    return CZelStringW(text);
}

bool IsSha256Text(const wchar_t* text)
{
    if (!text || wcslen(text) != 64)
        return false;
    for (const wchar_t* p = text; *p; ++p)
        if (!iswxdigit(static_cast<wint_t>(*p)))
            return false;
    return true;
}

bool WritePackageDigest(const wchar_t* packagePath, const wchar_t* digest)
{
    CZelStringW record = RecordPath(packagePath);
    if (record.IsEmpty() || !IsSha256Text(digest))
        return false;
    std::string native = Native(record);
    // O_EXCL needs a free name, so an old record goes first. A link found there is removed itself,
    // and its target is not written to.
    unlink(native.c_str());
    int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Only the digest is case-folded; the name stays as the package is called.
    std::string hex = NrWideToUtf8(digest);
    for (auto& c : hex)
        c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    std::string text =
        hex + " " + NrWideToUtf8(static_cast<const wchar_t*>(GVGetFileName(packagePath))) + "\n";
    // A short write is a failure, and so is an error from close, which can report a write that
    // failed late.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

namespace {

// The record's line, without its line end; empty when there is none or it is no record.
std::string ReadRecordLine(const CZelStringW& record)
{
    std::string text;
    if (NrReadFileBounded(Native(record), kNrUpdateRecordBound, text, O_NOFOLLOW) != NrFileRead::Read ||
        text.size() <= 65)
        return std::string();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // The digits take 0 to 63, the blank 64 and the name starts at 65, so a valid line has at
    // least 66 characters.
    return text.size() > 65 && text[64] == ' ' ? text : std::string();
}

// The record names this package (by its exact name).
bool RecordNames(const std::string& line, const wchar_t* packagePath)
{
    // The test for an empty line must come first: compare throws when its start, 65, lies past the
    // end.
    return !line.empty() &&
           line.compare(65, std::string::npos,
                        NrWideToUtf8(static_cast<const wchar_t*>(GVGetFileName(packagePath)))) == 0;
}

} // namespace

bool VerifyPackage(const wchar_t* packagePath)
{
    if (!packagePath)
        return false;
    CZelStringW folder(packagePath);
    CZelStringW record = RecordPath(packagePath);
    // The folder is judged before its contents, because where others can write, a record that
    // matches would prove nothing.
    if (record.IsEmpty() || !GVPathRemoveFileSpec(folder) || !EnsurePrivateFolder(folder))
        return false;
    std::string line = ReadRecordLine(record);
    if (!RecordNames(line, packagePath))
        return false;
    std::string actual = NrWideToUtf8(static_cast<const wchar_t*>(ComputeFileSha256(packagePath)));
    // An unreadable package gives an empty digest, which the size test refuses. The 64 characters
    // compared leave out the name in the line.
    return actual.size() == 64 && strncasecmp(line.c_str(), actual.c_str(), 64) == 0;
}

bool IsPlainFile(const wchar_t* path)
{
    struct stat info;
    return path && lstat(Native(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool CopyPackageFile(const wchar_t* source, const wchar_t* destination)
{
    int in = NrOpenRegularFile(Native(source), O_NOFOLLOW);
    if (in < 0)
        return false;
    std::string target = Native(destination);
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take less than it is offered: of 65536 bytes read, 40000 written leave 25536
        // for another round.
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    close(in);
    if (out >= 0 && close(out) != 0)
        ok = false;
    // When open failed, perhaps because the destination already existed, that file is not this
    // call's copy and is left alone.
    if (!ok && out >= 0)
        unlink(target.c_str());
    return ok;
}

void DeletePackage(const wchar_t* packagePath)
{
    if (!packagePath)
        return;
    // unlink never follows a link: a planted link goes, its target stays.
    unlink(Native(packagePath).c_str());
    // The record goes with the package it names only: a stray file refused beside a valid
    // package must not take that package's record with it.
    CZelStringW record = RecordPath(packagePath);
    // A record that is unreadable or malformed comes back as an empty line, names no package and
    // therefore stays.
    if (!record.IsEmpty() && RecordNames(ReadRecordLine(record), packagePath))
        unlink(Native(record).c_str());
}
