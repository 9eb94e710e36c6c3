// Settings profiles over the XML document layer.
#include "core/gv_xml_profile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <new>

#include "core/gv_path.h"
#include "core/gv_xml.h"
#include "win/file_read.h"
#include "win/files.h"
#include "win/text.h"
#include "win/text_convert.h"
#include "xml/file_replace.h"
#include "zel/zel_path.h"

namespace Galvane3 {

namespace {

bool Missing(const wchar_t* text)
{
    return !text || !*text;
}

// Decimal text of an integer as the profile stores it.
CZelStringW DecimalText(int value)
{
    wchar_t buffer[50] = {};
    swprintf(buffer, 50, L"%d", value);
    return CZelStringW(buffer);
}

int WriteFailureOf(HRESULT result)
{
    switch (result) {
    case STG_E_MEDIUMFULL:
        return GV_PROFILE_WRITE_DISK_FULL;
    case E_ACCESSDENIED:
        return GV_PROFILE_WRITE_REFUSED;
    case STG_E_PATHNOTFOUND:
        return GV_PROFILE_WRITE_NO_FOLDER;
    default:
        return GV_PROFILE_WRITE_FAILED;
    }
}

const char* WriteFailureText(int failure)
{
    switch (failure) {
    case GV_PROFILE_WRITE_DISK_FULL:
        return "the disk is full";
    case GV_PROFILE_WRITE_REFUSED:
        return "writing there is not allowed";
    case GV_PROFILE_WRITE_NO_FOLDER:
        return "not a folder, or no folder there";
    case GV_PROFILE_WRITE_UNREADABLE:
        return "the file cannot be read";
    default:
        return "the write failed";
    }
}

// For a file whose folder is missing: the nearest folder on its path that is there but is no
// folder (a file, a FIFO, a link to a device), which is what is in the way; else the file.
std::string BlockingPathOf(const std::string& file)
{
    for (size_t slash = file.rfind('/'); slash != std::string::npos && slash > 0;
         slash = file.rfind('/', slash - 1)) {
        const std::string folder = file.substr(0, slash);
        struct stat st;
        if (stat(folder.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) ? file : folder;
    }
    return file;
}

} // namespace

bool CGVXmlProfile::CGVLessLstrcmp::operator()(const CZelStringW& a, const CZelStringW& b) const
{
    return lstrcmpW(a, b) < 0;
}

void CGVXmlProfile::SetFilePath(const wchar_t* path)
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (Missing(path) || lstrcmpiW(path, m_path) == 0)
        return;
    m_sections.clear();
    m_loaded = false;
    m_loadFailed = false;
    m_path = path;
}

void CGVXmlProfile::EnsureLoadedLocked()
{
    if (m_loaded)
        return;
    // Once per path, whatever the outcome: a file that failed is not read again.
    m_loadFailed = !Load();
    m_loaded = true;
    if (m_loadFailed && m_keepDamagedAside && KeepDamagedAside()) {
        m_sections.clear();
        m_loadFailed = false;
    }
    // KeepDamagedAside said on standard error that this run's settings will not be saved.
    if (m_loadFailed && m_keepDamagedAside)
        NoteWriteFailure(GV_PROFILE_WRITE_UNREADABLE, true);
}

CZelStringW CGVXmlProfile::GetString(const wchar_t* section, const wchar_t* name, const wchar_t* defaultValue)
{
    CZelStringW result(defaultValue);
    if (Missing(section) || Missing(name))
        return result;
    CGVAutoLock_<CGVLock> guard(m_lock);
    EnsureLoadedLocked();
    auto found = m_sections.find(CZelStringW(section));
    if (found != m_sections.end()) {
        auto item = found->second.find(CZelStringW(name));
        if (item != found->second.end())
            result = item->second;
    }
    return result;
}

int CGVXmlProfile::GetInt(const wchar_t* section, const wchar_t* name, int defaultValue)
{
    return _wtoi(GetString(section, name, DecimalText(defaultValue)));
}

bool CGVXmlProfile::SetString(const wchar_t* section, const wchar_t* name, const wchar_t* value)
{
    if (Missing(section) || Missing(name))
        return false;
    CGVAutoLock_<CGVLock> guard(m_lock);
    EnsureLoadedLocked();
    try {
        m_sections[CZelStringW(section)][CZelStringW(name)] = CZelStringW(value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return Save();
}

bool CGVXmlProfile::SetInt(const wchar_t* section, const wchar_t* name, int value)
{
    return SetString(section, name, DecimalText(value));
}

void CGVXmlProfile::SetOwnerOnly(bool ownerOnly)
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    m_ownerOnly = ownerOnly;
}

void CGVXmlProfile::SetKeepDamagedAside(bool keepAside)
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    m_keepDamagedAside = keepAside;
}

CZelStringW CGVXmlProfile::TakeKeptAsidePath()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (!m_path.IsEmpty())
        EnsureLoadedLocked();
    CZelStringW path = m_keptAsidePath;
    m_keptAsidePath.Empty();
    return path;
}

bool CGVXmlProfile::KeepDamagedAside()
{
    const std::string path = NrNativePath(m_path);
    // What could not be loaded is damaged: a file that is no profile or past the bound, and a
    // FIFO, socket or device in its place (or a link to one), which no settings can come from.
    // A folder, a file the user may not read and a link to nothing are left as they are, and
    // so are the settings they may hold.
    struct stat st;
    bool damaged = stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    if (damaged && S_ISREG(st.st_mode)) {
        int fd = NrOpenRegularFile(path);
        damaged = fd >= 0;
        if (fd >= 0)
            close(fd);
    }
    if (!damaged) {
        fprintf(stderr,
                "NocterraNR: the settings file %s cannot be read; the settings of this run will not be "
                "saved.\n",
                path.c_str());
        return false;
    }
    char stamp[32] = {};
    time_t now = time(nullptr);
    struct tm utc = {};
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string base = path + ".damaged-" + stamp;
    for (int n = 1; n <= 100; ++n) {
        const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        // Never over another kept file.
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            fprintf(stderr,
                    "NocterraNR: the settings file %s was damaged; it is kept as %s and the settings "
                    "start again from their defaults.\n",
                    path.c_str(), aside.c_str());
            m_keptAsidePath = NrFileNameToWide(aside).c_str();
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    fprintf(stderr,
            "NocterraNR: the settings file %s is damaged and could not be kept aside (%s); the settings "
            "of this run will not be saved.\n",
            path.c_str(), strerror(errno));
    return false;
}

bool CGVXmlProfile::Load()
{
    if (m_path.IsEmpty())
        return false;
    if (!ZelPathFileExists(m_path))
        return true;
    CGVXmlParser parser;
    if (!parser.Load(m_path))
        return false;
    CGVXmlNode root = parser.GetRoot();
    if (root.IsEmpty() || !root.IsName(L"Profile"))
        return false;
    for (CGVXmlNode child = root.GetFirstChild(); !child.IsEmpty(); child = child.GetNextSibling()) {
        if (child.IsName(L"Section"))
            ParseSection(child);
    }
    return true;
}

bool CGVXmlProfile::ParseSection(const CGVXmlNode& section)
{
    CZelStringW sectionName;
    if (!section.GetAttribute(L"Name", sectionName))
        return false;
    ItemMap& items = m_sections[sectionName];
    for (CGVXmlNode child = section.GetFirstChild(); !child.IsEmpty(); child = child.GetNextSibling()) {
        CZelStringW name, value;
        if (child.IsName(L"Item") && child.GetAttribute(L"Name", name) && child.GetAttribute(L"Value", value))
            items.emplace(name, value); // the first item of a name stays
    }
    return true;
}

bool CGVXmlProfile::Save()
{
    if (m_path.IsEmpty()) {
        NoteWriteFailure(GV_PROFILE_WRITE_NO_FOLDER, false);
        return false;
    }
    if (m_loadFailed) {
        NoteWriteFailure(GV_PROFILE_WRITE_UNREADABLE, m_keepDamagedAside);
        return false;
    }
    CGVXmlSave writer;
    if (!writer.CreateDocument())
        return false;
    CGVXmlNode root = writer.CreateRoot();
    if (root.IsEmpty())
        return false;
    bool wroteItem = false;
    for (const auto& [sectionName, items] : m_sections) {
        CGVXmlNode section = root.AppendChild(L"Section");
        if (section.IsEmpty())
            break;
        if (!section.SetAttribute(L"Name", sectionName))
            continue;
        for (const auto& [itemName, value] : items) {
            CGVXmlNode item = section.AppendChild(L"Item");
            if (item.IsEmpty())
                break;
            if (item.SetAttribute(L"Name", itemName) && item.SetAttribute(L"Value", value))
                wroteItem = true;
        }
    }
    // A profile without any item is never written: the file keeps what it had.
    if (!wroteItem)
        return false;
    HRESULT result = E_FAIL;
    if (writer.Save(m_path, m_ownerOnly, &result))
        return true;
    NoteWriteFailure(WriteFailureOf(result), false);
    return false;
}

bool CGVXmlProfile::CheckWritable()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (m_path.IsEmpty()) {
        NoteWriteFailure(GV_PROFILE_WRITE_NO_FOLDER, false);
        return false;
    }
    EnsureLoadedLocked();
    if (m_loadFailed) {
        NoteWriteFailure(GV_PROFILE_WRITE_UNREADABLE, m_keepDamagedAside);
        return false;
    }
    const std::string path = NrNativePath(m_path);
    // As much as the next save writes, about: the file as it is, or a first profile's size.
    struct stat st;
    size_t size = 1024;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        size = static_cast<size_t>(st.st_size);
    // As a save does: the missing folders first.
    CZelStringW folder(m_path);
    if (GVPathRemoveFileSpec(folder))
        GVCreateFolderChain(folder, m_ownerOnly);
    HRESULT result =
        NrProbeFileReplace(path.c_str(), size, m_ownerOnly ? NR_FILE_ACCESS_OWNER_ONLY : NR_FILE_ACCESS_KEEP);
    if (SUCCEEDED(result))
        return true;
    NoteWriteFailure(WriteFailureOf(result), false);
    return false;
}

int CGVXmlProfile::TakeWriteFailure(CZelStringW* path)
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    if (m_writeFailure == GV_PROFILE_WRITE_OK || m_writeFailureTaken)
        return GV_PROFILE_WRITE_OK;
    m_writeFailureTaken = true;
    if (path)
        *path = m_writeFailurePath;
    return m_writeFailure;
}

bool CGVXmlProfile::HasWriteFailure()
{
    CGVAutoLock_<CGVLock> guard(m_lock);
    return m_writeFailure != GV_PROFILE_WRITE_OK;
}

void CGVXmlProfile::NoteWriteFailure(int failure, bool said)
{
    // Once per run: a disk that refuses one write refuses the next, and saying each would
    // bury the user.
    if (m_writeFailure != GV_PROFILE_WRITE_OK)
        return;
    m_writeFailure = failure;
    const std::string path = m_path.IsEmpty() ? std::string() : NrNativePath(m_path);
    const std::string named = failure == GV_PROFILE_WRITE_NO_FOLDER ? BlockingPathOf(path) : path;
    m_writeFailurePath = NrFileNameToWide(named).c_str();
    if (said)
        return;
    if (named.empty()) {
        fprintf(stderr,
                "NocterraNR: there is no folder for the settings; the settings of this run will not be "
                "kept.\n");
        return;
    }
    const std::string where = named == path ? std::string() : named + ": ";
    fprintf(
        stderr,
        "NocterraNR: the settings cannot be saved to %s (%s%s); the settings of this run will not be kept.\n",
        path.c_str(), where.c_str(), WriteFailureText(failure));
}

CGVProfileHelper::~CGVProfileHelper()
{
    delete m_primary;
    delete m_secondary;
}

HRESULT CGVProfileHelper::Create()
{
    delete m_primary;
    m_primary = new (std::nothrow) CGVXmlProfile();
    if (!m_primary)
        return E_FAIL;
    delete m_secondary;
    m_secondary = new (std::nothrow) CGVXmlProfile();
    return m_secondary ? S_OK : E_FAIL;
}

int CGVProfileHelper::CopyString(CGVXmlProfile* profile, const wchar_t* section, const wchar_t* name,
                                 const wchar_t* defaultValue, wchar_t* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    CZelStringW value = profile ? profile->GetString(section, name, defaultValue) : CZelStringW(defaultValue);
    if (size <= value.GetLength()) {
        // Never a cut value: a caller would take a prefix for the setting. The answer tells the
        // refusal from an empty value and names the size to ask again with.
        buffer[0] = L'\0';
        return -(value.GetLength() + 1);
    }
    wmemcpy(buffer, value.GetString(), static_cast<size_t>(value.GetLength()) + 1);
    return value.GetLength();
}

int CGVProfileHelper::GetPrimaryString(const wchar_t* section, const wchar_t* name,
                                       const wchar_t* defaultValue, wchar_t* buffer, int size)
{
    return CopyString(m_primary, section, name, defaultValue, buffer, size);
}

int CGVProfileHelper::GetSecondaryString(const wchar_t* section, const wchar_t* name,
                                         const wchar_t* defaultValue, wchar_t* buffer, int size)
{
    return CopyString(m_secondary, section, name, defaultValue, buffer, size);
}

} // namespace Galvane3
