// The services' base addresses from the machine settings.
#include "provider_address.h"

#include "win/registry.h"
#include "win/text_convert.h"

namespace nubivex {

namespace {
// Turns a machine setting into the base address that requests to a service are built on.
// ReadProviderAddress fetches the text for a service number and hands it to ParseProviderAddress,
// which splits it into scheme, authority and path and tests each part. The result is written only
// when every test has passed, so a refused address leaves the caller's struct as it was. Nothing
// is cached: each call reads the registry again.
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Vantrel\\NocterraNR\\1.0\\WebShare";

bool IsHostText(const std::string& host)
{
    if (host.empty())
        return false;
    for (unsigned char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.'))
            return false;
    return true;
}

bool IsPortText(const std::string& port)
{
    // At most five digits keep std::stoi far from overflow; the range test then refuses 0 and
    // 99999.
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port)
        if (c < '0' || c > '9')
            return false;
    return std::stoi(port) > 0 && std::stoi(port) < 65536;
}
} // namespace

bool ParseProviderAddress(const std::string& text, ProviderAddress* out)
{
    bool secure = text.rfind("https://", 0) == 0;
    if (!secure && text.rfind("http://", 0) != 0)
        return false;
    std::string rest = text.substr(secure ? 8 : 7);
    size_t slash = rest.find('/');
    // Without a slash the count is npos, which takes the whole rest as authority. A rest of
    // "host:8443/v1//" gives the authority "host:8443" and, once the slashes are trimmed, the path
    // "/v1".
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    for (unsigned char c : path)
        if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#' || c == '%' || c == '\\')
            return false;
    std::string host = authority, port;
    // The IPv6 loopback is matched as a whole, because the search for the port's colon below would
    // stop at the colons inside the brackets.
    if (authority.rfind("[::1]", 0) == 0) {
        host = "[::1]";
        std::string after = authority.substr(5);
        if (!after.empty()) {
            if (after[0] != ':')
                return false;
            port = after.substr(1);
            if (!IsPortText(port))
                return false;
        }
    } else {
        size_t colon = authority.find(':');
        if (colon != std::string::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (!IsPortText(port))
                return false;
        }
        // The narrow character set also keeps out a user part, since '@' is not in it.
        if (!IsHostText(host))
            return false;
    }
    // Plain http only to this machine: a token sent in the clear elsewhere could be read.
    if (!secure && host != "127.0.0.1" && host != "[::1]")
        return false;
    out->base = (secure ? "https://" : "http://") + authority + path;
    out->path = path;
    return true;
}

bool ReadProviderAddress(int service, ProviderAddress* out)
{
    if (service < 1 || service > 4)
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Read whole: a longer address is the service that is set, never "no service".
    std::wstring value;
    DWORD type = 0;
    std::wstring name = L"Provider" + std::to_wstring(service);
    LONG status = NrRegQueryText(key, name.c_str(), &value, &type);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return false;
    return ParseProviderAddress(NrWideToUtf8(value), out);
}

} // namespace nubivex
