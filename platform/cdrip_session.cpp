#include "platform/cdrip_session.h"

#include <cdio/mmc_ll_cmds.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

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

// No exception may cross libcdio's C frames: it would leave paranoia half way through its work.
void ParanoiaCallback(long position, paranoia_cb_mode_t mode) {
    if (currentReader) {
        try {
            currentReader->OnParanoiaEvent(position, mode);
        } catch (...) {
            currentReader->Break();
        }
    }
}

long ReadThroughReader(cdrom_drive_t*, void* buffer, lsn_t begin, long sectors) {
    if (!currentReader) {
        return -1;
    }
    try {
        return currentReader->Read(buffer, begin, sectors);
    } catch (...) {
        currentReader->Break();
        return -1;
    }
}

// After this many drive reads in a row that gave nothing, the layer asks whether a disc is still
// there; a scratch fails a few reads, a disc taken out fails all of them.
constexpr int kFailedReadsBeforeMediumCheck = 16;

// A sector read back a few different ways is a drive in trouble; more variants add nothing.
constexpr std::size_t kHashesPerSector = 8;

// Chunks read ahead of the caller: about 2.8 s of audio.
constexpr std::size_t kReadAheadChunks = 8;

}  // namespace

ParanoiaReader::ParanoiaReader(const RipRequest& request) : request_(request), cursor_(request.start) {}

ParanoiaReader::~ParanoiaReader() = default;

namespace {

// Why the range [start, end] cannot be ripped as audio from the disc whose table is `toc`; empty
// when it can.
std::string RangeProblem(const DiscToc& toc, std::int32_t start, std::int32_t end) {
    if (toc.tracks.empty() || start < toc.tracks.front().lsn || end >= toc.leadOut) {
        return "the sectors are not on the disc";
    }
    for (std::size_t k = 0; k < toc.tracks.size(); ++k) {
        const std::int32_t trackEnd = TrackEnd(toc, k);
        if (toc.tracks[k].lsn <= end && start < trackEnd && (toc.tracks[k].control & kTrackData)) {
            return "track " + std::to_string(toc.tracks[k].number) + " is a data track";
        }
    }
    return {};
}

// Whether the range is the disc's first or last audio track, whose ends the database leaves out.
accuraterip::TrackPlace PlaceOf(const DiscToc& toc, std::int32_t start, std::int32_t end) {
    std::vector<std::size_t> audio;
    for (std::size_t k = 0; k < toc.tracks.size(); ++k) {
        if (!(toc.tracks[k].control & kTrackData)) {
            audio.push_back(k);
        }
    }
    if (audio.empty()) {
        return {};
    }
    const std::int32_t lastEnd = TrackEnd(toc, audio.back()) - 1;
    return {start == toc.tracks[audio.front()].lsn, end == lastEnd};
}

// The first and last sector of the run of audio tracks that holds `sector`: what a drive with a
// read offset may read of the disc around a track.
std::pair<std::int32_t, std::int32_t> AudioSpan(const DiscToc& toc, std::int32_t sector) {
    std::size_t k = 0;
    while (k + 1 < toc.tracks.size() && toc.tracks[k + 1].lsn <= sector) {
        ++k;
    }
    std::size_t first = k;
    while (first > 0 && !(toc.tracks[first - 1].control & kTrackData)) {
        --first;
    }
    std::size_t last = k;
    while (last + 1 < toc.tracks.size() && !(toc.tracks[last + 1].control & kTrackData)) {
        ++last;
    }
    return {toc.tracks[first].lsn, TrackEnd(toc, last) - 1};
}

// The range's end, brought back to the end of the audio that holds its start: between an enhanced
// CD's sessions lie 11400 sectors that are no track's (a caller that counts a track to the next
// one's start would otherwise rip them into the last audio track).
std::int32_t AudioEnd(const DiscToc& toc, std::int32_t start, std::int32_t end) {
    for (std::size_t k = 0; k < toc.tracks.size(); ++k) {
        const std::int32_t trackEnd = TrackEnd(toc, k);
        if (toc.tracks[k].lsn <= start && start < trackEnd && k + 1 < toc.tracks.size() &&
            trackEnd < toc.tracks[k + 1].lsn) {
            return std::min(end, trackEnd - 1);
        }
    }
    return end;
}

}  // namespace

std::unique_ptr<ParanoiaReader> ParanoiaReader::Open(const RipRequest& request, std::string* why) {
    const OutputFormatInfo* format = FormatInfo(request.outputFormat);
    if (!format || request.start < 0 || request.end < request.start) {
        return nullptr;
    }
    std::unique_ptr<ParanoiaReader> reader(new ParanoiaReader(request));
    std::string reason;
    reader->cdio_ = OpenDrive(request.drive, &reason);
    std::optional<DiscToc> toc = ReadDriveToc(reader->cdio_);
    if (reason.empty() && toc) {
        reason = RangeProblem(*toc, request.start, request.end);
    }
    if (!reader->cdio_ || !toc || !reason.empty()) {
        if (why) {
            *why = reason;
        }
        return nullptr;
    }
    const std::int32_t end = AudioEnd(*toc, request.start, request.end);
    reader->first_ = request.start;
    reader->last_ = end;
    reader->request_.end = end;
    reader->ApplyOffset(*toc);
    const image::PreparedImage* prepared = ImageOf(reader->cdio_);
    reader->dataEnd_ = prepared ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                      std::numeric_limits<std::int32_t>::max(), prepared->DataSectors() - 1))
                                : std::numeric_limits<std::int32_t>::max();
    reader->readableEnd_ = std::min(reader->request_.end, reader->dataEnd_);
    if (!reader->OpenParanoia()) {
        return nullptr;
    }
    try {
        reader->converter_ =
            std::make_unique<FormatConverter>(*format, std::int64_t{end} - request.start + 1);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (request.checksums) {
        reader->checksummer_ = std::make_unique<accuraterip::TrackChecksummer>(
            (std::int64_t{end} - request.start + 1) * accuraterip::kSamplesPerSector,
            PlaceOf(*toc, request.start, end));
    }
    reader->readOk_.assign(static_cast<std::size_t>(reader->request_.end - reader->request_.start + 1),
                           false);
    reader->raw_.reserve(static_cast<std::size_t>(kChunkSectors) * CD_FRAMEWORDS);
    return reader;
}

// With an offset the reader reads the sectors the shifted range covers, as far as the disc's audio
// goes; the window makes the range's samples of them.
void ParanoiaReader::ApplyOffset(const DiscToc& toc) {
    const std::int32_t offset = request_.offset;
    if (offset == 0) {
        return;
    }
    constexpr std::int32_t kSamples = CD_FRAMEWORDS / 2;
    const std::int64_t total = (std::int64_t{request_.end} - request_.start + 1) * kSamples;
    std::int32_t sectors = offset / kSamples;
    std::int32_t within = offset % kSamples;
    if (within < 0) {
        within += kSamples;
        --sectors;
    }
    const std::int32_t first = request_.start + sectors;
    const std::int32_t last = request_.end + sectors + (within ? 1 : 0);
    const auto [audioFirst, audioLast] = AudioSpan(toc, request_.start);
    const std::int32_t readFirst = std::max(first, audioFirst);
    const std::int32_t readLast = std::min(last, audioLast);
    silentOnly_ = readFirst > readLast;
    const std::int64_t lead = silentOnly_ ? 0 : (std::int64_t{readFirst} - first) * kSamples;
    window_ = std::make_unique<OffsetWindow>(lead, within, total);
    if (!silentOnly_) {
        request_.start = readFirst;
        request_.end = readLast;
    }
    cursor_ = request_.start;
}

// Paranoia over the sectors there is data for; a range wholly past the end of a cut image needs none.
bool ParanoiaReader::OpenParanoia() {
    const RipRequest& request = request_;
    if (request.start > readableEnd_ || silentOnly_) {
        return true;
    }
    drive_.reset(cdio_cddap_identify_cdio(cdio_.get(), CDDA_MESSAGE_FORGETIT, nullptr));
    if (!drive_ || cdio_cddap_open(drive_.get()) != 0) {
        return false;
    }
    cdrom_drive_t* drive = drive_.get();
    if (cdio_cddap_sector_gettrack(drive, request.start) < 0 ||
        cdio_cddap_sector_gettrack(drive, readableEnd_) < 0 ||
        readableEnd_ > cdio_cddap_disc_lastsector(drive)) {
        return false;
    }
    if (request.speed > 0 && !request.drive.image) {
        cdio_cddap_speed_set(drive, request.speed);
    }
    driveRead_ = drive->read_audio;
    drive->read_audio = &ReadThroughReader;

    paranoia_.reset(cdio_paranoia_init(drive));
    if (!paranoia_) {
        return false;
    }
    cdio_paranoia_modeset(paranoia_.get(), request.correct ? kParanoiaCorrect : kParanoiaOff);
    return cdio_paranoia_seek(paranoia_.get(), request.start, SEEK_SET) >= 0;
}

// The part of the range past the end of a cut image's data: silence, so the file keeps its length,
// reported unreadable once for the whole of it.
RipBlock ParanoiaReader::UnreadableTail() {
    RipBlock block;
    const std::int32_t last = std::min(request_.end, cursor_ + kChunkSectors - 1);
    raw_.assign(static_cast<std::size_t>(last - cursor_ + 1) * CD_FRAMEWORDS, 0);
    Deliver(block);
    if (!tailReported_) {
        block.problem = ProblemRange{cursor_, request_.end};
        tailReported_ = true;
    }
    cursor_ = last + 1;
    done_ = cursor_ > request_.end;
    block.last = done_;
    if (done_) {
        FinishRange(block);
    }
    return block;
}

void ParanoiaReader::Deliver(RipBlock& block) {
    if (!window_) {
        Pass(raw_.data(), raw_.size(), block);
        return;
    }
    shifted_.clear();
    window_->Take(raw_.data(), raw_.size(), shifted_);
    Pass(shifted_.data(), shifted_.size(), block);
}

void ParanoiaReader::Pass(const std::int16_t* words, std::size_t count, RipBlock& block) {
    if (checksummer_) {
        checksummer_->Feed(reinterpret_cast<const std::uint8_t*>(words), count * sizeof *words);
    }
    converter_->Convert(words, count / 2, block.pcm);
}

void ParanoiaReader::FinishRange(RipBlock& block) {
    if (window_) {
        shifted_.clear();
        window_->Finish(shifted_);
        Pass(shifted_.data(), shifted_.size(), block);
    }
    converter_->Finish(block.pcm);
    if (checksummer_) {
        block.sums = checksummer_->Result();
    }
}

RipBlock ParanoiaReader::Next() {
    try {
        return NextChunk();
    } catch (...) {
        return LoseRest(RipBlock{});
    }
}

RipBlock ParanoiaReader::LoseRest(RipBlock block) {
    block.last = true;
    if (!done_) {
        block.problem = ProblemRange{std::min(cursor_, request_.end), request_.end};
        done_ = true;
    }
    return block;
}

RipBlock ParanoiaReader::NextChunk() {
    RipBlock block;
    block.last = true;
    if (done_) {
        return block;
    }
    if (silentOnly_) {
        done_ = true;
        FinishRange(block);
        return block;
    }
    if (cursor_ > readableEnd_) {
        return UnreadableTail();
    }
    CurrentReader scope(this);
    const std::int32_t first = cursor_;
    const std::int32_t last = std::min(readableEnd_, first + kChunkSectors - 1);
    raw_.clear();
    for (std::int32_t sector = first; sector <= last; ++sector) {
        const std::int16_t* data =
            cdio_paranoia_read_limited(paranoia_.get(), &ParanoiaCallback, kParanoiaRetries);
        if (stop_ || broken_ || (gone_ && !AsRead(sector, data))) {
            // The drive gives nothing more: paranoia's answers are only worth keeping while they
            // are what the drive gave before it went. The rest of the range is reported lost.
            Deliver(block);
            std::optional<ProblemRange> earlier = TakeProblems(first, sector);
            block.problem = ProblemRange{earlier ? std::min(earlier->first, sector) : sector, request_.end};
            done_ = true;
            return block;
        }
        if (!data) {
            raw_.resize(raw_.size() + CD_FRAMEWORDS, 0);
        } else {
            raw_.insert(raw_.end(), data, data + CD_FRAMEWORDS);
        }
        CheckReturned(sector, data);
        cursor_ = sector + 1;
    }
    Deliver(block);
    block.problem = TakeProblems(first, last);
    done_ = cursor_ > request_.end;
    if (done_) {
        FinishRange(block);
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
        suspect_ = true;
    }
    // A failed read (PARANOIA_CB_READERR) is a problem only for the sectors no read ever gave:
    // paranoia retries the rest, and Next() reports those.
}

long ParanoiaReader::Read(void* buffer, std::int32_t begin, long sectors) {
    // Paranoia reads past the end of the range to verify its last sectors: those reads must give
    // the disc's audio, not silence, or no two reads of the range's end ever agree.
    if (stop_ || gone_ || broken_ || begin > dataEnd_) {
        // Paranoia retries a failing read many times before it gives up on a sector. Silence that
        // reads back the same lets it return at once; the reader throws that audio away.
        if (buffer) {
            std::memset(buffer, 0, static_cast<std::size_t>(sectors) * kSectorBytes);
        }
        return sectors;
    }
    RawRead drive = [this](void* into, std::int32_t from, long count) {
        return driveRead_(drive_.get(), into, from, count);
    };
    long got = request_.hook ? request_.hook->ReadAudio(buffer, begin, sectors, drive)
                             : drive(buffer, begin, sectors);
    if (buffer && got > 0) {
        MarkRead(static_cast<const std::uint8_t*>(buffer), begin, std::min(got, sectors));
    }
    if (got > 0) {
        failedReadsInRow_ = 0;
        return got;
    }
    if (++failedReadsInRow_ >= kFailedReadsBeforeMediumCheck) {
        gone_ = !MediumPresent();
        failedReadsInRow_ = gone_ ? failedReadsInRow_ : 1;
    }
    return got;
}

void ParanoiaReader::MarkRead(const std::uint8_t* data, std::int32_t begin, long sectors) {
    for (long i = 0; i < sectors; ++i) {
        const std::int32_t s = begin + static_cast<std::int32_t>(i);
        if (s < cursor_ || s > request_.end) {
            continue;
        }
        readOk_[static_cast<std::size_t>(s - request_.start)] = true;
        std::vector<SeenRead>& seen = readHashes_[s];
        std::uint64_t hash = SectorHash(data + i * kSectorBytes);
        auto known =
            std::find_if(seen.begin(), seen.end(), [&](const SeenRead& r) { return r.hash == hash; });
        if (known != seen.end()) {
            ++known->count;
        } else if (seen.size() < kHashesPerSector) {
            seen.push_back({hash, 1});
        }
    }
}

// Judges the sector paranoia just returned. A sector no read ever gave is made up (silence, or a
// neighbour's audio grafted in). After a skip paranoia's alignment can stay off for the rest of
// the track, so from then on a sector counts as sound only when two reads gave exactly it.
void ParanoiaReader::CheckReturned(std::int32_t sector, const std::int16_t* data) {
    if (!readOk_[static_cast<std::size_t>(sector - request_.start)] || !data) {
        problems_.push_back({sector, sector});
        suspect_ = request_.correct;
    } else if (suspect_) {
        auto seen = readHashes_.find(sector);
        std::uint64_t hash = SectorHash(reinterpret_cast<const std::uint8_t*>(data));
        bool confirmed = seen != readHashes_.end() &&
                         std::any_of(seen->second.begin(), seen->second.end(),
                                     [&](const SeenRead& r) { return r.hash == hash && r.count >= 2; });
        if (!confirmed) {
            problems_.push_back({sector, sector});
        }
    }
    readHashes_.erase(readHashes_.begin(), readHashes_.upper_bound(sector));
}

bool ParanoiaReader::AsRead(std::int32_t sector, const std::int16_t* data) const {
    auto seen = readHashes_.find(sector);
    if (!data || seen == readHashes_.end()) {
        return false;
    }
    std::uint64_t hash = SectorHash(reinterpret_cast<const std::uint8_t*>(data));
    return std::any_of(seen->second.begin(), seen->second.end(),
                       [&](const SeenRead& r) { return r.hash == hash; });
}

std::uint64_t ParanoiaReader::SectorHash(const std::uint8_t* sector) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < kSectorBytes; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, sector + i, 8);
        hash = (hash ^ word) * 0x100000001b3ull;
    }
    return hash;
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

void OffsetWindow::Silence(std::int64_t samples, std::vector<std::int16_t>& out) {
    const std::int64_t n = std::min(samples, left_);
    out.resize(out.size() + static_cast<std::size_t>(n) * 2, 0);
    left_ -= n;
}

void OffsetWindow::Take(const std::int16_t* words, std::size_t count, std::vector<std::int16_t>& out) {
    if (lead_ > 0) {
        const std::int64_t dropped = std::min(skip_, lead_);
        skip_ -= dropped;
        Silence(lead_ - dropped, out);
        lead_ = 0;
    }
    auto samples = static_cast<std::int64_t>(count / 2);
    const std::int64_t dropped = std::min(skip_, samples);
    skip_ -= dropped;
    const std::int64_t n = std::min(samples - dropped, left_);
    out.insert(out.end(), words + dropped * 2, words + (dropped + n) * 2);
    left_ -= n;
}

void OffsetWindow::Finish(std::vector<std::int16_t>& out) {
    Silence(left_, out);
}

ReadAheadQueue::ReadAheadQueue(std::shared_ptr<ParanoiaReader> reader, std::size_t capacity)
    : shared_(std::make_shared<Shared>()) {
    shared_->reader = std::move(reader);
    shared_->capacity = capacity;
    std::thread([shared = shared_] { Run(shared); }).detach();
}

ReadAheadQueue::~ReadAheadQueue() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->reader->RequestStop();
    shared_->changed.notify_all();
}

void ReadAheadQueue::Run(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock,
                                 [&] { return shared->stop || shared->blocks.size() < shared->capacity; });
            if (shared->stop) {
                return;
            }
        }
        RipBlock block = shared->reader->Next();
        bool last = block.last;
        {
            std::lock_guard lock(shared->mutex);
            shared->blocks.push_back(std::move(block));
        }
        shared->changed.notify_all();
        if (last) {
            return;
        }
    }
}

RipBlock ReadAheadQueue::Pop() {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return !shared_->blocks.empty(); });
    RipBlock block = std::move(shared_->blocks.front());
    shared_->blocks.pop_front();
    shared_->changed.notify_all();
    return block;
}

RipSession::RipSession(std::unique_ptr<ParanoiaReader> reader, const RipRequest& request, bool readAhead)
    : reader_(std::move(reader)) {
    const OutputFormatInfo& format = *FormatInfo(request.outputFormat);
    const std::int64_t sectors = std::int64_t{reader_->LastSector()} - reader_->FirstSector() + 1;
    total_ = sectors * format.bytesPerSector;
    bufferSize_ =
        static_cast<std::int32_t>(std::min<std::int64_t>(sectors, kChunkSectors) * format.bytesPerSector);
    if (readAhead) {
        queue_ = std::make_unique<ReadAheadQueue>(reader_, kReadAheadChunks);
    }
}

RipSession::~RipSession() = default;

RipBlock RipSession::NextBlock() {
    return queue_ ? queue_->Pop() : reader_->Next();
}

std::int32_t RipSession::RipChunk(std::uint8_t* buffer, std::int32_t* count) {
    *count = 0;
    if (!(deliverFirst_ && Pending() > 0)) {
        while (Pending() < static_cast<std::size_t>(bufferSize_) && !sourceDone_) {
            RipBlock block = NextBlock();
            if (pendingOffset_ > 0) {
                pending_.erase(pending_.begin(),
                               pending_.begin() + static_cast<std::ptrdiff_t>(pendingOffset_));
                pendingOffset_ = 0;
            }
            pending_.insert(pending_.end(), block.pcm.begin(), block.pcm.end());
            sourceDone_ = block.last;
            if (block.sums) {
                sums_ = block.sums;
            }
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
