// The sign-in exchanges' texts: PKCE against the published example, random values, the query
// parser's refusals and the credential form.
#include <gtest/gtest.h>

#include <set>

#include "url_codec.h"

namespace nubivex {
namespace {

// The verifier goes in as text, and the challenge comes back in the URL-safe alphabet without '='
// padding.
TEST(UrlCodec, PkceChallengeMatchesThePublishedExample)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(UrlCodec, RandomTokensAreUrlSafeAndDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string token = RandomToken(32);
        // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding.
        ASSERT_EQ(token.size(), 43u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        seen.insert(token);
    }
    // The set drops duplicates, so 50 entries mean that no two tokens were equal.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(UrlCodec, EncodeDecodeRoundTrip)
{
    const std::string text = "a b&c=d/é?%+~";
    std::string back;
    ASSERT_TRUE(UrlDecode(UrlEncode(text), &back));
    EXPECT_EQ(back, text);
    // Letters and the four marks - _ . ~ are unreserved in a URL and pass through unescaped.
    EXPECT_EQ(UrlEncode("a-b_c.d~e"), "a-b_c.d~e");
}

TEST(UrlCodec, QueryParserRefusesBrokenAndRepeated)
{
    std::map<std::string, std::string> query;
    // A bare '+' is a space while %2B is a real plus, so "s+t" gives "s t" and "x%2By" gives
    // "x+y". A name without '=' is still entered.
    ASSERT_TRUE(ParseQuery("code=x%2By&state=s+t&empty", &query));
    EXPECT_EQ(query["code"], "x+y");
    EXPECT_EQ(query["state"], "s t");
    EXPECT_EQ(query.count("empty"), 1u);
    // In turn: a name given twice, an escape cut short, digits that are not hexadecimal, and a
    // lone percent sign.
    const char* refused[] = {"state=a&state=b", "code=%4", "code=%zz", "a=%"};
    for (const char* text : refused)
        EXPECT_FALSE(ParseQuery(text, &query)) << text;
}

TEST(UrlCodec, CredentialTextIsShortPrintableAscii)
{
    EXPECT_TRUE(IsCredentialText("at-1_x.y"));
    // The limit is inclusive: 200 characters pass and 201 do not.
    EXPECT_TRUE(IsCredentialText(std::string(200, 'a')));
    EXPECT_FALSE(IsCredentialText(std::string(201, 'a')));
    EXPECT_FALSE(IsCredentialText(""));
    EXPECT_FALSE(IsCredentialText("a b"));
    EXPECT_FALSE(IsCredentialText("a\nb"));
    EXPECT_FALSE(IsCredentialText("\xc3\xa9"));
}

TEST(UrlCodec, HmacMatchesAKnownValue)
{
    // RFC 4231, test case 2.
    EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

} // namespace
} // namespace nubivex
