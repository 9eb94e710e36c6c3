// Choosing the update from a feed: newer versions only, the language filter, and clear
// answers for malformed documents.
#include <gtest/gtest.h>

#include "../src/feed.h"

using upvane::ChooseUpdate;
using upvane::FeedAnswer;
using upvane::UpdateEntry;

namespace {

// Builds small feed documents as JSON text and checks which entry ChooseUpdate answers and fills
// in. Entry writes one update record and the tests join records into an "updates" array, which
// Choose passes on with a fixed product, dropping the error text. The tests of bad input call
// ChooseUpdate directly because they check that text. Nothing is downloaded: the addresses are
// only compared as strings.
const std::string kDigest(64, 'a');

// An empty language leaves the field out of the record; the version tests rely on such an entry
// matching "en".
std::string Entry(const std::string& version, const std::string& language = "", int product = 238010)
{
    std::string text = "{\"product\":" + std::to_string(product) + ",\"version\":\"" + version +
                       "\",\"url\":\"http://127.0.0.1/p/" + version + ".exe\",\"sha256\":\"" + kDigest + "\"";
    if (!language.empty())
        text += ",\"language\":\"" + language + "\"";
    return text + "}";
}

FeedAnswer Choose(const std::string& doc, const std::wstring& version, UpdateEntry* entry,
                  const std::wstring& language = L"en")
{
    std::string error;
    return ChooseUpdate(doc, 238010, language, version, entry, &error);
}

} // namespace

TEST(UpvaneFeed, VersionParsing)
{
    unsigned v[4];
    EXPECT_TRUE(upvane::ParseVersion(L"1.2.3.4", v));
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(v[3], 4u);
    EXPECT_TRUE(upvane::ParseVersion(L"2.1", v));
    // v[2] still holds 3 from the first parse, so 0 shows that missing parts are written as zero.
    EXPECT_EQ(v[2], 0u);
    // 70000.1 is well formed, but its first part exceeds 65535, the most 16 bits can hold.
    for (const wchar_t* bad : {L"", L"1..2", L"1.2.3.4.5", L"a.b", L"1.2.", L"70000.1"})
        EXPECT_FALSE(upvane::ParseVersion(bad, v)) << bad;
}

TEST(UpvaneFeed, NewerVersionIsChosen)
{
    UpdateEntry entry;
    std::string doc = "{\"updates\":[" + Entry("1.0.0.5") + "," + Entry("1.2.0.0") + "]}";
    // ASSERT ends the test on a failure, since entry is worth reading only after Update.
    ASSERT_EQ(Choose(doc, L"1.0.0.5", &entry), FeedAnswer::Update);
    EXPECT_EQ(entry.version, L"1.2.0.0");
    EXPECT_EQ(entry.url, L"http://127.0.0.1/p/1.2.0.0.exe");
    EXPECT_EQ(entry.sha256, std::wstring(64, L'a'));
    EXPECT_EQ(Choose(doc, L"1.2.0.0", &entry), FeedAnswer::NoUpdate);
    EXPECT_EQ(Choose(doc, L"3.0.0.0", &entry), FeedAnswer::NoUpdate);
    // Parts compare as numbers, not as text: 1.10 is newer than 1.9.
    std::string ten = "{\"updates\":[" + Entry("1.10.0.0") + "]}";
    ASSERT_EQ(Choose(ten, L"1.9.0.0", &entry), FeedAnswer::Update);
    EXPECT_EQ(entry.version, L"1.10.0.0");
    std::string nine = "{\"updates\":[" + Entry("1.9.0.0") + "]}";
    EXPECT_EQ(Choose(nine, L"1.10.0.0", &entry), FeedAnswer::NoUpdate);
}

TEST(UpvaneFeed, LanguageAndProductFilter)
{
    UpdateEntry entry;
    std::string doc = "{\"updates\":[" + Entry("2.0.0.0", "de") + "," + Entry("3.0.0.0", "en", 1) + "," +
                      Entry("1.5.0.0", "EN") + "]}";
    ASSERT_EQ(Choose(doc, L"1.0.0.0", &entry), FeedAnswer::Update);
    EXPECT_EQ(entry.version, L"1.5.0.0");
    ASSERT_EQ(Choose(doc, L"1.0.0.0", &entry, L"de"), FeedAnswer::Update);
    EXPECT_EQ(entry.version, L"2.0.0.0");
    EXPECT_EQ(Choose(doc, L"1.0.0.0", &entry, L"fr"), FeedAnswer::NoUpdate);
}

TEST(UpvaneFeed, MalformedDocumentsAreReported)
{
    struct Case {
        const char* doc;
        // A fragment of the expected message, so the wording around it may change.
        const char* reason;
    } cases[] = {
        {"not json", "not a JSON object"},
        {"[]", "not a JSON object"},
        {"{\"updates\":{}}", "\"updates\" array"},
        {"{\"updates\":[1]}", "not an object"},
        {"{\"updates\":[{\"version\":\"2.0\"}]}", "no product"},
        {"{\"updates\":[{\"product\":238010,\"version\":\"x\"}]}", "four dotted"},
        {"{\"updates\":[{\"product\":238010,\"version\":\"2.0\",\"sha256\":\"ab\",\"url\":\"u\"}]}",
         "SHA-256"},
        {"{\"updates\":[{\"product\":238010,\"version\":\"2.0\"}]}", "package address"},
    };
    // In the last two cases a short digest is reported when "url" is present, but the address when
    // both are missing.
    for (const auto& c : cases) {
        UpdateEntry entry;
        std::string error;
        EXPECT_EQ(ChooseUpdate(c.doc, 238010, L"en", L"1.0.0.0", &entry, &error), FeedAnswer::Malformed)
            << c.doc;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.doc << " -> " << error;
    }
}

TEST(UpvaneFeed, RequestWithoutVersionIsRefused)
{
    UpdateEntry entry;
    std::string error;
    // The feed itself is well formed; the empty current version makes the answer Malformed rather
    // than NoUpdate.
    EXPECT_EQ(ChooseUpdate("{\"updates\":[]}", 238010, L"en", L"", &entry, &error), FeedAnswer::Malformed);
    EXPECT_FALSE(error.empty());
}
