#include "platform/cdrip_session.h"

#include <cdio/mmc_ll_cmds.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace kestra::platform::cdrip {
namespace {

// Paranoia's callback and the drive's read function carry no user pointer; each thread reads
// through at most one reader at a time.
thread_local ParanoiaReader* currentReader = nullptr;

class CurrentReader {
public:
    explicit CurrentReader(ParanoiaReader* reader) : previous_(currentReader) { currentReader = reader; }
    ~CurrentReader() { currentReader = previous_; }
    CurrentReader(const CurrentReader&) = delete;
    CurrentReader& operator=(const CurrentReader&) = delete;

private:
    ParanoiaReader* previous_;
};

void ParanoiaCallback(long position, paranoia_cb_mode_t mode) {
    if (currentReader) {
        currentReader->OnParanoiaEvent(position, mode);
    }
}

long ReadThroughReader(cdrom_drive_t*, void* buffer, lsn_t begin, long sectors) {
    return currentReader ? currentReader->Read(buffer, begin, sectors) : -1;
}

// After this many drive reads in a row that gave nothing, the layer asks whether a disc is still
// there; a scratch fails a few reads, a disc taken out fails all of them.
constexpr int kFailedReadsBeforeMediumCheck = 16;

// Chunks read ahead of the caller: about 2.8 s of audio.
constexpr std::size_t kReadAheadChunks = 8;

}  // namespace

ParanoiaReader::ParanoiaReader(const RipRequest& request) : request_(request), cursor_(request.start) {}

ParanoiaReader::~ParanoiaReader() = default;

std::unique_ptr<ParanoiaReader> ParanoiaReader::Open(const RipRequest& request) {
    const OutputFormatInfo* format = FormatInfo(request.outputFormat);
    if (!format || request.start < 0 || request.end < request.start) {
        return nullptr;
    }
    std::unique_ptr<ParanoiaReader> reader(new ParanoiaReader(request));
    reader->cdio_ = OpenDrive(request.drive);
    if (!reader->cdio_) {
        return nullptr;
    }
    reader->drive_.reset(cdio_cddap_identify_cdio(reader->cdio_.get(), CDDA_MESSAGE_FORGETIT, nullptr));
    if (!reader->drive_ || cdio_cddap_open(reader->drive_.get()) != 0) {
        return nullptr;
    }
    cdrom_drive_t* drive = reader->drive_.get();
    if (cdio_cddap_sector_gettrack(drive, request.start) < 0 || cdio_cddap_sector_gettrack(drive, request.end) < 0 ||
        request.end > cdio_cddap_disc_lastsector(drive)) {
        return nullptr;
    }
    if (request.speed > 0 && !request.drive.image) {
        cdio_cddap_speed_set(drive, request.speed);
    }
    reader->driveRead_ = drive->read_audio;
    drive->read_audio = &ReadThroughReader;

    reader->paranoia_.reset(cdio_paranoia_init(drive));
    if (!reader->paranoia_) {
        return nullptr;
    }
    cdio_paranoia_modeset(reader->paranoia_.get(), request.correct ? kParanoiaCorrect : kParanoiaOff);
    if (cdio_paranoia_seek(reader->paranoia_.get(), request.start, SEEK_SET) < 0) {
        return nullptr;
    }
    try {
        reader->converter_ = std::make_unique<FormatConverter>(*format, std::int64_t{request.end} - request.start + 1);
    } catch (const std::exception&) {
        return nullptr;
    }
    reader->raw_.reserve(static_cast<std::size_t>(kChunkSectors) * CD_FRAMEWORDS);
    return reader;
}

RipBlock ParanoiaReader::Next() {
    RipBlock block;
    block.last = true;
    if (done_) {
        return block;
    }
    CurrentReader scope(this);
    const std::int32_t first = cursor_;
    const std::int32_t last = std::min(request_.end, first + kChunkSectors - 1);
    raw_.clear();
    for (std::int32_t sector = first; sector <= last; ++sector) {
        const std::int16_t* data =
            cdio_paranoia_read_limited(paranoia_.get(), &ParanoiaCallback, kParanoiaRetries);
        if (gone_ || stop_) {
            // Whatever paranoia made of the failing reads is not audio: keep only the sectors read
            // before the drive stopped giving data, and report the rest of the range as lost.
            std::int32_t lostFrom = gone_ ? std::min(sector, std::max(first, failureStart_)) : sector;
            raw_.resize(static_cast<std::size_t>(lostFrom - first) * CD_FRAMEWORDS);
            converter_->Convert(raw_.data(), raw_.size() / 2, block.pcm);
            block.problem = ProblemRange{lostFrom, request_.end};
            done_ = true;
            return block;
        }
        if (!data) {
            problems_.push_back({sector, sector});
            raw_.resize(raw_.size() + CD_FRAMEWORDS, 0);
        } else {
            raw_.insert(raw_.end(), data, data + CD_FRAMEWORDS);
        }
        cursor_ = sector + 1;
    }
    converter_->Convert(raw_.data(), raw_.size() / 2, block.pcm);
    block.problem = TakeProblems(first, last);
    done_ = cursor_ > request_.end;
    if (done_) {
        converter_->Finish(block.pcm);
    } else {
        block.last = false;
    }
    return block;
}

void ParanoiaReader::OnParanoiaEvent(long position, paranoia_cb_mode_t mode) {
    const auto sector = static_cast<std::int32_t>(position / CD_FRAMEWORDS);
    if (mode == PARANOIA_CB_SKIP && request_.correct) {
        // A skip gives up on verifying the sector being built and fills it from an unverified read
        // or with silence. Its position is where the verified data ended, never after the cursor's
        // sector in practice; the sector being returned is the one affected.
        std::int32_t at = std::max(sector, cursor_);
        problems_.push_back({at, at});
    } else if (mode == PARANOIA_CB_READERR && !request_.correct) {
        // Without correction paranoia hands a failed read on as silence, from the failing sector to
        // the end of that read.
        problems_.push_back({sector, std::max(sector, lastFailedEnd_)});
    }
}

long ParanoiaReader::Read(void* buffer, std::int32_t begin, long sectors) {
    if (stop_ || gone_) {
        return -1;
    }
    RawRead drive = [this](void* into, std::int32_t from, long count) {
        return driveRead_(drive_.get(), into, from, count);
    };
    long got = request_.hook ? request_.hook->ReadAudio(buffer, begin, sectors, drive) : drive(buffer, begin, sectors);
    if (got < sectors) {
        lastFailedEnd_ = begin + static_cast<std::int32_t>(sectors) - 1;
    }
    if (got > 0) {
        failedReadsInRow_ = 0;
        return got;
    }
    if (failedReadsInRow_++ == 0) {
        failureStart_ = begin;
    }
    if (failedReadsInRow_ >= kFailedReadsBeforeMediumCheck) {
        gone_ = !MediumPresent();
        failedReadsInRow_ = gone_ ? failedReadsInRow_ : 1;
    }
    return got;
}

bool ParanoiaReader::MediumPresent() {
    if (request_.hook) {
        return request_.hook->MediumPresent();
    }
    if (request_.drive.image) {
        std::error_code error;
        return std::filesystem::exists(request_.drive.source, error);
    }
    return mmc_test_unit_ready(cdio_.get(), 0) == DRIVER_OP_SUCCESS;
}

std::optional<ProblemRange> ParanoiaReader::TakeProblems(std::int32_t first, std::int32_t last) {
    std::optional<ProblemRange> taken;
    std::vector<ProblemRange> later;
    for (const ProblemRange& range : problems_) {
        if (range.first > last) {
            later.push_back(range);
            continue;
        }
        if (range.last > last) {
            later.push_back({last + 1, range.last});
        }
        // A problem noted for a sector already delivered is still reported, with this chunk.
        ProblemRange part{std::clamp(range.first, first, last), std::clamp(range.last, first, last)};
        if (!taken) {
            taken = part;
        } else {
            taken->first = std::min(taken->first, part.first);
            taken->last = std::max(taken->last, part.last);
        }
    }
    problems_ = std::move(later);
    return taken;
}

ReadAheadQueue::ReadAheadQueue(ParanoiaReader& reader, std::size_t capacity)
    : reader_(reader), capacity_(capacity), thread_([this] { Run(); }) {}

ReadAheadQueue::~ReadAheadQueue() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    reader_.RequestStop();
    changed_.notify_all();
    thread_.join();
}

void ReadAheadQueue::Run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || blocks_.size() < capacity_; });
            if (stop_) {
                return;
            }
        }
        RipBlock block = reader_.Next();
        bool last = block.last;
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(block));
        }
        changed_.notify_all();
        if (last) {
            return;
        }
    }
}

RipBlock ReadAheadQueue::Pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !blocks_.empty(); });
    RipBlock block = std::move(blocks_.front());
    blocks_.pop_front();
    changed_.notify_all();
    return block;
}

RipSession::RipSession(std::unique_ptr<ParanoiaReader> reader, const RipRequest& request, bool readAhead)
    : reader_(std::move(reader)) {
    const OutputFormatInfo& format = *FormatInfo(request.outputFormat);
    const std::int64_t sectors = std::int64_t{request.end} - request.start + 1;
    total_ = sectors * format.bytesPerSector;
    bufferSize_ = static_cast<std::int32_t>(std::min<std::int64_t>(sectors, kChunkSectors) * format.bytesPerSector);
    if (readAhead) {
        queue_ = std::make_unique<ReadAheadQueue>(*reader_, kReadAheadChunks);
    }
}

RipSession::~RipSession() {
    queue_.reset();  // joins the thread before the reader goes
}

RipBlock RipSession::NextBlock() { return queue_ ? queue_->Pop() : reader_->Next(); }

std::int32_t RipSession::RipChunk(std::uint8_t* buffer, std::int32_t* count) {
    *count = 0;
    if (!(deliverFirst_ && Pending() > 0)) {
        while (Pending() < static_cast<std::size_t>(bufferSize_) && !sourceDone_) {
            RipBlock block = NextBlock();
            if (pendingOffset_ > 0) {
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingOffset_));
                pendingOffset_ = 0;
            }
            pending_.insert(pending_.end(), block.pcm.begin(), block.pcm.end());
            sourceDone_ = block.last;
            if (block.problem) {
                // Reported on its own; the chunk's audio, paranoia's best, follows on the next call
                // so that the output keeps its length.
                lastProblem_ = *block.problem;
                ++problems_;
                deliverFirst_ = true;
                return kRipChunkJitterError;
            }
        }
    }
    deliverFirst_ = false;
    if (Pending() == 0) {
        finished_ = true;
        return kRipChunkFinished;
    }
    std::size_t n = std::min(Pending(), static_cast<std::size_t>(bufferSize_));
    std::memcpy(buffer, pending_.data() + pendingOffset_, n);
    pendingOffset_ += n;
    delivered_ += static_cast<std::int64_t>(n);
    *count = static_cast<std::int32_t>(n);
    return kRipChunkData;
}

std::int32_t RipSession::Percent() const {
    if (finished_ || total_ == 0) {
        return finished_ ? 100 : 0;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(100, delivered_ * 100 / total_));
}

}  // namespace kestra::platform::cdrip
