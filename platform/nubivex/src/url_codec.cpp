// Random values, PKCE, base64url and URL encoding for the sign-in exchanges.
#include "url_codec.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace nubivex {

// Turns bytes and texts into forms that a web address, a form body or a signature can carry, and
// takes queries apart again. RandomToken and PkceChallenge both end in Base64Url, FormBody builds
// on UrlEncode, and ParseQuery on UrlDecode and through it HexValue. No state is kept between
// calls, so they may come in any order. Failure shows only in the result, as an empty string or
// false, so callers must check it before using the output.
std::string Base64Url(const unsigned char* data, size_t size)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over gives two characters and two bytes give three, the missing low bits being
    // zero. A single 0xFF becomes v = 0xFF0000, whose top two groups are 63 and 48, so the text is
    // "_w".
    if (size - i == 1) {
        unsigned v = data[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (size - i == 2) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string RandomToken(size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    size_t done = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from `done` until the buffer is full; any other error gives up the whole token.
    while (done < bytes) {
        ssize_t n = getrandom(buffer.data() + done, bytes - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        done += static_cast<size_t>(n);
    }
    return Base64Url(buffer.data(), bytes);
}

std::string PkceChallenge(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    // The SHA-256 digest is 32 bytes, so the challenge has 43 characters whatever the verifier's
    // length.
    return Base64Url(digest, sizeof digest);
}

std::string UrlEncode(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so UTF-8 bytes C3 A9 become "%C3%A9". The type must stay unsigned: a
    // negative char would make c >> 4 a negative index into kHex.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

bool UrlDecode(std::string_view text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            *out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%4" is refused, while "%41" passes and gives
            // 4 * 16 + 1 = 65, 'A'. On false, *out keeps what was decoded before the broken
            // escape.
            if (i + 2 >= text.size())
                return false;
            int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            *out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            *out += c;
        }
    }
    return true;
}

bool ParseQuery(std::string_view query, std::map<std::string, std::string>* out)
{
    out->clear();
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        // The last pair has no '&' after it; npos + 1 would wrap to 0 and take up the same pair
        // again, so the rest is set empty instead.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty())
            continue;
        // The split comes before decoding, so an escaped '&' or '=' stays part of its text:
        // "a=b%26c" gives a the value "b&c". A pair without '=' is a name with an empty value.
        size_t eq = pair.find('=');
        std::string name, value;
        if (!UrlDecode(pair.substr(0, eq), &name))
            return false;
        if (eq != std::string_view::npos && !UrlDecode(pair.substr(eq + 1), &value))
            return false;
        // emplace leaves an existing entry alone and reports it. Names are compared decoded, so
        // "a=1&%61=2" counts as a repeat.
        if (!out->emplace(std::move(name), std::move(value)).second)
            return false;
    }
    return true;
}

std::string FormBody(const std::map<std::string, std::string>& fields)
{
    std::string body;
    // The map yields its names in sorted order, so equal fields give the same body.
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += UrlEncode(name) + '=' + UrlEncode(value);
    }
    return body;
}

bool IsCredentialText(std::string_view text)
{
    if (text.empty() || text.size() > 200)
        return false;
    // The range leaves out the space, control characters and, c being unsigned, every byte from
    // 0x80 up.
    for (unsigned char c : text)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

std::string HmacSha256Hex(const std::string& key, const std::string& message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // HMAC sets length to 32 for SHA-256, which makes 64 hex digits.
    for (unsigned i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

} // namespace nubivex
