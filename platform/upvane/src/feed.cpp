// Reading the update feed and picking the entry for a request.
#include "feed.h"

#include <nlohmann/json.hpp>

#include <cwctype>

#include "win/text_convert.h"

namespace upvane {

// Turns a JSON feed into one answer for one client. ChooseUpdate parses the request's version
// first, then walks the entries in document order and stops at the first that fits or at the first
// malformed one it meets, so the order of the feed decides, not the highest version. ParseVersion
// serves both the request and the entries: "1.3" gives {1, 3, 0, 0}, while "1..3", "1.3." and a
// fifth part are refused. The caller's UpdateEntry is filled only after every check on the chosen
// entry has passed.
bool ParseVersion(const std::wstring& text, unsigned out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = 0;
    if (text.empty())
        return false;
    int index = 0;
    bool digit = false;
    for (wchar_t c : text) {
        if (c == L'.') {
            if (!digit || ++index == 4)
                return false;
            digit = false;
        } else if (c >= L'0' && c <= L'9') {
            // The range check runs after each digit, so the largest value formed here is 65535 *
            // 10 + 9, which cannot overflow an unsigned.
            out[index] = out[index] * 10 + static_cast<unsigned>(c - L'0');
            if (out[index] > 0xFFFF)
                return false;
            digit = true;
        } else {
            return false;
        }
    }
    return digit;
}

static bool SameLanguage(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

static bool IsDigest(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The first conversion call only measures, the second fills the buffer. A length of 0, as for
// empty text, gives an empty result.
static std::wstring Wide(const std::string& utf8)
{
    std::wstring out;
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    out.resize(static_cast<size_t>(n));
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

FeedAnswer ChooseUpdate(const std::string& document, int product, const std::wstring& language,
                        const std::wstring& version, UpdateEntry* entry, std::string* error)
{
    unsigned current[4];
    if (!ParseVersion(version, current)) {
        *error = "the request carries no version";
        return FeedAnswer::Malformed;
    }
    // With exceptions turned off, broken JSON comes back as a discarded value, so the next test
    // has to look for that before it asks for members.
    nlohmann::json root = nlohmann::json::parse(document, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("updates") ||
        !root["updates"].is_array()) {
        *error = "the feed is not a JSON object with an \"updates\" array";
        return FeedAnswer::Malformed;
    }
    size_t index = 0;
    for (const auto& item : root["updates"]) {
        // Counted before any check, so the error text numbers entries from 1.
        ++index;
        auto bad = [&](const char* why) {
            *error = "feed entry " + std::to_string(index) + ": " + why;
            return FeedAnswer::Malformed;
        };
        if (!item.is_object())
            return bad("not an object");
        if (!item.contains("product") || !item["product"].is_number_integer())
            return bad("no product number");
        if (!item.contains("version") || !item["version"].is_string())
            return bad("no version");
        // Entries of other products are skipped only after their product and version fields passed
        // the type checks: one without a version still makes the whole document malformed when the
        // walk reaches it.
        if (item["product"].get<int64_t>() != product)
            continue;
        unsigned offered[4];
        std::wstring offeredText = Wide(item["version"].get<std::string>());
        if (!ParseVersion(offeredText, offered))
            return bad("a version that is not four dotted numbers");
        if (item.contains("language") && !item["language"].is_string())
            return bad("a language that is not text");
        std::wstring entryLanguage =
            item.contains("language") ? Wide(item["language"].get<std::string>()) : L"";
        // An entry with no language, or an empty one, suits every request.
        if (!entryLanguage.empty() && !SameLanguage(entryLanguage, language))
            continue;
        bool newer = false;
        for (int i = 0; i < 4; ++i) {
            if (offered[i] != current[i]) {
                newer = offered[i] > current[i];
                break;
            }
        }
        if (!newer)
            continue;
        // Address and digest are checked only for an entry about to be offered, so an older entry
        // without them does no harm.
        if (!item.contains("url") || !item["url"].is_string() || item["url"].get<std::string>().empty())
            return bad("no package address");
        if (!item.contains("sha256") || !item["sha256"].is_string() ||
            !IsDigest(item["sha256"].get<std::string>()))
            return bad("no SHA-256 of 64 hex digits");
        entry->product = product;
        entry->version = offeredText;
        entry->language = entryLanguage;
        entry->url = Wide(item["url"].get<std::string>());
        std::wstring digest = Wide(item["sha256"].get<std::string>());
        for (auto& c : digest)
            c = static_cast<wchar_t>(std::towlower(c));
        entry->sha256 = digest;
        return FeedAnswer::Update;
    }
    return FeedAnswer::NoUpdate;
}

} // namespace upvane
