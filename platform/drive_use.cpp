#include "platform/drive_use.h"

#include <map>
#include <mutex>
#include <vector>

namespace kestra::platform::drive_use {
namespace {

struct Player {
    std::string source;
    std::function<void()> stop;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, int> rips;  // claims held per source
    std::map<PlayerId, Player> players;
    PlayerId next = 1;
};

// Never destroyed: a play's thread may unregister while the process ends.
Registry& State() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

std::optional<PlayerId> RegisterPlayer(const std::string& source, std::function<void()> stop) {
    Registry& r = State();
    std::lock_guard lock(r.mutex);
    if (r.rips.count(source) > 0) {
        return std::nullopt;
    }
    PlayerId id = r.next++;
    r.players.emplace(id, Player{source, std::move(stop)});
    return id;
}

void UnregisterPlayer(PlayerId id) {
    Registry& r = State();
    std::lock_guard lock(r.mutex);
    r.players.erase(id);
}

bool IsBusy(const std::string& source) {
    Registry& r = State();
    std::lock_guard lock(r.mutex);
    return r.rips.count(source) > 0;
}

RipClaim::RipClaim(std::string source) : source_(std::move(source)) {
    Registry& r = State();
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard lock(r.mutex);
        ++r.rips[source_];
        for (auto it = r.players.begin(); it != r.players.end();) {
            if (it->second.source == source_) {
                stops.push_back(std::move(it->second.stop));
                it = r.players.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: a player's stop may itself take the player's own lock, which a play holds
    // while it registers here.
    for (auto& stop : stops) {
        stop();
    }
}

RipClaim::~RipClaim() {
    Registry& r = State();
    std::lock_guard lock(r.mutex);
    auto found = r.rips.find(source_);
    if (found != r.rips.end() && --found->second == 0) {
        r.rips.erase(found);
    }
}

}  // namespace kestra::platform::drive_use
