#pragma once

// The file a ripped track goes into and the MP3 or FLAC stream that fills it: one piece shared by
// the ripper, which encodes as it reads, and the rip job's encoder workers, which encode a track
// the ripper handed over as PCM. Sharing it is what keeps their files byte for byte the same.

#include <sys/types.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "encode/FlacEncoder.h"
#include "encode/FlacTags.h"
#include "encode/LameCoder.h"
#include "encode/Mp3Tags.h"
#include "platform/error.h"
#include "platform/output_file.h"

namespace kestra {

class ECDRIPError : public EKestraError {
public:
    using EKestraError::EKestraError;
};

// How the ripper stores bytes in its output file and closes it: the system calls in the program, a
// disk that fills up or fails in tests. The rip job's workers call it from their own threads.
using IOutputWrites = platform::IFileWrites;

// The system calls; stateless, so one object serves every thread.
IOutputWrites& SystemWrites();

// A track's output file. It is filled under a hidden temporary name beside its own and takes that
// name only at Commit, complete or stopped by the user: going away before removes it, so that no
// file under a track's name is ever cut (by an error, a kill or a power cut). Unbuffered, so that a
// full disc shows at the write that did not fit. A symbolic link or special file at the name is
// refused, never followed; a plain file there goes to the Trash when the new one takes its name.
class TOutputFile {
public:
    // `name` in the file system's encoding. Raises EKestraError "Cannot create file …".
    TOutputFile(std::string name, IOutputWrites& writes);
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Every byte or ECDRIPError naming the file and the reason.
    void Write(const void* data, std::size_t size);
    void WriteAt(off_t offset, const void* data, std::size_t size);
    // Flushed to the disk and closed; a late write error (NFS, some full disks) shows here.
    void Close();
    // The closed file takes its name.
    void Commit();

    const std::string& Name() const { return file_.Path(); }
    // Where the bytes are until the commit.
    const std::string& TempName() const { return file_.TempPath(); }

private:
    template <class Call>
    void Guarded(Call call);

    platform::OutputFile file_;
};

// A track's encoded stream, fed PCM in pieces of any size, and the file it fills. Start, Take,
// Finish, then (once the file is closed, before its commit) WriteTag. One thread at a time.
class ITrackStream {
public:
    virtual ~ITrackStream() = default;
    virtual void Start(TOutputFile& file) = 0;
    virtual void Take(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file) = 0;
    virtual void Finish(TOutputFile& file) = 0;
    virtual void WriteTag(const TOutputFile& file) const = 0;
};

// One MP3 stream of a coder, fed PCM in pieces of any size, and the file it fills: room for the
// ID3 tag, the audio, the Info frame over the frame the encoder reserved, then the tag. The encoder
// gets whole chunks of the stream's size however the PCM arrives, and the rest as one shorter last
// chunk, so the MP3 depends only on the audio, the coder's settings and the tag. The coder is used
// by one thread at a time.
class TMp3Stream : public ITrackStream {
public:
    // Raises ECDRIPError "Encoder initialization failure" when the coder refuses the stream. `tag`
    // is what the finished file's tag says; empty values write none.
    TMp3Stream(TLameCoder& coder, const TPcmInput& input, TTagValues tag);
    TMp3Stream(const TMp3Stream&) = delete;
    TMp3Stream& operator=(const TMp3Stream&) = delete;
    ~TMp3Stream() override;  // closes a stream that was not finished

    // Before any audio: the room the tag is later written into.
    void Start(TOutputFile& file) override;
    void Take(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file) override;
    // The PCM held back, the encoder's last frames and the Info frame into `file`; the stream is
    // then closed.
    void Finish(TOutputFile& file) override;
    // Once `file` is closed, before its commit: the tag into its room. A tag that cannot be written
    // raises ECDRIPError naming the file and leaves the whole audio in it.
    void WriteTag(const TOutputFile& file) const override;

private:
    void EncodeChunk(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file);

    TLameCoder& coder_;
    const TTagValues tag_;
    off_t audioStart_ = 0;  // after the room for the tag
    bool open_ = false;
    std::size_t chunkBytes_ = 0;
    std::vector<std::uint8_t> held_;  // less than one chunk, waiting for the rest
    std::vector<std::int16_t> chunk_;
    std::vector<std::uint8_t> mp3_;
};

// One FLAC stream of libFLAC (16-bit samples at the input's rate and channels) and the file it
// fills: the metadata (STREAMINFO, the encoder's vendor comment, a seek table with a point every 10
// seconds of the expected length, room for the comments), then the frames. At Finish the encoder
// goes back and writes the STREAMINFO's true length, frame sizes and MD5 of the samples, and the
// seek table's offsets, so that a stopped rip is a valid FLAC file of what was read. libFLAC
// buffers whole blocks itself, so the file depends only on the samples, the settings and the tag.
class TFlacStream : public ITrackStream {
public:
    // `expectedSamples` (a channel's) places the seek points; 0 writes no seek table. Raises
    // ECDRIPError "Encoder initialization failure" when libFLAC refuses the settings.
    TFlacStream(const TPcmInput& input, std::uint64_t expectedSamples, const TFlacSettings& settings,
                TFlacComments comments);
    TFlacStream(const TFlacStream&) = delete;
    TFlacStream& operator=(const TFlacStream&) = delete;
    ~TFlacStream() override;  // an unfinished stream writes nothing more

    // The metadata. Write errors raise ECDRIPError naming the file.
    void Start(TOutputFile& file) override;
    void Take(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file) override;
    // The last frame and the final metadata. A verify mismatch raises ECDRIPError "Write error …".
    void Finish(TOutputFile& file) override;
    void WriteTag(const TOutputFile& file) const override;

    // The rip's CRC32, known once the whole track is read; before Finish's WriteTag.
    void SetCrc32(std::uint32_t crc);
    // Samples a channel the stream has taken.
    std::uint64_t Samples() const { return samples_; }

private:
    static FLAC__StreamEncoderWriteStatus WriteTo(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                  std::size_t bytes, std::uint32_t samples,
                                                  std::uint32_t frame, void* self);
    static FLAC__StreamEncoderSeekStatus SeekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self);
    static FLAC__StreamEncoderTellStatus TellOf(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self);
    void Encode(const std::uint8_t* pcm, std::size_t frames);
    // After a libFLAC call that failed: the write error a callback caught, else the encoder's state.
    [[noreturn]] void Raise(const char* what) const;

    const TPcmInput input_;
    const std::uint64_t expectedSamples_;
    TFlacComments comments_;
    FlacEncoderPtr encoder_;
    FlacMetadataPtr seekTable_;
    FlacMetadataPtr padding_;
    TOutputFile* file_ = nullptr;  // from Start until Finish
    std::string fileName_;
    std::uint64_t position_ = 0;
    std::uint64_t length_ = 0;
    std::exception_ptr writeError_;
    std::size_t frameBytes_ = 0;      // one sample of every channel
    std::vector<std::uint8_t> held_;  // less than one frame, waiting for the rest
    std::vector<FLAC__int32> buffer_;
    std::uint64_t samples_ = 0;
    bool started_ = false;
};

}  // namespace kestra
