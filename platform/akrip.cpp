#include "platform/akrip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/akrip_internal.h"
#include "platform/big_endian.h"
#include "platform/handle_table.h"

namespace kestra::platform::akrip {
namespace {

// 75 sectors a second; MSF addresses count the 2-second pregap that sector numbers leave out.
constexpr std::int64_t kSectorsPerSecond = 75;
constexpr std::int64_t kPregapSectors = 150;

// ADR 1: the sub-channel Q carries the position.
constexpr std::uint8_t kAdrPosition = 0x10;

struct OpenedDrive {
    DriveInfo drive;
    CdioPtr cdio;
    bool sectors = false;
};

thread_local std::string lastNote;

std::string CutNote(const DriveInfo& drive, const CdioPtr& cdio) {
    const image::PreparedImage* prepared = ImageOf(cdio);
    if (!prepared || !prepared->Cut()) {
        return {};
    }
    std::int64_t end = prepared->DataSectors();
    char at[32];
    std::snprintf(at, sizeof at, "%02lld:%02lld,%02lld",
                  static_cast<long long>(end / (60 * kSectorsPerSecond)),
                  static_cast<long long>(end / kSectorsPerSecond % 60),
                  static_cast<long long>(end % kSectorsPerSecond));
    return std::filesystem::path(drive.source).filename().string() + ": " +
           std::filesystem::path(prepared->DataPath()).filename().string() + " is cut short at " + at +
           "; what lies past it is unreadable";
}

HandleTable<OpenedDrive>& Handles() {
    static HandleTable<OpenedDrive> table;
    return table;
}

void CopyIdentification(const std::string& text, char (&out)[65]) {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, text.data(), std::min(text.size(), sizeof out - 1));
}

void PutAddress(std::int32_t lsn, bool sectors, std::uint8_t (&out)[4]) {
    if (sectors) {
        PutBigEndian32(static_cast<std::uint32_t>(lsn), out);
        return;
    }
    std::int64_t lba = std::max<std::int64_t>(0, std::int64_t{lsn} + kPregapSectors);
    // One byte of minutes reaches 255; longer images saturate rather than wrap.
    std::int64_t minutes = std::min<std::int64_t>(255, lba / (60 * kSectorsPerSecond));
    out[0] = 0;
    out[1] = static_cast<std::uint8_t>(minutes);
    out[2] = static_cast<std::uint8_t>((lba / kSectorsPerSecond) % 60);
    out[3] = static_cast<std::uint8_t>(lba % kSectorsPerSecond);
}

void PutEntry(std::uint8_t number, std::uint8_t control, std::int32_t lsn, bool sectors, TocEntry& entry) {
    entry.trackNumber = number;
    entry.adrControl = kAdrPosition | control;
    PutAddress(lsn, sectors, entry.address);
}

}  // namespace

std::optional<DriveInfo> HandleDrive(std::uint32_t handle) {
    std::optional<DriveInfo> drive;
    Handles().With(handle, [&](const OpenedDrive& open) { drive = open.drive; });
    return drive;
}

bool HandleGivesSectors(std::uint32_t handle) {
    bool sectors = false;
    Handles().With(handle, [&](const OpenedDrive& open) { sectors = open.sectors; });
    return sectors;
}

std::string LastNote() {
    return lastNote;
}

bool BuildToc(const CdioPtr& cdio, bool sectors, TocRecord& toc) {
    std::optional<DiscToc> read = ReadDriveToc(cdio);
    if (!read) {
        return false;
    }
    // The record gives each track its start only, so a row's length runs to the next entry: an
    // enhanced CD's data track, after the gap between the sessions, would lengthen the last audio
    // track by that gap. The record shows the audio session, as a CD player does.
    const std::optional<DiscToc> disc = AudioSession(*read);
    TocRecord built{};
    std::size_t count = disc->tracks.size();
    for (std::size_t k = 0; k < count; ++k) {
        const DiscTrack& track = disc->tracks[k];
        PutEntry(track.number, track.control, track.lsn, sectors, built.entries[k]);
    }
    // The lead-out carries the flags of the track it closes.
    PutEntry(kLeadOutTrack, disc->tracks.back().control, disc->leadOut, sectors, built.entries[count]);
    built.firstTrack = disc->tracks.front().number;
    built.lastTrack = disc->tracks.back().number;
    built.length = static_cast<std::uint16_t>(2 + 8 * (count + 1));
    toc = built;
    return true;
}

std::int64_t AddressToSector(const TocEntry& entry, bool sectors) {
    if (sectors) {
        return static_cast<std::int32_t>(GetBigEndian32(entry.address));
    }
    const std::uint8_t* a = entry.address;
    return (std::int64_t{a[1]} * 60 + a[2]) * kSectorsPerSecond + a[3] - kPregapSectors;
}

std::int32_t GetCDList(DriveListRecord* list) {
    if (!list) {
        return 0;
    }
    auto drives = ListDrives();
    std::size_t room = std::min<std::size_t>(list->capacity, std::size(list->drives));
    std::size_t count = std::min(drives.size(), room);
    for (std::size_t i = 0; i < room; ++i) {
        DriveEntry& entry = list->drives[i];
        std::memset(&entry, 0, sizeof entry);
        if (i < count) {
            // One host adapter and LUN 0; the target is the index in the shared drive list.
            entry.target = static_cast<std::uint8_t>(i);
            CopyIdentification(drives[i].identification, entry.identification);
        }
    }
    list->count = static_cast<std::uint8_t>(count);
    return static_cast<std::int32_t>(count);
}

std::uint32_t GetCDHandle(HandleRequest* request) {
    if (!request || request->hostAdapter != 0 || request->lun != 0) {
        return 0;
    }
    auto drives = ListDrives();
    if (request->target >= drives.size()) {
        return 0;
    }
    const DriveInfo& drive = drives[request->target];
    lastNote.clear();
    CdioPtr cdio = OpenDrive(drive, &lastNote);
    if (!cdio) {
        return 0;
    }
    return Handles().Add({drive, std::move(cdio), false});
}

std::int32_t ModifyCDParms(std::uint32_t handle, std::int32_t param, std::uint32_t value) {
    if (param != kCdParmTocAddressing) {
        return 0;
    }
    return Handles().With(handle, [&](OpenedDrive& open) { open.sectors = value == 0; }) ? 1 : 0;
}

std::int32_t ReadTOC(std::uint32_t handle, TocRecord* toc) {
    auto drive = HandleDrive(handle);
    if (!toc || !drive) {
        return 0;
    }
    // libcdio keeps the table it read first; opening afresh sees a changed disc, and an image file
    // that has gone reads as a drive with no disc.
    lastNote.clear();
    CdioPtr cdio = OpenDrive(*drive, &lastNote);
    if (!cdio || !BuildToc(cdio, HandleGivesSectors(handle), *toc)) {
        return 0;
    }
    lastNote = CutNote(*drive, cdio);
    // The fresh libcdio handle replaces the old one, unless the drive was closed meanwhile.
    Handles().With(handle, [&](OpenedDrive& open) { std::swap(open.cdio, cdio); });
    return 1;
}

std::int32_t CloseCDHandle(std::uint32_t handle) {
    return Handles().Remove(handle) ? 1 : 0;
}

}  // namespace kestra::platform::akrip
