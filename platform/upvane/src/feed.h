// The update feed: reading the JSON document and choosing the update for one request. Kept
// apart from the transport so the choice is tested on plain text.
#pragma once

#include <string>

namespace upvane {

struct UpdateEntry {
    int product = 0;
    std::wstring version;
    std::wstring language;
    std::wstring url;
    std::wstring sha256; // 64 lower-case hex digits
};

enum class FeedAnswer { Update, NoUpdate, Malformed };

// Four dotted numbers; missing parts are 0. False for text that is not such a version.
bool ParseVersion(const std::wstring& text, unsigned out[4]);

// The first entry for `product` whose version is newer than `version` and whose language,
// when it names one, equals `language` ignoring case. A malformed document or entry (no url,
// a digest that is not 64 hex digits, a bad version) answers Malformed with the reason.
FeedAnswer ChooseUpdate(const std::string& document, int product, const std::wstring& language,
                        const std::wstring& version, UpdateEntry* entry, std::string* error);

} // namespace upvane
