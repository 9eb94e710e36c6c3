// The profile service: IAPPProfile over two settings files, the application profile
// "AppConfig.xml" beside the program (read only) and the user profile "UserConfig.xml" in
// the user data folder (read and written, saved whole on every change).
#pragma once

#include <atomic>
#include <functional>

#include "core/gv_object.h"
#include "core/gv_xml_profile.h"
#include "plugin/app_framework.h"

class CProfileHelp : public IAPPProfile, public Galvane3::CGVUnknown {
public:
    CProfileHelp() = default;
    ~CProfileHelp() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // Without application holder: the default; without its primary profile: -1.
    int GetAppInt(const wchar_t* section, const wchar_t* key, int defaultValue) override;
    int GetAppString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer,
                     int size) override;
    int GetUserInt(const wchar_t* section, const wchar_t* key, int defaultValue) override;
    int GetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                      wchar_t* buffer, int size) override;
    // 0 when the value could not be saved: the first such failure of the run calls the
    // failure notice (SetWriteFailureNotice), whoever saved, the program or a plug-in.
    int SetUserInt(const wchar_t* section, const wchar_t* key, int value) override;
    int SetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* value) override;

    // Creates the missing holders with their profiles; S_OK when the user holder exists. The
    // user profile is written readable by its owner only (0600).
    HRESULT Open();
    // Deletes both holders' profiles and the holders; later calls answer as without holder.
    HRESULT Close();
    // Gives the application profile and the user profile their files (each only when both
    // holders exist and the path is not empty). Nothing is read until the first use.
    void SetFilePaths(const wchar_t* appProfilePath, const wchar_t* userProfilePath);
    // The path a damaged user profile was kept aside as, once; empty when none was.
    CZelStringW TakeKeptAsideUserProfile();
    // Whether the user profile can be written now (CGVXmlProfile::CheckWritable); a failure
    // is kept and said as a failed save is.
    bool CheckUserProfileWritable();
    // Why the user's settings cannot be saved in this run, once (CGVXmlProfile::TakeWriteFailure).
    int TakeUserWriteFailure(CZelStringW* path);
    // Called (on the saving thread) after the first save of the user profile that failed.
    void SetWriteFailureNotice(std::function<void()> notice);

private:
    Galvane3::CGVXmlProfile* AppProfile() const;
    Galvane3::CGVXmlProfile* UserProfile() const;

    Galvane3::CGVProfileHelper* m_pAppHolder = nullptr;
    Galvane3::CGVProfileHelper* m_pUserHolder = nullptr;
    // Set before the profiles are used; called once.
    std::function<void()> m_writeFailureNotice;
    std::atomic<bool> m_writeFailureNoticed{false};

    int Saved(Galvane3::CGVXmlProfile* profile, bool saved);
};
