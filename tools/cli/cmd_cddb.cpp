#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/akrip.h"
#include "platform/cddb_internal.h"
#include "platform/drives.h"
#include "tools/cli/commands.h"

namespace kestra::cli {
namespace {

using namespace platform::akrip;

constexpr int kEntryTextSize = 32000;

class DriveHandle {
public:
    explicit DriveHandle(int index) {
        HandleRequest request{};
        request.size = sizeof request;
        request.target = static_cast<std::uint8_t>(index);
        handle_ = GetCDHandle(&request);
    }
    ~DriveHandle() {
        if (handle_ != 0) {
            CloseCDHandle(handle_);
        }
    }
    DriveHandle(const DriveHandle&) = delete;
    DriveHandle& operator=(const DriveHandle&) = delete;
    std::uint32_t Get() const { return handle_; }

private:
    std::uint32_t handle_ = 0;
};

void SetOptions() {
    CDDBSetOption(kCddbOptionHost, kDefaultCddbServer, 0);
    CDDBSetOption(kCddbOptionCgi, kDefaultCddbCgi, 0);
    CDDBSetOption(kCddbOptionEmail, "kestra@localhost", 0);
    CDDBSetOption(kCddbOptionClient, "kestra 3.04", 0);
}

int Fail(const char* step) {
    std::fprintf(stderr, "kestra-cli: %s: %s\n", step, LastCddbError().c_str());
    return 1;
}

// The value of the KEY=value lines (a long value goes on over several), trimmed of blanks and
// control characters as the window trims its names.
std::string Field(const std::string& text, const std::string& key) {
    std::string value;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.find('\r', start), text.size());
        if (text.compare(start, key.size() + 1, key + "=") == 0) {
            value += text.substr(start + key.size() + 1, end - start - key.size() - 1);
        }
        start = end + 1;
    }
    std::size_t first = 0, last = value.size();
    while (first < last && static_cast<unsigned char>(value[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(value[last - 1]) <= ' ')
        --last;
    return value.substr(first, last - first);
}

}  // namespace

int Cddb(const Args& args) {
    if (args.size() != 1) {
        std::fputs("usage: kestra-cli cddb DRIVE\n", stderr);
        return 2;
    }
    const std::optional<SelectedDrive> drive = SelectDrive(args[0]);
    if (!drive) {
        return 1;
    }
    DriveHandle handle(drive->index);
    TocRecord toc{};
    ModifyCDParms(handle.Get(), kCdParmTocAddressing, 0);
    if (handle.Get() == 0 || ReadTOC(handle.Get(), &toc) != 1) {
        std::fprintf(stderr, "kestra-cli: no disc in %s\n", drive->info.source.c_str());
        return 1;
    }
    SetOptions();
    std::vector<ServerListEntry> servers(8);
    ServerListRecord list{8, servers.data()};
    if (CDDBGetServerList(&list) != 1) {
        return Fail("the server list");
    }
    QueryEntry entry{};
    QueryRecord query{1, &entry};
    if (CDDBQuery(handle.Get(), &query) != 1) {
        return Fail("the query");
    }
    if (query.count < 1) {
        std::fputs("kestra-cli: the disc is not in the CDDB database\n", stderr);
        return 1;
    }
    std::vector<char> text(kEntryTextSize);
    if (CDDBGetDiskInfo(&entry, text.data(), kEntryTextSize) != 1) {
        return Fail("the entry");
    }
    std::printf("artist: %s\n", entry.artist);
    for (int t = toc.firstTrack; t <= toc.lastTrack; ++t) {
        std::printf("%s\n", Field(text.data(), "TTITLE" + std::to_string(t - toc.firstTrack)).c_str());
    }
    return 0;
}

}  // namespace kestra::cli
