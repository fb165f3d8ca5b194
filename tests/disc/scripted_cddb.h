#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "disc/akrip32.h"

namespace kestra::testing {

// A drive with a scripted table and a scripted CDDB server. Every call is logged; with `delay`
// each CDDB call takes that long, as over a slow network. Drive calls may also be forwarded to
// the real library (`drive`), so that a window reads a real image and asks this script.
class ScriptedCddb : public IAkrip {
public:
    // The table: `count` tracks numbered from `first`.
    void SetTracks(int first, int count) {
        toc = TocRecord{};
        toc.firstTrack = static_cast<std::uint8_t>(first);
        toc.lastTrack = static_cast<std::uint8_t>(first + count - 1);
        for (int k = 0; k <= count; ++k) {
            toc.entries[k].trackNumber = static_cast<std::uint8_t>(k < count ? first + k : 0xAA);
        }
    }

    std::shared_ptr<IAkrip> drive;  // forward the drive calls here when set
    bool opens = true;
    TocRecord toc{};

    std::int32_t serverListResult = 1;
    int serverListCount = 1;  // 0: a server that keeps no site list
    int matches = 1;
    std::string artist = "The Band";
    std::vector<std::string> categories;  // one per match when set (artist "<category> artist")
    std::string entry;
    std::int32_t queryResult = 1;
    std::int32_t readResult = 1;
    std::string error;              // LastCddbError after a failed call
    std::vector<std::string> read;  // the category of each entry read
    std::chrono::milliseconds delay{0};

    std::vector<std::pair<int, std::string>> options;
    std::vector<std::string> calls;
    std::atomic<bool> inCall{false};

    std::int32_t GetCDList(DriveListRecord* list) override {
        if (drive) {
            return drive->GetCDList(list);
        }
        list->count = 1;
        std::strcpy(list->drives[0].identification, "scripted");
        return 1;
    }
    std::uint32_t GetCDHandle(HandleRequest* request) override {
        calls.push_back("GetCDHandle");
        return drive ? drive->GetCDHandle(request) : (opens ? 7 : 0);
    }
    std::int32_t ModifyCDParms(std::uint32_t handle, std::int32_t param, std::uint32_t value) override {
        return drive ? drive->ModifyCDParms(handle, param, value) : 1;
    }
    std::int32_t ReadTOC(std::uint32_t handle, TocRecord* record) override {
        if (drive) {
            return drive->ReadTOC(handle, record);
        }
        *record = toc;
        return 1;
    }
    std::int32_t CloseCDHandle(std::uint32_t handle) override {
        return drive ? drive->CloseCDHandle(handle) : 1;
    }
    std::optional<platform::cdtext::DiscText> ReadCdText(std::uint32_t handle) override {
        return drive ? drive->ReadCdText(handle) : std::nullopt;
    }

    std::int32_t CDDBSetOption(std::int32_t what, const char* value, std::int32_t) override {
        options.emplace_back(what, value);
        return 1;
    }
    std::int32_t CDDBGetServerList(ServerListRecord* list) override {
        Call("CDDBGetServerList");
        if (serverListResult == 1) {
            list->count = serverListCount;
        }
        return serverListResult;
    }
    std::int32_t CDDBQuery(std::uint32_t, QueryRecord* query) override {
        Call("CDDBQuery");
        query->count = 0;
        if (queryResult != 1) {
            return queryResult;
        }
        if (!categories.empty()) {
            for (const std::string& category : categories) {
                QueryEntry& e = query->entries[query->count++];
                std::strncpy(e.category, category.c_str(), sizeof e.category - 1);
                std::strncpy(e.artist, (category + " artist").c_str(), sizeof e.artist - 1);
            }
            return 1;
        }
        query->count = matches > 0 ? 1 : 0;
        if (matches > 0) {
            std::strncpy(query->entries[0].artist, artist.c_str(), sizeof query->entries[0].artist - 1);
        }
        return 1;
    }
    std::int32_t CDDBGetDiskInfo(const QueryEntry* chosen, char* text, std::int32_t size) override {
        Call("CDDBGetDiskInfo");
        read.push_back(chosen->category);
        if (readResult != 1) {
            text[0] = '\0';
            return readResult;
        }
        std::strncpy(text, entry.c_str(), size - 1);
        return 1;
    }
    QString LastCddbError() override { return QString::fromStdString(error); }

private:
    void Call(const char* name) {
        inCall = true;
        calls.push_back(name);
        std::this_thread::sleep_for(delay);
        inCall = false;
    }
};

}  // namespace kestra::testing
