#pragma once

// One drive, one reader: the ripping layer and the CD-audio device never read the same drive at
// once. A rip claims its drive's source, which stops the player registered on it and keeps new plays
// away until the claim goes; a player registers itself (with how to stop it) only while no rip
// holds the drive.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestra::platform::drive_use {

using PlayerId = std::uint64_t;

// Registers a player of `source`; nullopt (nothing registered) while a rip holds it. `stop` must
// return without waiting for a read in flight; it is called without any lock of this registry held,
// possibly after the player has already ended on its own.
std::optional<PlayerId> RegisterPlayer(const std::string& source, std::function<void()> stop);
void UnregisterPlayer(PlayerId id);

bool IsBusy(const std::string& source);

// Holds `source` for a rip from construction to destruction; the players registered on it are
// stopped (and unregistered) before the constructor returns. Claims of one source may overlap.
class RipClaim {
public:
    explicit RipClaim(std::string source);
    ~RipClaim();
    RipClaim(const RipClaim&) = delete;
    RipClaim& operator=(const RipClaim&) = delete;

private:
    std::string source_;
};

}  // namespace kestra::platform::drive_use
