// The CR_* calls: one process-wide library state (drive list, one record per drive, the last table
// of contents, at most one open ripper), as the calls have no handle of their own.

#include "platform/cdrip.h"

#include <cdio/cdio.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/cdrip_session.h"
#include "platform/disc_toc.h"
#include "platform/drive_use.h"
#include "platform/drives.h"

namespace kestra::platform::cdrip {
namespace {

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kFailed = 1;
constexpr std::int32_t kLibraryVersion = 111;

// Drive-table values the layer reports (ordinals of the program's enumerations).
constexpr std::uint8_t kReadMmc = 0;
constexpr std::uint8_t kSpeedNone = 0;
constexpr std::uint8_t kSpeedMmc = 1;
constexpr std::uint8_t kLittleEndian = 1;

// The one library state. Every CR_ call locks mutex. records[i] belongs to drives[i], and
// SyncDrives keeps both vectors the same length.
struct LibraryState {
    std::mutex mutex;
    bool ready = false;
    std::vector<DriveInfo> drives;
    std::vector<DriveParameters> records;
    // This is an index, not a drive identity. After the list shrinks it can point past the end,
    // which is why HasActiveDrive checks it.
    std::int32_t active = 0;
    std::vector<CdRipTocEntry> toc;  // the tracks, then the lead-out
    std::unique_ptr<RipSession> ripper;
    // The open ripper's hold on its drive, which keeps the CD-audio device from playing it.
    std::unique_ptr<drive_use::RipClaim> claim;
    // problems and lastProblem are copied from the session after each CR_RipChunk, so they stay
    // readable after CR_CloseRipper. CR_Init and CR_OpenRipper clear them.
    std::int32_t problems = 0;
    ProblemRange lastProblem;
    std::optional<accuraterip::TrackChecksums> sums;  // of the range ripped last, when finished
    // hook, readAhead and checksums are read only by CR_OpenRipper, and CR_Init leaves them as
    // set.
    std::shared_ptr<ReadAudioHook> hook;
    bool readAhead = true;
    bool checksums = true;

    // False before CR_Init, and when active no longer fits the current list.
    bool HasActiveDrive() const {
        return ready && active >= 0 && active < static_cast<std::int32_t>(drives.size());
    }
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

// The value-init leaves outputFormat 0 (44100 Hz stereo), speed 0 and readOffset 0. strncpy copies
// at most 64 chars, and the zeroed last byte keeps the name terminated. Images get no speed method
// because the reader never sets a speed for an image.
DriveParameters DefaultRecord(const DriveInfo& drive) {
    DriveParameters record{};
    std::strncpy(record.identification, drive.identification.c_str(), sizeof record.identification - 1);
    // All bits set means full paranoia.
    record.jitterCorrection = -1;
    record.readMethod = kReadMmc;
    record.setSpeed = drive.image ? kSpeedNone : kSpeedMmc;
    record.endian = kLittleEndian;
    record.atapi = drive.image ? 0 : 1;
    return record;
}

// Follows the shared drive list (a snapshot that only a test or kestra-cli replaces), keeping the
// record of every drive that is still there.
void SyncDrives(LibraryState& s) {
    // A drive is matched by source, so it keeps its record when its index changes. For example,
    // [A, B] becoming [B, C] moves B's record to index 0, and C gets a default record. active is
    // not remapped, so it may now name another drive.
    std::vector<DriveInfo> drives = ListDrives();
    std::vector<DriveParameters> records;
    for (const DriveInfo& drive : drives) {
        auto known = std::find_if(s.drives.begin(), s.drives.end(),
                                  [&](const DriveInfo& d) { return d.source == drive.source; });
        records.push_back(known == s.drives.end()
                              ? DefaultRecord(drive)
                              : s.records[static_cast<std::size_t>(known - s.drives.begin())]);
    }
    s.drives = std::move(drives);
    s.records = std::move(records);
}

}  // namespace

std::int32_t CR_GetCDRipVersion() {
    return kLibraryVersion;
}

// closing and released are declared before the lock, so the old session and claim are destroyed
// after the lock is released.
std::int32_t CR_Init() {
    LibraryState& s = State();
    std::unique_ptr<RipSession> closing;
    std::unique_ptr<drive_use::RipClaim> released;
    std::lock_guard lock(s.mutex);
    closing = std::move(s.ripper);
    released = std::move(s.claim);
    // Clearing before SyncDrives discards every stored record, so each drive starts again from
    // DefaultRecord.
    s.drives.clear();
    s.records.clear();
    SyncDrives(s);
    s.active = 0;
    s.toc.clear();
    s.problems = 0;
    s.lastProblem = {};
    s.ready = true;
    return kOk;
}

std::int32_t CR_GetCDROMParameters(DriveParameters* parameters) {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    if (!parameters || !s.HasActiveDrive()) {
        return kFailed;
    }
    *parameters = s.records[static_cast<std::size_t>(s.active)];
    return kOk;
}

// Accepts only format ordinals 0..5, speed ≥ 0 and an offset within ±5880 samples. The record
// applies from the next CR_OpenRipper, since an open ripper keeps the request it was built from.
std::int32_t CR_SetCDROMParameters(const DriveParameters* parameters) {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    if (!parameters || !s.HasActiveDrive() || !FormatInfo(parameters->outputFormat) ||
        parameters->speed < 0 || parameters->readOffset < -kMaxReadOffset ||
        parameters->readOffset > kMaxReadOffset) {
        return kFailed;
    }
    s.records[static_cast<std::size_t>(s.active)] = *parameters;
    return kOk;
}

std::int32_t CR_GetActiveCDROM() {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    return s.active;
}

// Refreshes the list first, so the index is checked against the drives present now.
std::int32_t CR_SetActiveCDROM(std::int32_t drive) {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.ready) {
        return kFailed;
    }
    SyncDrives(s);
    if (drive < 0 || drive >= static_cast<std::int32_t>(s.drives.size())) {
        return kFailed;
    }
    s.active = drive;
    return kOk;
}

// Before CR_Init the list stays empty, and the call fails. On any failure s.toc keeps the previous
// table.
std::int32_t CR_ReadToc() {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.ready) {
        SyncDrives(s);
    }
    if (!s.HasActiveDrive()) {
        return kFailed;
    }
    CdioPtr cdio = OpenDrive(s.drives[static_cast<std::size_t>(s.active)]);
    std::optional<DiscToc> disc = ReadDriveToc(cdio);
    if (!disc) {
        return kFailed;
    }
    std::vector<CdRipTocEntry> toc;
    for (const DiscTrack& track : disc->tracks) {
        toc.push_back({track.lsn, track.control, track.number, {}});
    }
    // The lead-out closes the table, with flags 0.
    toc.push_back({disc->leadOut, 0, kLeadOutTrack, {}});
    s.toc = std::move(toc);
    return kOk;
}

std::int32_t CR_GetNumTocEntries() {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    // The count leaves out the lead-out: 12 tracks give 13 entries and a result of 12, and entry
    // 12 is the lead-out.
    return s.toc.empty() ? 0 : static_cast<std::int32_t>(s.toc.size()) - 1;
}

CdRipTocEntry CR_GetTocEntry(std::int32_t index) {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    if (index < 0 || index >= static_cast<std::int32_t>(s.toc.size())) {
        // An index outside the table gives an all-zero entry.
        return {};
    }
    return s.toc[static_cast<std::size_t>(index)];
}

std::int32_t CR_OpenRipper(std::int32_t* bufferSize, std::int32_t startSector, std::int32_t endSector) {
    LibraryState& s = State();
    // Declared before the lock, so that the previous session ends after the lock is released.
    std::unique_ptr<RipSession> closing;
    std::unique_ptr<drive_use::RipClaim> released;
    std::lock_guard lock(s.mutex);
    closing = std::move(s.ripper);
    released = std::move(s.claim);
    // These are cleared before the arguments are checked, so even a refused open drops the last
    // rip's reports and checksums.
    s.problems = 0;
    s.lastProblem = {};
    s.sums.reset();
    if (!bufferSize || !s.HasActiveDrive()) {
        return kFailed;
    }
    const DriveParameters& record = s.records[static_cast<std::size_t>(s.active)];
    RipRequest request;
    request.drive = s.drives[static_cast<std::size_t>(s.active)];
    request.outputFormat = record.outputFormat;
    request.correct = record.jitterCorrection != 0;
    request.speed = record.speed;
    request.start = startSector;
    request.end = endSector;
    request.offset = record.readOffset;
    request.checksums = s.checksums;
    request.hook = s.hook;
    // A play of the drive stops before the rip reads it.
    s.claim = std::make_unique<drive_use::RipClaim>(request.drive.source);
    auto reader = ParanoiaReader::Open(request);
    if (!reader) {
        s.claim.reset();
        return kFailed;
    }
    s.ripper = std::make_unique<RipSession>(std::move(reader), request, s.readAhead);
    *bufferSize = s.ripper->BufferSize();
    return kOk;
}

// The lock is held while the session reads, or waits on the read-ahead queue, so other CR_ calls
// wait until the chunk is done.
std::int32_t CR_RipChunk(std::uint8_t* buffer, std::int32_t* count) {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.ripper || !buffer || !count) {
        if (count) {
            *count = 0;
        }
        // Without an open ripper the call reports the range finished, with a count of 0.
        return kRipChunkFinished;
    }
    std::int32_t status = s.ripper->RipChunk(buffer, count);
    s.problems = s.ripper->Problems();
    s.lastProblem = s.ripper->LastProblem();
    if (status == kRipChunkFinished) {
        // Checksums exist only after a finished range. CR_GetTrackChecksums fails until then.
        s.sums = s.ripper->Checksums();
    }
    return status;
}

std::int32_t CR_GetPercentCompleted() {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    // Gives 0 once the ripper is closed, even after a finished rip.
    return s.ripper ? s.ripper->Percent() : 0;
}

std::int32_t CR_GetLastJitterErrorPosition(std::int32_t* first, std::int32_t* last) {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    if (first) {
        *first = s.lastProblem.first;
    }
    if (last) {
        *last = s.lastProblem.last;
    }
    return kOk;
}

std::int32_t CR_GetNumberOfJitterErrors() {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    return s.problems;
}

// Releasing the claim lets the drive be played again. sums, problems and lastProblem stay for the
// queries that follow.
std::int32_t CR_CloseRipper() {
    LibraryState& s = State();
    std::unique_ptr<RipSession> closing;
    std::unique_ptr<drive_use::RipClaim> released;
    {
        std::lock_guard lock(s.mutex);
        closing = std::move(s.ripper);
        released = std::move(s.claim);
    }
    return kOk;  // the session (and its reading thread) ends outside the lock
}

std::int32_t CR_GetTrackChecksums(accuraterip::TrackChecksums* sums) {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    if (!sums || !s.sums) {
        return kFailed;
    }
    *sums = *s.sums;
    return kOk;
}

// Each of these three settings is copied into the request or session at CR_OpenRipper, so an open
// ripper is not affected.
void SetReadAudioHook(std::shared_ptr<ReadAudioHook> hook) {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    s.hook = std::move(hook);
}

void SetTrackChecksums(bool enabled) {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    s.checksums = enabled;
}

void SetReadAhead(bool enabled) {
    LibraryState& s = State();
    std::lock_guard lock(s.mutex);
    s.readAhead = enabled;
}

}  // namespace kestra::platform::cdrip
