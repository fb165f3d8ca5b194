#pragma once

// The encoder workers of an MP3 or FLAC rip job. The reading thread hands in each track's PCM as the
// drive delivers it; a worker takes the tracks in the order they were added and encodes each one
// whole through one stream of its own (of its own coder for an MP3), into its own file, so a
// track's file is the one the ripper writes when it encodes as it reads. The workers touch nothing but their
// coder, their file and the pool's queues; every call below is made by the one thread that owns the pool.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encode/FlacEncoder.h"
#include "encode/FlacTags.h"
#include "encode/LameCoder.h"
#include "encode/Mp3Tags.h"
#include "rip/TrackFile.h"

namespace kestra {

class TEncoderPool {
public:
    enum class TState : std::uint8_t {
        Working,    // waiting for a worker, or being encoded
        Done,       // the file is complete and closed, waiting for Commit
        Failed,     // the file was removed; the error says why
        Cancelled,  // cut by CancelFrom; the file was removed
    };

    // What a track's PCM becomes.
    enum class TSinkKind : std::uint8_t { Mp3, Flac };

    // `workers` threads (at least one), each with a coder of `settings`' library and settings (none
    // when `settings` is null: the pool then takes FLAC tracks only), streams of `input` PCM, files
    // written through `writes`. At most `maxPcmBytes` of PCM wait for the encoders (see HasRoom).
    TEncoderPool(int workers, const TLameCoder* settings, const TPcmInput& input, IOutputWrites& writes,
                 std::size_t maxPcmBytes);
    TEncoderPool(const TEncoderPool&) = delete;
    TEncoderPool& operator=(const TEncoderPool&) = delete;
    // Cancels every unfinished track (its file is removed) and joins every worker.
    ~TEncoderPool();

    // A new MP3 track, encoded into `file` (in the file system's encoding) with `tag`; returns its
    // index.
    int AddTrack(std::string file, TTagValues tag);
    // A new FLAC track of `samples` (a channel's, as the disc's table gives them; a stopped track
    // has fewer), encoded with `settings` into `file` with `comments`; returns its index.
    int AddFlacTrack(std::string file, TFlacComments comments, std::uint64_t samples,
                     const TFlacSettings& settings);
    // False while the PCM waiting for the encoders has reached the bound: the reader waits
    // (WaitForChange) instead of reading on.
    bool HasRoom() const;
    // A copy of the next piece of a track's PCM; dropped for a track that failed or was cancelled.
    void Push(int track, const std::uint8_t* pcm, std::size_t bytes);
    // Every byte of the track is in: its worker finishes the file. `crc32`, the rip's checksum of a
    // completed track, goes into a FLAC file's comments.
    void EndTrack(int track, std::optional<std::uint32_t> crc32 = std::nullopt);
    // Tracks from `first` on are cut and their files removed, also those a worker has finished.
    void CancelFrom(int first);
    // A Done track's file takes its name; raises ECDRIPError when it cannot. The owner commits the
    // tracks in their order, so that the files under their names are always the first tracks.
    void Commit(int track);

    TState State(int track) const;
    std::exception_ptr Error(int track) const;
    // Bytes of PCM encoded so far, over every track.
    std::uint64_t EncodedBytes() const;
    // Returns when a worker has encoded or finished something, or after `timeout`.
    void WaitForChange(std::chrono::milliseconds timeout);

    // The PCM bound a job uses: 24 MiB, about two and a half minutes of CD audio, so that the
    // reader gets through a typical track while a worker still encodes the one before; with the
    // program's own 55 MB and the encoders' buffers a 74-minute disc stays under 100 MB.
    static constexpr std::size_t kDefaultMaxPcmBytes = std::size_t{24} << 20;
    // The workers a job runs: KESTRA_JOBS when set, else one a core. Raises EKestraError for a
    // KESTRA_JOBS that is not a number from 0 to kMaxWorkers.
    static int DefaultWorkers();
    static constexpr int kMaxWorkers = 256;

private:
    struct Track {
        std::string file;
        TSinkKind kind = TSinkKind::Mp3;
        TTagValues tag;
        TFlacComments comments;
        TFlacSettings flac;
        std::uint64_t samples = 0;
        std::optional<std::uint32_t> crc32;
        std::deque<std::vector<std::uint8_t>> pcm;
        bool ended = false;
        bool cancelled = false;
        TState state = TState::Working;
        std::exception_ptr error;
        std::unique_ptr<TOutputFile> finished;  // Done: closed and tagged, not yet under its name
    };

    void Shutdown();
    int Add(std::unique_ptr<Track> track);
    void Work(TLameCoder* coder);
    void Encode(Track& track, TLameCoder* coder);
    bool EncodeInto(Track& track, TLameCoder* coder);
    std::unique_ptr<ITrackStream> StreamFor(const Track& track, TLameCoder* coder) const;
    // The next piece of the track; empty when it has ended or was cancelled.
    std::vector<std::uint8_t> NextPiece(Track& track);
    void Settle(Track& track, TState state, std::exception_ptr error);
    void DropPcm(Track& track);

    const TPcmInput input_;
    IOutputWrites& writes_;
    const std::size_t maxPcmBytes_;
    std::vector<std::unique_ptr<TLameCoder>> coders_;
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_;
    std::condition_variable workChanged_;  // for the workers: a track, PCM, an end or a cancel
    std::condition_variable poolChanged_;  // for the owner: PCM taken, a track settled
    std::deque<std::unique_ptr<Track>> tracks_;
    std::size_t nextUnclaimed_ = 0;
    std::size_t waitingBytes_ = 0;
    std::uint64_t encodedBytes_ = 0;
    std::uint64_t changes_ = 0;
    bool closing_ = false;
};

}  // namespace kestra
