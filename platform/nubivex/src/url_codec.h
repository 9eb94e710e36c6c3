// Texts of the sign-in exchanges: random values from the kernel, the PKCE challenge,
// base64url, percent-encoding and the query of an address.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace nubivex {

// `bytes` random bytes from getrandom as base64url without padding; empty when the kernel
// gives none (the caller then refuses to sign in rather than use a weak value).
std::string RandomToken(size_t bytes);
// base64url(SHA-256(verifier)), no padding.
std::string PkceChallenge(const std::string& verifier);
std::string Base64Url(const unsigned char* data, size_t size);
// Percent-encodes everything but the unreserved characters.
std::string UrlEncode(std::string_view text);
// Decodes %XX and '+' (as a space); false for a broken escape.
bool UrlDecode(std::string_view text, std::string* out);
// The query parameters of `query` (without '?'); false for a broken escape or a repeated name.
bool ParseQuery(std::string_view query, std::map<std::string, std::string>* out);
// Form body "a=b&c=d" from pairs, encoded.
std::string FormBody(const std::map<std::string, std::string>& fields);
// 1..200 printable ASCII characters: the only form a credential or id may take here.
bool IsCredentialText(std::string_view text);
// Lower-case hex of HMAC-SHA256(key, message).
std::string HmacSha256Hex(const std::string& key, const std::string& message);

} // namespace nubivex
