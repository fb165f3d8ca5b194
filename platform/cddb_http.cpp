/*
 * Runs the HTTP side of the CDDB calls over libcurl. Each call makes its own easy handle, so calls
 * share only the one-time global init. HttpGet fetches one URL under the given time limits and a
 * size cap, follows at most three redirects over http or https, and returns a body only for HTTP
 * 200. EscapeWord percent-encodes one word for the query string.
 */
#include "platform/cddb_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kestra::platform::cddb {
namespace {

// curl_global_init is not thread-safe in every libcurl build; it runs once for the process.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

struct Sink {
    std::string body;
    bool overflow = false;
};

// libcurl's write callback. Returning fewer bytes than it was given makes curl_easy_perform stop
// with an error, and HttpGet then reports an oversized reply because overflow is set.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t bytes = size * count;
    if (sink->body.size() + bytes > kMaxReplyBytes) {
        sink->overflow = true;
        return 0;  // aborts the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

CurlPtr NewCurl() {
    GlobalInit();
    return CurlPtr(curl_easy_init());
}

}  // namespace

std::string EscapeWord(const std::string& word) {
    CurlPtr curl = NewCurl();
    // Without a handle the word becomes an empty string, not an error.
    if (!curl) {
        return {};
    }
    char* escaped = curl_easy_escape(curl.get(), word.data(), static_cast<int>(word.size()));
    std::string text = escaped ? escaped : "";
    // curl_free accepts null, so a failed escape needs no check here.
    curl_free(escaped);
    return text;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

HttpReply HttpGet(const std::string& url, const TimeLimits& limits, const RequestHeaders& headers) {
    HttpReply reply;
    CurlPtr curl = NewCurl();
    if (!curl) {
        reply.error = "cannot start libcurl";
        return reply;
    }
    Sink sink;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    // Signals for name look-up time-outs do not mix with worker threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    // A transfer that stays below 1 byte per second for stallSeconds is aborted, so a server that
    // stops sending fails before the total limit.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalSeconds);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (!headers.userAgent.empty()) {
        curl_easy_setopt(c, CURLOPT_USERAGENT, headers.userAgent.c_str());
    }
    SlistPtr extra;
    if (!headers.accept.empty()) {
        // The header list must outlive curl_easy_perform because libcurl keeps the pointer; extra
        // is freed only when HttpGet returns.
        extra.reset(curl_slist_append(nullptr, ("Accept: " + headers.accept).c_str()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, extra.get());
    }
    CURLcode code = curl_easy_perform(c);
    // libcurl refuses a reply whose announced length is over the cap before any of it arrives.
    if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
        reply.error = "the reply is larger than 1 MiB";
        return reply;
    }
    if (code != CURLE_OK) {
        reply.error = curl_easy_strerror(code);
        return reply;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;
    // Only 200 counts. Any other final status, after redirects, keeps its number in status but
    // gives no body.
    if (status != 200) {
        reply.error = "HTTP status " + std::to_string(status);
        return reply;
    }
    reply.ok = true;
    reply.body = std::move(sink.body);
    return reply;
}

}  // namespace kestra::platform::cddb
