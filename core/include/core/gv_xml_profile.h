// Settings profiles: CGVXmlProfile holds one settings file as section -> item -> text, read
// lazily once per path and written back whole on every change; CGVProfileHelper is a
// reference-counted holder of two of them.
//
// The file: <?xml version="1.0" encoding="UTF-8"?><Profile><Section Name=".."><Item Name=".."
// Value=".."/></Section></Profile>; sections and items in lstrcmpW order, the first of
// several equal names wins when reading.
#pragma once

#include <map>

#include "core/gv_object.h"
#include "core/zel_string.h"

namespace Galvane3 {

class CGVXmlNode;

// Why a settings file cannot be written (CGVXmlProfile::TakeWriteFailure).
enum : int {
    GV_PROFILE_WRITE_OK = 0,
    GV_PROFILE_WRITE_DISK_FULL = 1,  // no room, a quota or the file-size limit
    GV_PROFILE_WRITE_REFUSED = 2,    // a read-only disk, no permission, or no file in its place
    GV_PROFILE_WRITE_NO_FOLDER = 3,  // a folder on its path is missing or is not a folder
    GV_PROFILE_WRITE_UNREADABLE = 4, // the file did not read, so it is not written over
    GV_PROFILE_WRITE_FAILED = 5,     // any other reason
};

class CGVXmlProfile {
public:
    CGVXmlProfile() = default;
    virtual ~CGVXmlProfile() = default;
    CGVXmlProfile(const CGVXmlProfile&) = delete;
    CGVXmlProfile& operator=(const CGVXmlProfile&) = delete;

    // A different path (ignoring case) drops every value, also unwritten ones, and makes the
    // next read or write load the new file. Reads and writes nothing itself.
    void SetFilePath(const wchar_t* path);
    // The stored value, or a copy of the default (empty for null) when the section or name is
    // null, empty or unknown.
    CZelStringW GetString(const wchar_t* section, const wchar_t* name, const wchar_t* defaultValue);
    // The stored text read as a decimal integer (leading digits; none gives 0).
    int GetInt(const wchar_t* section, const wchar_t* name, int defaultValue);
    // Stores the value (null stores the empty text) and writes the whole file; true when the
    // file was written. The value stays in memory when the write fails. A file that exists but
    // could not be read is never written over (the user's settings in it would be lost), unless
    // it was kept aside (SetKeepDamagedAside).
    bool SetString(const wchar_t* section, const wchar_t* name, const wchar_t* value);
    bool SetInt(const wchar_t* section, const wchar_t* name, int value);
    // From the next write on, the file is written readable by its owner only (an existing
    // file loses its group and other bits), as a profile holding the user's accounts must be.
    void SetOwnerOnly(bool ownerOnly);
    // A file that reads but is damaged (cut off, not XML, another root, empty) is renamed to
    // "<name>.damaged-<UTC time>" (a number added if that is taken) when it is next loaded; the
    // profile starts from the defaults, is saved normally from then on, and one line on
    // standard error says what happened (TakeKeptAsidePath names the file to the program). For
    // the user's own profile; a profile that stays unreadable is never written over.
    void SetKeepDamagedAside(bool keepAside);
    // The path the damaged file was kept aside as (reading the file first if it has not been
    // read), handed out once so that it is said once; empty when nothing was kept aside.
    CZelStringW TakeKeptAsidePath();
    // Tries, without touching the file, whether it can be written now: reads it first, then
    // writes a temporary file of its size (1 KiB without a file) beside it and removes it.
    // True when it can; a failure is kept as a failed save is.
    bool CheckWritable();
    // The first reason this run's settings could not be written (a failed save, CheckWritable,
    // or a file that did not read and so is never written over), GV_PROFILE_WRITE_*, with the
    // file or the folder in its way in *path; handed out once so that it is said once. The
    // first failure also puts one line on standard error; later ones say nothing.
    int TakeWriteFailure(CZelStringW* path);
    // Whether a write failure was kept in this run, handed out or not.
    bool HasWriteFailure();

private:
    struct CGVLessLstrcmp {
        bool operator()(const CZelStringW& a, const CZelStringW& b) const;
    };
    using ItemMap = std::map<CZelStringW, CZelStringW, CGVLessLstrcmp>;
    using SectionMap = std::map<CZelStringW, ItemMap, CGVLessLstrcmp>;

    // With the lock held: reads the file once per path.
    void EnsureLoadedLocked();
    bool Load();
    bool ParseSection(const CGVXmlNode& section);
    // With the lock held: after a failed load, moves a damaged file aside; true when the
    // profile may start from the defaults.
    bool KeepDamagedAside();
    bool Save();
    // With the lock held: keeps the run's first write failure and says it on standard error
    // unless `said` (already said when the file did not read).
    void NoteWriteFailure(int failure, bool said);

    CGVLock m_lock;
    CZelStringW m_path;
    bool m_loaded = false;
    bool m_loadFailed = false; // the file exists but did not read: it must not be replaced
    bool m_ownerOnly = false;
    bool m_keepDamagedAside = false;
    CZelStringW m_keptAsidePath;              // not yet handed out
    int m_writeFailure = GV_PROFILE_WRITE_OK; // the run's first
    CZelStringW m_writeFailurePath;
    bool m_writeFailureTaken = false;
    SectionMap m_sections;
};

// Holds a primary and a secondary profile for the profile service. Answers no interface
// (E_FAIL for every identifier): only its lifetime is shared.
class CGVProfileHelper : public IUnknown, public CGVUnknown {
public:
    CGVProfileHelper() = default;
    ~CGVProfileHelper() override;

    GV_IMPLEMENT_IUNKNOWN()

    // Replaces both profiles with new, empty ones; E_FAIL as soon as one cannot be made.
    // Not to be called while the profiles are in use.
    HRESULT Create();
    // The value (GetString of the profile) copied with its terminator into `buffer`, answering
    // its length. When it does not fit whole: minus the size it needs (its length + 1) and an
    // empty text, never a cut one. 0 and nothing touched for a null buffer or a size of 0.
    int GetPrimaryString(const wchar_t* section, const wchar_t* name, const wchar_t* defaultValue,
                         wchar_t* buffer, int size);
    int GetSecondaryString(const wchar_t* section, const wchar_t* name, const wchar_t* defaultValue,
                           wchar_t* buffer, int size);

    CGVXmlProfile* GetPrimary() const { return m_primary; }
    CGVXmlProfile* GetSecondary() const { return m_secondary; }

private:
    static int CopyString(CGVXmlProfile* profile, const wchar_t* section, const wchar_t* name,
                          const wchar_t* defaultValue, wchar_t* buffer, int size);

    CGVXmlProfile* m_primary = nullptr;
    CGVXmlProfile* m_secondary = nullptr;
};

} // namespace Galvane3
