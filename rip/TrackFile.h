#pragma once

// The file a ripped track goes into and the MP3 stream that fills it: one piece shared by the
// ripper, which encodes as it reads, and the rip job's encoder workers, which encode a track the
// ripper handed over as PCM. Sharing it is what keeps their MP3 files byte for byte the same.

#include <sys/types.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encode/LameCoder.h"
#include "encode/Mp3Tags.h"
#include "platform/error.h"

namespace kestra {

class ECDRIPError : public EKestraError {
public:
    using EKestraError::EKestraError;
};

// How the ripper stores bytes in its output file and closes it: the system calls in the program, a
// disk that fills up or fails in tests. Each call answers as its system call does (−1 and errno).
// The rip job's workers call it from their own threads, one file each.
class IOutputWrites {
public:
    virtual ~IOutputWrites() = default;
    virtual long Write(int fd, const void* data, std::size_t size) = 0;
    virtual long WriteAt(int fd, const void* data, std::size_t size, long long offset) = 0;
    virtual int Close(int fd) = 0;
};

// The system calls; stateless, so one object serves every thread.
IOutputWrites& SystemWrites();

// The output file, unbuffered, so that a full disc shows at the write that did not fit. It is
// unfinished until Close succeeds: going away before that removes it, so that no file claims audio
// it does not hold. A symbolic link at the name is refused, never followed; a file there is replaced.
class TOutputFile {
public:
    // `name` in the file system's encoding. Raises EKestraError "Cannot create file …".
    TOutputFile(std::string name, IOutputWrites& writes);
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile();

    // Every byte or ECDRIPError naming the file and the reason.
    void Write(const void* data, std::size_t size);
    void WriteAt(off_t offset, const void* data, std::size_t size);
    // close() reports delayed write errors (NFS, some full disks): only then is the file whole.
    void Close();

private:
    template <class Step>
    void Fully(std::size_t size, Step step);
    [[noreturn]] void Fail(const std::string& reason) const;
    void RemoveIfStillOurs() const;

    std::string name_;
    IOutputWrites& writes_;
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool finished_ = false;
};

// One MP3 stream of a coder, fed PCM in pieces of any size, and the file it fills: room for the
// ID3 tag, the audio, the Info frame over the frame the encoder reserved, then the tag. The encoder
// gets whole chunks of the stream's size however the PCM arrives, and the rest as one shorter last
// chunk, so the MP3 depends only on the audio, the coder's settings and the tag. The coder is used
// by one thread at a time.
class TMp3Stream {
public:
    // Raises ECDRIPError "Encoder initialization failure" when the coder refuses the stream. `tag`
    // is what the finished file's tag says; empty values write none.
    TMp3Stream(TLameCoder& coder, const TPcmInput& input, TTagValues tag);
    TMp3Stream(const TMp3Stream&) = delete;
    TMp3Stream& operator=(const TMp3Stream&) = delete;
    ~TMp3Stream();  // closes a stream that was not finished

    // Before any audio: the room the tag is later written into.
    void Start(TOutputFile& file);
    void Take(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file);
    // The PCM held back, the encoder's last frames and the Info frame into `file`; the stream is
    // then closed.
    void Finish(TOutputFile& file);
    // Once `file` is closed: the tag into its room. A tag that cannot be written raises
    // ECDRIPError naming the file and leaves the whole audio in it.
    void WriteTag(const QString& fileName) const;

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

}  // namespace kestra
