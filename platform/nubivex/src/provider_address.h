// Where each service lives: the machine settings "Provider1".."Provider4" under the web-sharing
// key. Nothing is built in: a service without a sound address is not configured.
#pragma once

#include <string>

namespace nubivex {

struct ProviderAddress {
    std::string base; // scheme and authority and path, without a trailing '/'
    std::string path; // the path part of `base` ("" or "/prefix"), signed with requests
};

// A sound address: https://host[:port][/path], or http:// with the host 127.0.0.1 or [::1];
// no user part, query or fragment. False otherwise.
bool ParseProviderAddress(const std::string& text, ProviderAddress* out);
// The setting of `service` (1..4); false when it is missing or not sound.
bool ReadProviderAddress(int service, ProviderAddress* out);

} // namespace nubivex
