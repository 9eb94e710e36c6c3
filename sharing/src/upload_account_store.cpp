// The account store over the user profile. No credential, id or name is ever logged.
#include "sharing/upload_account_store.h"

#include <string.h>
#include <wchar.h>

#include <new>
#include <string>

#include "sharing/cipher_key.h"
#include "sharing/crypt_string.h"

namespace {

// Index 3 (service 4) had no section of its own, so its account could never be stored; it
// gets one here in the same form as the other three.
const wchar_t* const kSectionNames[UPLOAD_ACCOUNT_COUNT] = {
    L"6AF084E0-6150-44ed-B87C-C16F3BB8F3E5",
    L"302C334E-3455-47ac-B96D-AF97A5F91B63",
    L"F39D0304-8AE8-442d-9981-8FB8C8EBD220",
    L"A7D25C91-3E64-4b0f-8D1A-52E9F06C4B87",
};

const wchar_t* const kTextKeys[5] = {L"AT", L"TS", L"N", L"UI", L"RAT"};

bool ValidIndex(int index)
{
    return index >= 0 && index < UPLOAD_ACCOUNT_COUNT;
}

} // namespace

int AccountIndexOfService(int service)
{
    switch (service) {
    case 1:
        return 0;
    case 2:
        return 2;
    case 3:
        return 1;
    case 4:
        return 3;
    default:
        return -1;
    }
}

const wchar_t* AccountSectionName(int index)
{
    return ValidIndex(index) ? kSectionNames[index] : nullptr;
}

UploadAccountStore::UploadAccountStore(IAPPProfile* profile) : m_profile(profile)
{
    GetCipherKeySetting(m_key);
    LoadAll();
}

UploadAccountStore::~UploadAccountStore()
{
    m_accounts.clear();
    explicit_bzero(m_key, sizeof(m_key));
}

int UploadAccountStore::LoadAll()
{
    m_accounts.clear();
    if (!m_profile)
        return 0;
    CCryptString cipher(m_key);
    std::wstring stored;
    for (int index = 0; index < UPLOAD_ACCOUNT_COUNT; ++index) {
        const wchar_t* section = kSectionNames[index];
        UploadAccountInfo record;
        record.index = index;
        record.valid = m_profile->GetUserInt(section, L"Valid", 0) != 0 ? 1 : 0;
        CZelStringW* texts[5] = {&record.AT, &record.TS, &record.N, &record.UI, &record.RAT};
        for (int i = 0; i < 5; ++i) {
            // Read whole: a service's credential is as long as the service makes it.
            if (ReadProfileText(m_profile, true, section, kTextKeys[i], L"", &stored) && !stored.empty()) {
                // A damaged value loads as the empty text.
                const wchar_t* plain = cipher.Decrypt(stored.c_str());
                *texts[i] = plain ? plain : L"";
            }
            if (!stored.empty())
                explicit_bzero(stored.data(), stored.size() * sizeof(wchar_t));
        }
        record.AutoLogin = m_profile->GetUserInt(section, L"AutoLogin", 1) != 0 ? 1 : 0;
        record.RememberUser = m_profile->GetUserInt(section, L"RememberUser", 1) != 0 ? 1 : 0;
        try {
            m_accounts.push_back(record);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    return 1;
}

int UploadAccountStore::SaveAccount(int index, const wchar_t* AT, const wchar_t* TS, const wchar_t* N,
                                    const wchar_t* UI, const wchar_t* RAT)
{
    if (!m_profile || !ValidIndex(index) || !AT || !TS || !N || !UI)
        return UPLOAD_ACCOUNT_NOT_KEPT;
    const wchar_t* plain[5] = {AT, TS, N, UI, RAT};

    // Every cipher text is made before anything is written: a text that cannot be enciphered
    // stores nothing.
    CZelStringW cipherTexts[5];
    {
        CCryptString cipher(m_key);
        for (int i = 0; i < 5; ++i) {
            if (!plain[i] || !*plain[i])
                continue; // an empty text has no cipher text and is stored empty
            const wchar_t* text = cipher.Encrypt(plain[i]);
            if (!text)
                return UPLOAD_ACCOUNT_NOT_KEPT;
            cipherTexts[i] = text;
        }
    }

    // Each write saves the whole profile. One the disk refuses stays in the profile, so the
    // rest are still written: stopping there kept "Valid" 0 in the profile, the sign-in was
    // gone for the run, and the next save of any setting stored that.
    const wchar_t* section = kSectionNames[index];
    bool stored = m_profile->SetUserInt(section, L"Valid", 0) == 1;
    for (int i = 0; i < 5; ++i)
        stored = m_profile->SetUserString(section, kTextKeys[i], cipherTexts[i]) == 1 && stored;
    stored = m_profile->SetUserInt(section, L"Valid", 1) == 1 && stored;
    if (!stored) {
        bool held = Holds(section, L"Valid", L"1");
        for (int i = 0; i < 5 && held; ++i)
            held = Holds(section, kTextKeys[i], cipherTexts[i]);
        if (!held)
            return UPLOAD_ACCOUNT_NOT_KEPT;
    }

    UploadAccountInfo* record = FindOrAppend(index);
    if (!record)
        return UPLOAD_ACCOUNT_NOT_KEPT;
    record->valid = 1;
    record->AT = AT;
    record->TS = TS;
    record->N = N;
    record->UI = UI;
    record->RAT = RAT ? RAT : L"";
    return stored ? UPLOAD_ACCOUNT_STORED : UPLOAD_ACCOUNT_NOT_STORED;
}

int UploadAccountStore::SetFlags(int index)
{
    if (!m_profile || !ValidIndex(index))
        return UPLOAD_ACCOUNT_NOT_KEPT;
    const wchar_t* section = kSectionNames[index];
    bool stored = m_profile->SetUserInt(section, L"AutoLogin", 1) == 1;
    stored = m_profile->SetUserInt(section, L"RememberUser", 1) == 1 && stored;
    if (!stored && !(Holds(section, L"AutoLogin", L"1") && Holds(section, L"RememberUser", L"1")))
        return UPLOAD_ACCOUNT_NOT_KEPT;
    UploadAccountInfo* record = FindOrAppend(index);
    if (!record)
        return UPLOAD_ACCOUNT_NOT_KEPT;
    record->AutoLogin = 1;
    record->RememberUser = 1;
    return stored ? UPLOAD_ACCOUNT_STORED : UPLOAD_ACCOUNT_NOT_STORED;
}

bool UploadAccountStore::Holds(const wchar_t* section, const wchar_t* key, const wchar_t* value)
{
    std::wstring held;
    const bool same = ReadProfileText(m_profile, true, section, key, L"", &held) && held == value;
    if (!held.empty())
        explicit_bzero(held.data(), held.size() * sizeof(wchar_t));
    return same;
}

UploadAccountInfo* UploadAccountStore::FindAccount(int index)
{
    for (UploadAccountInfo& record : m_accounts)
        if (record.index == index)
            return &record;
    return nullptr;
}

UploadAccountInfo* UploadAccountStore::FindOrAppend(int index)
{
    if (UploadAccountInfo* found = FindAccount(index))
        return found;
    try {
        UploadAccountInfo record;
        record.index = index;
        m_accounts.push_back(record);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return &m_accounts.back();
}
