#pragma once

// One HTTP GET for the network lookups (CDDB, MusicBrainz), over libcurl, bounded in time and in
// size: a server that does not answer, answers without end or redirects in a loop fails the call
// instead of holding its thread.

#include <cstddef>
#include <string>

namespace kestra::platform::cddb {

struct TimeLimits {
    long connectSeconds = 5;  // to open the connection
    long stallSeconds = 5;    // with less than one byte a second arriving
    long totalSeconds = 10;   // for the whole exchange
};

inline constexpr std::size_t kMaxReplyBytes = 1 << 20;

struct HttpReply {
    bool ok = false;  // a complete reply with HTTP status 200, at most kMaxReplyBytes
    std::string body;
    std::string error;  // why not, when not ok
    long status = 0;    // the HTTP status, when the server answered
};

// What a request says about itself beyond the address; empty fields are left out.
struct RequestHeaders {
    std::string userAgent;  // services such as MusicBrainz refuse anonymous clients
    std::string accept;     // the media type asked for
};

HttpReply HttpGet(const std::string& url, const TimeLimits& limits, const RequestHeaders& headers = {});

// Escapes one word for a query string (libcurl's escaping: everything but letters, digits, -._~).
std::string EscapeWord(const std::string& word);

}  // namespace kestra::platform::cddb
