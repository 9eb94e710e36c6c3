// Which service addresses the library accepts: https anywhere, plain http only to this machine.
#include <gtest/gtest.h>

#include "provider_address.h"
#include "testing/machine_setting.h"
#include "win/registry.h"

namespace nubivex {
namespace {

TEST(ProviderAddress, AcceptsHttpsAndLoopbackOnly)
{
    struct Case {
        const char* text;
        bool accepted;
        const char* base;
        const char* path;
    };
    // The accepted rows also fix the normal form: a trailing slash goes, so "/api/" becomes the
    // path "/api" and a bare host has an empty path. The refused ones cover names that merely
    // begin with the loopback address, localhost as a name, user info, a query, and ports outside
    // 1 to 65535.
    const Case cases[] = {
        {"https://photos.example.com", true, "https://photos.example.com", ""},
        {"https://photos.example.com:8443/api/", true, "https://photos.example.com:8443/api", "/api"},
        {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080", ""},
        {"http://[::1]:8080/x", true, "http://[::1]:8080/x", "/x"},
        {"http://photos.example.com", false, "", ""},
        {"http://127.0.0.1.example", false, "", ""},
        {"http://127.0.0.1.example:80", false, "", ""},
        {"http://localhost:80", false, "", ""},
        {"https://user@photos.example.com", false, "", ""},
        {"https://photos.example.com/a?b", false, "", ""},
        {"https://photos.example.com:0", false, "", ""},
        {"https://photos.example.com:99999", false, "", ""},
        {"ftp://photos.example.com", false, "", ""},
        {"https://", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        ProviderAddress address;
        EXPECT_EQ(ParseProviderAddress(c.text, &address), c.accepted) << c.text;
        // For a refused text the result is not looked at, so the empty strings in those rows are
        // fillers and no promise about the output.
        if (c.accepted) {
            EXPECT_EQ(address.base, c.base);
            EXPECT_EQ(address.path, c.path);
        }
    }
}

TEST(ProviderAddress, ReadsTheServicesSetting)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\NocterraNR\\1.0\\WebShare", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t value[] = L"https://three.example.net/";
    // The sizes are in bytes and include the terminator, which REG_SZ data should carry. This
    // works because value and bad are arrays; with pointers sizeof would give the pointer's size.
    RegSetValueExW(key, L"Provider3", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    const wchar_t bad[] = L"http://four.example.net";
    RegSetValueExW(key, L"Provider4", 0, REG_SZ, reinterpret_cast<const BYTE*>(bad), sizeof bad);
    RegCloseKey(key);

    ProviderAddress address;
    ASSERT_TRUE(ReadProviderAddress(3, &address));
    // The slash at the end of the stored text is gone, as in the table of the test above.
    EXPECT_EQ(address.base, "https://three.example.net");
    // This value exists in the registry but is plain http to another host, so reading applies the
    // same rule as parsing.
    EXPECT_FALSE(ReadProviderAddress(4, &address));
    EXPECT_FALSE(ReadProviderAddress(1, &address)); // nothing built in
    EXPECT_FALSE(ReadProviderAddress(5, &address));
}

TEST(ProviderAddress, AnAddressOfAnyLengthIsTheServiceSet)
{
    // At the old 1,024-character buffer's bound, one over and far over: the address set,
    // never "no service".
    const wchar_t* key = L"SOFTWARE\\Vantrel\\NocterraNR\\1.0\\WebShare";
    for (size_t length : {size_t(1023), size_t(1024), size_t(8000)}) {
        std::string base = "https://two.example.net/";
        // The start is 24 characters long, so a length of 1023 adds 999 letters. The text ends in
        // a letter, not a slash, and must therefore come back unchanged.
        base += std::string(length - base.size(), 'p');
        nrtest::SetMachineText(key, L"Provider2", std::wstring(base.begin(), base.end()));
        ProviderAddress address;
        ASSERT_TRUE(ReadProviderAddress(2, &address)) << length;
        EXPECT_EQ(address.base, base);
    }
    // The setting is machine-wide and outlives the test, so it is emptied for whatever runs next.
    nrtest::SetMachineText(key, L"Provider2", L"");
}

} // namespace
} // namespace nubivex
