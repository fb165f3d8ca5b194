#pragma once

// The AccurateRip database over HTTP: one GET of a disc's entry, bounded in time and size, parsed
// as untrusted bytes.

#include <string>
#include <vector>

#include "platform/accuraterip.h"
#include "platform/cddb_http.h"

namespace kestra::platform::accuraterip {

// The database's address; $KESTRA_ACCURATERIP_SERVER replaces it (tests, a mirror). Ends in '/'.
std::string ServerAddress();

enum class LookupStatus : std::uint8_t {
    Found,          // the entry holds at least one whole pressing of the disc
    NotInDatabase,  // HTTP 404: no one has submitted the disc
    Failed,         // no network, a dead or slow server, or a reply that holds no pressing
};

struct EntryLookup {
    LookupStatus status = LookupStatus::Failed;
    std::vector<Pressing> pressings;
    std::string error;  // why it failed
};

// A server that does not answer fails the call within a few seconds.
inline constexpr cddb::TimeLimits kLookupLimits{3, 3, 6};

EntryLookup FetchEntry(const DiscIds& ids, const cddb::TimeLimits& limits = kLookupLimits);

}  // namespace kestra::platform::accuraterip
