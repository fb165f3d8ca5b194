#include "platform/akrip.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace kestra {
namespace {

using platform::CdioPtr;
using platform::DriveInfo;

// 75 sectors a second; MSF addresses count the 2-second pregap that sector numbers leave out.
constexpr std::int64_t kSectorsPerSecond = 75;
constexpr std::int64_t kPregapSectors = 150;

struct OpenedDrive {
    DriveInfo drive;
    CdioPtr cdio;
    bool sectors = false;
};

class HandleTable {
public:
    std::uint32_t Add(OpenedDrive open) {
        std::lock_guard lock(mutex_);
        // Handles are never reused, so a stale handle cannot reach a drive opened later.
        do {
            ++next_;
        } while (next_ == 0 || drives_.count(next_) != 0);
        drives_.emplace(next_, std::move(open));
        return next_;
    }

    bool Remove(std::uint32_t handle) {
        std::lock_guard lock(mutex_);
        return drives_.erase(handle) != 0;
    }

    std::optional<DriveInfo> Drive(std::uint32_t handle) {
        std::lock_guard lock(mutex_);
        auto it = drives_.find(handle);
        return it == drives_.end() ? std::nullopt : std::optional(it->second.drive);
    }

    bool SetSectors(std::uint32_t handle, bool sectors) {
        std::lock_guard lock(mutex_);
        auto it = drives_.find(handle);
        if (it == drives_.end()) {
            return false;
        }
        it->second.sectors = sectors;
        return true;
    }

    std::optional<bool> Sectors(std::uint32_t handle) {
        std::lock_guard lock(mutex_);
        auto it = drives_.find(handle);
        return it == drives_.end() ? std::nullopt : std::optional(it->second.sectors);
    }

    // Swaps in a freshly opened libcdio handle; false when the drive was closed meanwhile.
    bool Replace(std::uint32_t handle, CdioPtr& cdio) {
        std::lock_guard lock(mutex_);
        auto it = drives_.find(handle);
        if (it == drives_.end()) {
            return false;
        }
        std::swap(it->second.cdio, cdio);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<std::uint32_t, OpenedDrive> drives_;
    std::uint32_t next_ = 0;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

void CopyIdentification(const std::string& text, char (&out)[65]) {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, text.data(), std::min(text.size(), sizeof out - 1));
}

void PutBigEndian(std::uint32_t value, std::uint8_t (&out)[4]) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

void PutAddress(lsn_t lsn, bool sectors, std::uint8_t (&out)[4]) {
    if (sectors) {
        PutBigEndian(static_cast<std::uint32_t>(lsn), out);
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

std::uint8_t ControlFlags(CdIo_t* cdio, track_t track) {
    std::uint8_t control = 0;
    if (cdio_get_track_format(cdio, track) != TRACK_FORMAT_AUDIO) {
        control |= 0x04;
    }
    if (cdio_get_track_copy_permit(cdio, track) == CDIO_TRACK_FLAG_TRUE) {
        control |= 0x02;
    }
    if (cdio_get_track_preemphasis(cdio, track) == CDIO_TRACK_FLAG_TRUE) {
        control |= 0x01;
    }
    if (cdio_get_track_channels(cdio, track) == 4) {
        control |= 0x08;
    }
    return control;
}

// ADR 1: the sub-channel Q carries the position.
constexpr std::uint8_t kAdrPosition = 0x10;

}  // namespace

namespace platform::akrip {

std::optional<DriveInfo> HandleDrive(std::uint32_t handle) {
    return Handles().Drive(handle);
}

bool HandleGivesSectors(std::uint32_t handle) {
    return Handles().Sectors(handle).value_or(false);
}

bool BuildToc(CdIo_t* cdio, bool sectors, TocRecord& toc) {
    if (!cdio) {
        return false;
    }
    track_t first = cdio_get_first_track_num(cdio);
    track_t last = cdio_get_last_track_num(cdio);
    if (first == CDIO_INVALID_TRACK || last == CDIO_INVALID_TRACK || first == 0 || last < first ||
        last > 99) {
        return false;
    }
    TocRecord built{};
    int count = last - first + 1;
    for (int k = 0; k <= count; ++k) {
        bool leadOut = k == count;
        track_t track = static_cast<track_t>(leadOut ? int{CDIO_CDROM_LEADOUT_TRACK} : first + k);
        lsn_t lsn = cdio_get_track_lsn(cdio, track);
        if (lsn == CDIO_INVALID_LSN) {
            return false;
        }
        TocEntry& entry = built.entries[k];
        entry.trackNumber = leadOut ? kLeadOutTrack : track;
        entry.adrControl = kAdrPosition | ControlFlags(cdio, leadOut ? last : track);
        PutAddress(lsn, sectors, entry.address);
    }
    built.firstTrack = first;
    built.lastTrack = last;
    built.length = static_cast<std::uint16_t>(2 + 8 * (count + 1));
    toc = built;
    return true;
}

std::int64_t AddressToSector(const TocEntry& entry, bool sectors) {
    const std::uint8_t* a = entry.address;
    if (sectors) {
        return static_cast<std::int32_t>(std::uint32_t{a[0]} << 24 | std::uint32_t{a[1]} << 16 |
                                         std::uint32_t{a[2]} << 8 | a[3]);
    }
    return (std::int64_t{a[1]} * 60 + a[2]) * kSectorsPerSecond + a[3] - kPregapSectors;
}

}  // namespace platform::akrip

std::int32_t GetCDList(DriveListRecord* list) {
    if (!list) {
        return 0;
    }
    auto drives = platform::ListDrives();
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
    auto drives = platform::ListDrives();
    if (request->target >= drives.size()) {
        return 0;
    }
    const DriveInfo& drive = drives[request->target];
    CdioPtr cdio = platform::OpenDrive(drive);
    if (!cdio) {
        return 0;
    }
    return Handles().Add({drive, std::move(cdio), false});
}

std::int32_t ModifyCDParms(std::uint32_t handle, std::int32_t param, std::uint32_t value) {
    if (param != kCdParmTocAddressing) {
        return 0;
    }
    return Handles().SetSectors(handle, value == 0) ? 1 : 0;
}

std::int32_t ReadTOC(std::uint32_t handle, TocRecord* toc) {
    auto drive = Handles().Drive(handle);
    if (!toc || !drive) {
        return 0;
    }
    // libcdio keeps the table it read first; opening afresh sees a changed disc, and an image file
    // that has gone reads as a drive with no disc.
    CdioPtr cdio = platform::OpenDrive(*drive);
    bool sectors = platform::akrip::HandleGivesSectors(handle);
    if (!cdio || !platform::akrip::BuildToc(cdio.get(), sectors, *toc)) {
        return 0;
    }
    Handles().Replace(handle, cdio);
    return 1;
}

std::int32_t CloseCDHandle(std::uint32_t handle) {
    return Handles().Remove(handle) ? 1 : 0;
}

}  // namespace kestra
