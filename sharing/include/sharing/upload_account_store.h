// UploadAccountStore: the user's sharing accounts kept between sessions in the user profile
// (UserConfig.xml through IAPPProfile), one section per account index, every text stored as
// the cipher text of CCryptString. Loaded whole at construction; used on the UI thread only.
//
// Account indexes per service: service 1 -> 0, 2 -> 2, 3 -> 1, 4 -> 3.
#pragma once

#include <stdint.h>

#include <deque>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "plugin/app_framework.h"

#define UPLOAD_ACCOUNT_COUNT 4

// What SaveAccount and SetFlags did with an account.
// Not kept: refused, or the profile could not even hold it; the record is as it was.
#define UPLOAD_ACCOUNT_NOT_KEPT 0
// Written to the profile's file and kept in the record.
#define UPLOAD_ACCOUNT_STORED 1
// Kept in the record and in the profile for this run, but the profile's file could not be
// written (a full or read-only disk): the profile service says so, once per run, and writes it
// with its next save that succeeds.
#define UPLOAD_ACCOUNT_NOT_STORED 2

// One account. A new or reset record holds valid 0, empty texts, index -1 and both flags 1.
struct UploadAccountInfo {
    int valid = 0;
    CZelStringW AT;  // first credential of the sign-in
    CZelStringW TS;  // second credential
    CZelStringW N;   // the user's name
    CZelStringW UI;  // the user's id at the service
    CZelStringW RAT; // the renewal text (service 4 only)
    int index = -1;
    int AutoLogin = 1;
    int RememberUser = 1;

    void Reset() { *this = UploadAccountInfo(); }
};

// The account index of a service (1..4), -1 for any other.
int AccountIndexOfService(int service);
// The profile section of an account index (0..3), null for any other.
const wchar_t* AccountSectionName(int index);

class UploadAccountStore {
public:
    // Holds a reference to the profile and loads every account (LoadAll). The cipher key is
    // read from its machine setting (GetCipherKeySetting) once, here.
    explicit UploadAccountStore(IAPPProfile* profile);
    virtual ~UploadAccountStore();
    UploadAccountStore(const UploadAccountStore&) = delete;
    UploadAccountStore& operator=(const UploadAccountStore&) = delete;

    // Empties the list and reads the four accounts in index order, every text whole; a stored
    // text that does not decipher loads as empty. 0 without profile, else 1.
    int LoadAll();
    // Stores the account of an index (UPLOAD_ACCOUNT_*). Refused with nothing written
    // (NOT_KEPT): no profile, an index outside 0..3, a null AT, TS, N or UI, or a text that
    // cannot be enciphered (no memory). Texts of any length load back. Every value is written
    // even when a save fails, and what the profile holds is read back: a disk that refuses the
    // save leaves the account kept for the run (NOT_STORED), never a sign-in lost without a
    // word. "Valid" is written 0 first and 1 last, so an interrupted save leaves no valid
    // account mixing new and old texts on disk. A null RAT stores the empty text.
    int SaveAccount(int index, const wchar_t* AT, const wchar_t* TS, const wchar_t* N, const wchar_t* UI,
                    const wchar_t* RAT);
    // Writes "AutoLogin" and "RememberUser" as 1 and sets both flags of the record (appending
    // one when the index has none), answering as SaveAccount does; NOT_KEPT for an index outside
    // 0..3 or without profile.
    int SetFlags(int index);
    // The first record of the index, null when none; valid until the next LoadAll.
    UploadAccountInfo* FindAccount(int index);

private:
    UploadAccountInfo* FindOrAppend(int index);
    // Whether the profile holds `value` (an integer's decimal text) under the key.
    bool Holds(const wchar_t* section, const wchar_t* key, const wchar_t* value);

    CGVAutoPtr<IAPPProfile> m_profile;
    // A deque: appending keeps the records handed out by FindAccount where they are.
    std::deque<UploadAccountInfo> m_accounts;
    uint8_t m_key[16];
};
