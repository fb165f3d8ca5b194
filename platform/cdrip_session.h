#pragma once

// One open ripper: paranoia reading a sector range of a drive (ParanoiaReader), optionally a
// thread reading ahead of the caller, and the chunking and status rules of CR_RipChunk.

#include <cdio/paranoia/paranoia.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/accuraterip.h"
#include "platform/cdrip.h"
#include "platform/cdrip_convert.h"
#include "platform/disc_toc.h"
#include "platform/drives.h"

namespace kestra::platform::cdrip {

// Sectors (absolute, both included) whose audio paranoia could not vouch for.
struct ProblemRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// The converted audio of one chunk of source sectors.
struct RipBlock {
    std::vector<std::uint8_t> pcm;
    std::optional<ProblemRange> problem;
    bool last = false;  // nothing follows
    // On the last block of a range read to its end: the checksums of the disc's audio in it.
    std::optional<accuraterip::TrackChecksums> sums;
};

struct ParanoiaDeleter {
    void operator()(cdrom_paranoia_t* paranoia) const { cdio_paranoia_free(paranoia); }
};
struct CddaDeleter {
    // The CdIo handle belongs to its own CdioPtr.
    void operator()(cdrom_drive_t* drive) const { cdio_cddap_close_no_free_cdio(drive); }
};
using ParanoiaPtr = std::unique_ptr<cdrom_paranoia_t, ParanoiaDeleter>;
using CddaPtr = std::unique_ptr<cdrom_drive_t, CddaDeleter>;

struct RipRequest {
    DriveInfo drive;
    int outputFormat = 0;
    bool correct = true;
    int speed = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;     // included
    std::int32_t offset = 0;  // the drive's read offset in samples
    bool checksums = true;
    std::shared_ptr<ReadAudioHook> hook;
};

// The range's samples as a drive with a read offset must deliver them: the samples of the sectors
// read, after the silence that stands for sectors before the disc's audio, less the part of the
// offset within a sector at the start, cut to the range's length, silence making up what the reads
// past the disc's audio could not give.
class OffsetWindow {
public:
    OffsetWindow(std::int64_t leadSilence, std::int64_t skip, std::int64_t total)
        : lead_(leadSilence), skip_(skip), left_(total) {}
    // `words` holds stereo samples as 16-bit words, two a sample.
    void Take(const std::int16_t* words, std::size_t count, std::vector<std::int16_t>& out);
    void Finish(std::vector<std::int16_t>& out);

private:
    void Silence(std::int64_t samples, std::vector<std::int16_t>& out);

    std::int64_t lead_;
    std::int64_t skip_;
    std::int64_t left_;
};

class ParanoiaReader {
public:
    // Null when the drive cannot be opened or the range is not audio on its disc, with the reason in
    // `why` when one is known ("track 2 is a data track"). On an image whose data file is cut short
    // the range may run past the data: those sectors come out as silence reported unreadable.
    static std::unique_ptr<ParanoiaReader> Open(const RipRequest& request, std::string* why = nullptr);
    ~ParanoiaReader();

    // The sectors the reader delivers: the request's, less the gap between an enhanced CD's
    // sessions when the range runs into it (TrackEnd).
    std::int32_t FirstSector() const { return first_; }
    std::int32_t LastSector() const { return last_; }

    // The next chunk; after the block marked last it returns empty last blocks. Whatever goes wrong
    // inside (an exception of libcdio's callbacks, the test hook or the allocator) ends the range
    // with the rest reported as unreadable, never as an exception.
    RipBlock Next();
    // Makes pending and later drive reads fail at once, so a Next on another thread ends soon.
    void RequestStop() { stop_ = true; }
    // Something failed inside a read: the rest of the range is reported lost, as when the disc goes.
    void Break() { broken_ = true; }

    // Paranoia's callback and the drive's read function, reached through the reader of the thread.
    void OnParanoiaEvent(long position, paranoia_cb_mode_t mode);
    long Read(void* buffer, std::int32_t begin, long sectors);

private:
    explicit ParanoiaReader(const RipRequest& request);
    RipBlock NextChunk();
    RipBlock UnreadableTail();
    bool OpenParanoia();
    void ApplyOffset(const DiscToc& toc);
    RipBlock LoseRest(RipBlock block);
    // Passes the chunk's CD audio to the checksums and the converter.
    void Deliver(RipBlock& block);
    void Pass(const std::int16_t* words, std::size_t count, RipBlock& block);
    void FinishRange(RipBlock& block);
    bool MediumPresent();
    void MarkRead(const std::uint8_t* data, std::int32_t begin, long sectors);
    void CheckReturned(std::int32_t sector, const std::int16_t* data);
    bool AsRead(std::int32_t sector, const std::int16_t* data) const;
    static std::uint64_t SectorHash(const std::uint8_t* sector);
    std::optional<ProblemRange> TakeProblems(std::int32_t first, std::int32_t last);

    RipRequest request_;  // after ApplyOffset: the sectors read, which the offset shifts
    std::int32_t first_ = 0;
    std::int32_t last_ = 0;
    CdioPtr cdio_;
    CddaPtr drive_;
    ParanoiaPtr paranoia_;
    std::unique_ptr<FormatConverter> converter_;
    std::unique_ptr<accuraterip::TrackChecksummer> checksummer_;
    std::unique_ptr<OffsetWindow> window_;  // none without an offset: the reads are the range
    std::vector<std::int16_t> shifted_;
    bool silentOnly_ = false;  // the offset moved the whole range off the disc's audio
    long (*driveRead_)(cdrom_drive_t*, void*, lsn_t, long) = nullptr;

    std::int32_t cursor_ = 0;       // next sector to read
    std::int32_t readableEnd_ = 0;  // last sector of the range there is data for
    std::int32_t dataEnd_ = 0;      // last sector of the disc there is data for (an image may be cut)
    bool tailReported_ = false;
    bool done_ = false;
    std::vector<std::int16_t> raw_;
    std::vector<ProblemRange> problems_;  // noted, not yet given to a block
    std::vector<bool> readOk_;            // per sector of the range: some drive read gave it
    int failedReadsInRow_ = 0;
    bool gone_ = false;
    bool broken_ = false;   // only the reading thread touches it
    bool suspect_ = false;  // since a skip, returned sectors are checked against the reads
    struct SeenRead {
        std::uint64_t hash;
        int count;
    };
    std::map<std::int32_t, std::vector<SeenRead>> readHashes_;  // sectors not yet returned
    std::atomic<bool> stop_{false};
};

// Runs a reader on its own thread, a few chunks ahead of the caller. Going away never waits for
// a drive read in flight (a slow or failing drive can take seconds): the thread owns what it reads
// with and ends on its own once that read returns.
class ReadAheadQueue {
public:
    ReadAheadQueue(std::shared_ptr<ParanoiaReader> reader, std::size_t capacity);
    ~ReadAheadQueue();
    RipBlock Pop();

private:
    struct Shared {
        std::shared_ptr<ParanoiaReader> reader;
        std::size_t capacity = 0;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<RipBlock> blocks;
        bool stop = false;
    };
    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

class RipSession {
public:
    RipSession(std::unique_ptr<ParanoiaReader> reader, const RipRequest& request, bool readAhead);
    ~RipSession();

    std::int32_t BufferSize() const { return bufferSize_; }
    std::int32_t RipChunk(std::uint8_t* buffer, std::int32_t* count);
    std::int32_t Percent() const;
    std::int32_t Problems() const { return problems_; }
    ProblemRange LastProblem() const { return lastProblem_; }
    const std::optional<accuraterip::TrackChecksums>& Checksums() const { return sums_; }

private:
    RipBlock NextBlock();
    std::size_t Pending() const { return pending_.size() - pendingOffset_; }

    std::shared_ptr<ParanoiaReader> reader_;
    std::unique_ptr<ReadAheadQueue> queue_;
    std::int32_t bufferSize_ = 0;
    std::int64_t total_ = 0;
    std::int64_t delivered_ = 0;
    std::vector<std::uint8_t> pending_;
    std::size_t pendingOffset_ = 0;
    bool sourceDone_ = false;
    bool finished_ = false;
    bool deliverFirst_ = false;  // the data of a chunk just reported as a problem goes out next
    std::int32_t problems_ = 0;
    ProblemRange lastProblem_;
    std::optional<accuraterip::TrackChecksums> sums_;
};

}  // namespace kestra::platform::cdrip
