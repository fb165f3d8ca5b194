#pragma once

// MusicBrainz: the disc ID of a table of contents (libdiscid) and the web service's answer for it,
// over the CDDB client's HTTP GET (same time limits, same 1 MiB cap). The service asks every
// client to name itself and to send at most one request a second; both rules live here, so that no
// caller can forget them. KESTRA_MUSICBRAINZ_SERVER (host[:port], plain HTTP) replaces the
// service, for tests and for a mirror.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cddb_http.h"
#include "platform/disc_toc.h"

namespace kestra::platform::musicbrainz {

inline constexpr const char* kDefaultServer = "musicbrainz.org";
// The program, its version and where to reach its makers, as the service's rules ask.
inline constexpr const char* kUserAgent = "kestra/3.04 ( https://kestra.example.org/ )";

// The disc ID of `toc` as MusicBrainz defines it: over the audio session, so an enhanced CD's
// data track is left out and its last audio track ends where TrackEnd says (11400 sectors before
// the data). nullopt, with the reason in `error`, for a table libdiscid refuses.
std::optional<std::string> DiscIdOf(const DiscToc& toc, std::string* error = nullptr);

// The address that asks for the releases of `discId` with their artists, labels and tracks, in
// JSON; empty when `discId` or the server named by KESTRA_MUSICBRAINZ_SERVER is not plain.
std::string DiscIdUrl(const std::string& discId);

// Asks the service about `discId`: one GET, after at least a second since the process's previous
// one began. A status other than 200 (404: no such disc; 503: the service is busy) comes back
// with ok false and the status set.
cddb::HttpReply FetchDiscId(const std::string& discId);

// Replaces the time limits of the requests that follow (tests shorten them).
void SetTimeLimits(const cddb::TimeLimits& limits);

// Spaces requests: Wait returns once `gap` has passed since the previous Wait returned, and no two
// callers pass it together. Clock and sleep are handed in so that a test needs no real time.
class RequestPacer {
public:
    using Clock = std::chrono::steady_clock;
    RequestPacer(Clock::duration gap, std::function<Clock::time_point()> now,
                 std::function<void(Clock::duration)> sleep);
    void Wait();

private:
    std::mutex mutex_;
    Clock::duration gap_;
    std::function<Clock::time_point()> now_;
    std::function<void(Clock::duration)> sleep_;
    std::optional<Clock::time_point> previous_;
};

}  // namespace kestra::platform::musicbrainz
