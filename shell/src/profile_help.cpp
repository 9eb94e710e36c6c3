// The profile service. It takes no lock of its own: each profile serialises its reads and
// writes, so the photo browser's threads may read while the UI thread writes.
#include "shell/profile_help.h"

#include <new>

using Galvane3::CGVProfileHelper;
using Galvane3::CGVXmlProfile;

namespace {

// Serves settings from two holders: application values come from the primary profile of one, user
// values from the secondary profile of the other, and only user values are written. Open creates
// the holders and must run before SetFilePaths, which does nothing unless both exist. After Close,
// integer reads give the caller's default, string reads give 0 and writes answer 0.
HRESULT CreateHolder(CGVProfileHelper*& holder)
{
    if (holder)
        return S_OK;
    holder = new (std::nothrow) CGVProfileHelper();
    if (!holder)
        return E_FAIL;
    // The reference is taken before Create and stays if Create fails; DeleteHolder gives it back
    // in either case.
    holder->AddRef();
    return holder->Create();
}

void DeleteHolder(CGVProfileHelper*& holder)
{
    if (holder)
        holder->Release();
    holder = nullptr;
}

} // namespace

CProfileHelp::~CProfileHelp()
{
    Close();
}

HRESULT CProfileHelp::InternalQueryInterface(REFIID riid, void** ppv)
{
    // Both identifiers get the same IAPPProfile pointer.
    if (riid == IID_IAPPProfile || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IAPPProfile*>(this), ppv);
    return E_FAIL;
}

CGVXmlProfile* CProfileHelp::AppProfile() const
{
    return m_pAppHolder ? m_pAppHolder->GetPrimary() : nullptr;
}

CGVXmlProfile* CProfileHelp::UserProfile() const
{
    return m_pUserHolder ? m_pUserHolder->GetSecondary() : nullptr;
}

int CProfileHelp::GetAppInt(const wchar_t* section, const wchar_t* key, int defaultValue)
{
    // Two different answers: without a holder the caller's default, with a holder that has no
    // profile -1.
    if (!m_pAppHolder)
        return defaultValue;
    CGVXmlProfile* profile = AppProfile();
    return profile ? profile->GetInt(section, key, defaultValue) : -1;
}

int CProfileHelp::GetAppString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                               wchar_t* buffer, int size)
{
    // Without a profile the buffer is not touched, so defaultValue is not copied into it either.
    if (!AppProfile())
        return 0;
    return m_pAppHolder->GetPrimaryString(section, key, defaultValue, buffer, size);
}

int CProfileHelp::GetUserInt(const wchar_t* section, const wchar_t* key, int defaultValue)
{
    if (!m_pUserHolder)
        return defaultValue;
    CGVXmlProfile* profile = UserProfile();
    return profile ? profile->GetInt(section, key, defaultValue) : -1;
}

int CProfileHelp::GetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                wchar_t* buffer, int size)
{
    if (!UserProfile())
        return 0;
    return m_pUserHolder->GetSecondaryString(section, key, defaultValue, buffer, size);
}

int CProfileHelp::Saved(CGVXmlProfile* profile, bool saved)
{
    // A refused argument is no failure to write: only one the profile kept is told.
    if (!saved && m_writeFailureNotice && profile->HasWriteFailure() && !m_writeFailureNoticed.exchange(true))
        m_writeFailureNotice();
    return saved ? 1 : 0;
}

int CProfileHelp::SetUserInt(const wchar_t* section, const wchar_t* key, int value)
{
    CGVXmlProfile* profile = UserProfile();
    return profile ? Saved(profile, profile->SetInt(section, key, value)) : 0;
}

int CProfileHelp::SetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* value)
{
    CGVXmlProfile* profile = UserProfile();
    return profile ? Saved(profile, profile->SetString(section, key, value)) : 0;
}

bool CProfileHelp::CheckUserProfileWritable()
{
    CGVXmlProfile* profile = UserProfile();
    return profile && profile->CheckWritable();
}

int CProfileHelp::TakeUserWriteFailure(CZelStringW* path)
{
    CGVXmlProfile* profile = UserProfile();
    // Without a profile there is no failure to take, so the answer is the OK code.
    return profile ? profile->TakeWriteFailure(path) : Galvane3::GV_PROFILE_WRITE_OK;
}

void CProfileHelp::SetWriteFailureNotice(std::function<void()> notice)
{
    m_writeFailureNotice = std::move(notice);
}

HRESULT CProfileHelp::Open()
{
    // Both results are dropped; the answer below depends only on whether the user holder exists.
    CreateHolder(m_pAppHolder);
    CreateHolder(m_pUserHolder);
    // The user profile holds the sharing accounts: no other user may read it. A damaged one is
    // kept aside and started afresh, or no change of the run would be saved.
    if (UserProfile()) {
        UserProfile()->SetOwnerOnly(true);
        UserProfile()->SetKeepDamagedAside(true);
    }
    return m_pUserHolder ? S_OK : E_FAIL;
}

HRESULT CProfileHelp::Close()
{
    DeleteHolder(m_pAppHolder);
    DeleteHolder(m_pUserHolder);
    return S_OK;
}

CZelStringW CProfileHelp::TakeKeptAsideUserProfile()
{
    return UserProfile() ? UserProfile()->TakeKeptAsidePath() : CZelStringW();
}

void CProfileHelp::SetFilePaths(const wchar_t* appProfilePath, const wchar_t* userProfilePath)
{
    // With one holder missing neither path is set. A null or empty path leaves that profile's file
    // as it was.
    if (!m_pAppHolder || !m_pUserHolder)
        return;
    if (appProfilePath && *appProfilePath && AppProfile())
        AppProfile()->SetFilePath(appProfilePath);
    if (userProfilePath && *userProfilePath && UserProfile())
        UserProfile()->SetFilePath(userProfilePath);
}
