#include "platform/musicbrainz.h"

#include <discid/discid.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace kestra::platform::musicbrainz {
namespace {

// Table addresses count the 2-second pregap that sector numbers leave out.
constexpr std::int32_t kPregapSectors = 150;

struct DiscIdDeleter {
    void operator()(::DiscId* disc) const { discid_free(disc); }
};
using DiscIdPtr = std::unique_ptr<::DiscId, DiscIdDeleter>;

// A lookup thread may outlive the window that started it, up to the time limits; what it uses
// here is never destroyed, so a program that ends meanwhile does not pull it from under it.
struct Shared {
    std::mutex mutex;
    cddb::TimeLimits limits;
};

Shared& State() {
    static Shared* state = new Shared;
    return *state;
}

bool IsPlain(const std::string& text, const char* allowed) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::strchr(allowed, c) != nullptr;
        if (!ok) {
            return false;
        }
    }
    return true;
}

RequestPacer& Pacer() {
    static RequestPacer* pacer = new RequestPacer(
        std::chrono::seconds(1), [] { return RequestPacer::Clock::now(); },
        [](RequestPacer::Clock::duration wait) { std::this_thread::sleep_for(wait); });
    return *pacer;
}

}  // namespace

std::optional<std::string> DiscIdOf(const DiscToc& toc, std::string* error) {
    const DiscToc audio = AudioSession(toc);
    if (audio.tracks.empty()) {
        if (error) {
            *error = "the disc has no tracks";
        }
        return std::nullopt;
    }
    // offsets[0] is the lead-out, offsets[n] the start of track n.
    int offsets[100] = {};
    offsets[0] = audio.leadOut + kPregapSectors;
    for (const DiscTrack& track : audio.tracks) {
        offsets[track.number] = track.lsn + kPregapSectors;
    }
    DiscIdPtr disc(discid_new());
    if (!disc || !discid_put(disc.get(), audio.tracks.front().number, audio.tracks.back().number, offsets)) {
        if (error) {
            *error = disc ? discid_get_error_msg(disc.get()) : "libdiscid cannot start";
        }
        return std::nullopt;
    }
    return std::string(discid_get_id(disc.get()));
}

std::string DiscIdUrl(const std::string& discId) {
    const char* env = std::getenv("KESTRA_MUSICBRAINZ_SERVER");
    const bool local = env && *env;
    const std::string server = local ? env : kDefaultServer;
    // Disc IDs are 28 characters of a URL-safe base64 ("-" ends the padding); nothing else may
    // reach the path.
    if (!IsPlain(discId, "._-") || !IsPlain(server, ".-:[]")) {
        return {};
    }
    return (local ? "http://" : "https://") + server + "/ws/2/discid/" + discId +
           "?inc=artist-credits+labels+recordings&fmt=json";
}

cddb::HttpReply FetchDiscId(const std::string& discId) {
    const std::string url = DiscIdUrl(discId);
    if (url.empty()) {
        cddb::HttpReply reply;
        reply.error = "not a disc ID or server name";
        return reply;
    }
    cddb::TimeLimits limits;
    {
        std::lock_guard lock(State().mutex);
        limits = State().limits;
    }
    Pacer().Wait();
    return cddb::HttpGet(url, limits, {kUserAgent, "application/json"});
}

void SetTimeLimits(const cddb::TimeLimits& limits) {
    std::lock_guard lock(State().mutex);
    State().limits = limits;
}

RequestPacer::RequestPacer(Clock::duration gap, std::function<Clock::time_point()> now,
                           std::function<void(Clock::duration)> sleep)
    : gap_(gap), now_(std::move(now)), sleep_(std::move(sleep)) {}

void RequestPacer::Wait() {
    std::lock_guard lock(mutex_);
    if (previous_) {
        const Clock::time_point due = *previous_ + gap_;
        const Clock::time_point now = now_();
        if (now < due) {
            sleep_(due - now);
        }
    }
    previous_ = now_();
}

}  // namespace kestra::platform::musicbrainz
