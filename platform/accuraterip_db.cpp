/*
 * Fetches one disc's AccurateRip entry. ServerAddress takes the environment's address when set, or
 * the default. FetchEntry appends EntryPath to it, makes one time-bounded GET and turns the reply
 * into a status, the pressings and an error.
 */
#include "platform/accuraterip_db.h"

#include <cstdlib>

namespace kestra::platform::accuraterip {
namespace {

constexpr const char* kDefaultServer = "http://www.accuraterip.com/accuraterip/";
constexpr long kHttpNotFound = 404;

}  // namespace

std::string ServerAddress() {
    const char* set = std::getenv("KESTRA_ACCURATERIP_SERVER");
    // An empty variable counts as unset, so address is never empty and back() below is defined.
    std::string address = set && *set ? set : kDefaultServer;
    if (address.back() != '/') {
        address += '/';
    }
    return address;
}

EntryLookup FetchEntry(const DiscIds& ids, const cddb::TimeLimits& limits) {
    EntryLookup lookup;
    if (ids.trackCount == 0) {
        lookup.error = "the disc has no audio track";
        return lookup;
    }
    const cddb::HttpReply reply = cddb::HttpGet(ServerAddress() + EntryPath(ids), limits);
    if (!reply.ok) {
        // Only 404 means no entry; any other failure is Failed.
        lookup.status = reply.status == kHttpNotFound ? LookupStatus::NotInDatabase : LookupStatus::Failed;
        lookup.error = reply.error;
        return lookup;
    }
    lookup.pressings = ParseEntry(reply.body, ids);
    // A reply with no whole pressing of the disc keeps the default status Failed.
    if (lookup.pressings.empty()) {
        lookup.error = "the reply holds no entry for the disc";
        return lookup;
    }
    lookup.status = LookupStatus::Found;
    return lookup;
}

}  // namespace kestra::platform::accuraterip
