// The CDDB calls of the CD-access library: protocol level 6 over HTTP. The options live under one
// lock and each call works on its own copy of them, so calls may run on any thread.

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/akrip.h"
#include "platform/akrip_internal.h"
#include "platform/cddb_disc_id.h"
#include "platform/cddb_http.h"
#include "platform/cddb_internal.h"
#include "platform/cddb_reply.h"

namespace kestra::platform::akrip {
namespace {

struct Options {
    std::string host;
    std::string client;
    std::string email;
    std::string cgi;
    cddb::TimeLimits limits;
};

std::mutex optionsMutex;
Options options;

Options CurrentOptions() {
    std::lock_guard lock(optionsMutex);
    return options;
}

thread_local std::string lastError;

bool Fail(std::string why) {
    lastError = std::move(why);
    return false;
}

// Host names, IPv4 and bracketed IPv6 addresses, with a port: nothing that could reach into the
// path or query of the address.
bool IsServerName(const std::string& server) {
    if (server.empty()) {
        return false;
    }
    for (char c : server) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr(".-:[]", c) != nullptr;
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// A CGI path of plain characters: no query, fragment, blank or escape of its own.
bool IsCgiPath(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    for (char c : path) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("/._-~", c) != nullptr;
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// Where the calls go: the scheme, host[:port] and CGI path.
struct ServerAddress {
    std::string scheme = "http";
    std::string server;
    std::string cgi;
};

// KESTRA_CDDB_SERVER is host[:port] (the CGI path of the options), or a whole address
// "http://host:port/path/cddb.cgi" whose path replaces the option's.
ServerAddress AddressOf(const Options& o) {
    ServerAddress address;
    address.cgi = o.cgi.empty() ? kDefaultCddbCgi : o.cgi;
    if (address.cgi.front() != '/') {
        address.cgi.insert(0, "/");
    }
    const char* env = std::getenv("KESTRA_CDDB_SERVER");
    std::string server = env && *env ? env : (o.host.empty() ? kDefaultCddbServer : o.host);
    for (const char* scheme : {"http", "https"}) {
        const std::string prefix = std::string(scheme) + "://";
        if (server.rfind(prefix, 0) != 0) {
            continue;
        }
        std::string rest = server.substr(prefix.size());
        std::size_t slash = rest.find('/');
        address.scheme = scheme;
        if (slash != std::string::npos) {
            address.cgi = rest.substr(slash);
            rest.resize(slash);
        }
        server = rest;
        break;
    }
    address.server = server;
    return address;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

std::string JoinEscaped(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) {
        joined += (joined.empty() ? "" : "+") + cddb::EscapeWord(word);
    }
    return joined;
}

// The hello words: user and host from the e-mail address, client name and version.
std::vector<std::string> Hello(const Options& o) {
    std::string user = o.email, host = "localhost";
    if (std::size_t at = o.email.rfind('@'); at != std::string::npos) {
        user = o.email.substr(0, at);
        host = o.email.substr(at + 1);
    }
    std::vector<std::string> client = Words(o.client);
    std::vector<std::string> words = Words(user);
    std::vector<std::string> hostWords = Words(host);
    return {words.empty() ? "user" : words.front(), hostWords.empty() ? "localhost" : hostWords.front(),
            client.empty() ? "kestra" : client[0], client.size() < 2 ? "3.04" : client[1]};
}

std::string UrlFor(const Options& o, const std::string& command) {
    const ServerAddress address = AddressOf(o);
    return address.scheme + "://" + address.server + address.cgi + "?cmd=" + JoinEscaped(Words(command)) +
           "&hello=" + JoinEscaped(Hello(o)) + "&proto=6";
}

// Asks the server; nullopt (with the reason in lastError) when no CDDB reply came back.
std::optional<cddb::Reply> Ask(const std::string& command) {
    Options o = CurrentOptions();
    lastError.clear();
    const ServerAddress address = AddressOf(o);
    if (!IsServerName(address.server)) {
        Fail("not a server name: " + address.server);
        return std::nullopt;
    }
    if (!IsCgiPath(address.cgi)) {
        Fail("not a CGI path: " + address.cgi);
        return std::nullopt;
    }
    cddb::HttpReply http = cddb::HttpGet(UrlFor(o, command), o.limits);
    if (!http.ok) {
        Fail(address.server + ": " + http.error);
        return std::nullopt;
    }
    auto reply = cddb::ParseReply(http.body);
    if (!reply) {
        Fail(address.server + ": not a CDDB reply");
    }
    return reply;
}

// The server's own status line, as it sent it, for a reply the call cannot use.
bool FailWithStatus(const cddb::Reply& reply) {
    return Fail(std::to_string(reply.status) + (reply.text.empty() ? "" : " " + reply.text));
}

// Copies `text` into a zero-terminated field, cut so that no UTF-8 sequence is split.
template <std::size_t N>
void CopyField(const std::string& text, char (&out)[N]) {
    std::size_t length = std::min(text.size(), N - 1);
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memset(out, 0, N);
    std::memcpy(out, text.data(), length);
}

std::string FieldText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

bool IsWord(const std::string& text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

std::optional<DiscToc> TocOfHandle(std::uint32_t handle) {
    auto drive = HandleDrive(handle);
    if (!drive) {
        Fail("the drive handle is not open");
        return std::nullopt;
    }
    CdioPtr cdio = OpenDrive(*drive);
    auto toc = cdio ? ReadDriveToc(cdio) : std::nullopt;
    if (!toc) {
        Fail("no disc in " + drive->source);
    }
    return toc;
}

}  // namespace

void SetCddbTimeLimits(const cddb::TimeLimits& limits) {
    std::lock_guard lock(optionsMutex);
    options.limits = limits;
}

std::string LastCddbError() {
    return lastError;
}

std::string CddbUrl(const std::string& command) {
    return UrlFor(CurrentOptions(), command);
}

std::int32_t CDDBSetOption(std::int32_t what, const char* value, std::int32_t) {
    std::string text = value ? value : "";
    std::lock_guard lock(optionsMutex);
    switch (what) {
        case kCddbOptionHost:
            options.host = text;
            return 1;
        case kCddbOptionClient:
            options.client = text;
            return 1;
        case kCddbOptionEmail:
            options.email = text;
            return 1;
        case kCddbOptionCgi:
            options.cgi = text;
            return 1;
        default:
            return 0;
    }
}

std::int32_t CDDBGetServerList(ServerListRecord* list) {
    if (!list) {
        return Fail("no server list record");
    }
    std::int32_t room = list->entries ? std::max(0, list->count) : 0;
    list->count = 0;
    auto reply = Ask("sites");
    if (!reply) {
        return 0;
    }
    // A server that keeps no site list (a stock server says "401 No site information available")
    // still answers queries itself: that is an empty list, not a failure.
    if (reply->status != 210) {
        return 1;
    }
    std::int32_t filled = std::min<std::int32_t>(room, static_cast<std::int32_t>(reply->lines.size()));
    for (std::int32_t i = 0; i < filled; ++i) {
        std::uint8_t* entry = list->entries[i].unread;
        std::size_t length = std::min(reply->lines[i].size(), sizeof list->entries[i].unread - 1);
        std::memset(entry, 0, sizeof list->entries[i].unread);
        std::memcpy(entry, reply->lines[i].data(), length);
    }
    list->count = filled;
    return 1;
}

std::int32_t CDDBQuery(std::uint32_t handle, QueryRecord* query) {
    if (!query) {
        return Fail("no query record");
    }
    std::int32_t room = query->entries ? std::max(0, query->count) : 0;
    query->count = 0;
    auto toc = TocOfHandle(handle);
    if (!toc) {
        return 0;
    }
    auto reply = Ask("cddb query " + cddb::QueryArguments(cddb::FramesOf(*toc)));
    if (!reply) {
        return 0;
    }
    auto matches = cddb::QueryMatches(*reply);
    if (!matches) {
        return FailWithStatus(*reply);
    }
    std::int32_t filled = std::min<std::int32_t>(room, static_cast<std::int32_t>(matches->size()));
    for (std::int32_t i = 0; i < filled; ++i) {
        const cddb::Match& match = (*matches)[i];
        QueryEntry& entry = query->entries[i];
        std::memset(&entry, 0, sizeof entry);
        CopyField(match.category, entry.category);
        CopyField(match.discId, entry.discId);
        CopyField(match.artist, entry.artist);
        CopyField(match.title, entry.title);
    }
    query->count = filled;
    return 1;
}

std::int32_t CDDBGetDiskInfo(const QueryEntry* entry, char* text, std::int32_t size) {
    if (!text || size <= 0) {
        return Fail("no text buffer");
    }
    text[0] = '\0';
    if (!entry) {
        return Fail("no query entry");
    }
    std::string category = FieldText(entry->category, sizeof entry->category);
    std::string discId = FieldText(entry->discId, sizeof entry->discId);
    if (!IsWord(category, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ||
        !IsWord(discId, "0123456789abcdefABCDEF")) {
        return Fail("the query entry names no category and disc ID");
    }
    auto reply = Ask("cddb read " + category + " " + discId);
    if (!reply) {
        return 0;
    }
    if (reply->status != 210) {
        return FailWithStatus(*reply);
    }
    const std::string joined = cddb::EntryText(reply->lines);
    std::size_t length = std::min(joined.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(text, joined.data(), length);
    text[length] = '\0';
    return 1;
}

}  // namespace kestra::platform::akrip
