#include "rip/TrackFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kestra {
namespace {

class TSystemWrites : public IOutputWrites {
public:
    long Write(int fd, const void* data, std::size_t size) override { return ::write(fd, data, size); }
    long WriteAt(int fd, const void* data, std::size_t size, long long offset) override {
        return ::pwrite(fd, data, size, static_cast<off_t>(offset));
    }
    int Close(int fd) override { return ::close(fd); }
};

std::string OpenFailure(int error) {
    // O_NOFOLLOW reports a link at the name as a loop, which would tell the user nothing.
    return error == ELOOP ? std::string("It is a symbolic link") : std::string(std::strerror(error));
}

}  // namespace

IOutputWrites& SystemWrites() {
    static TSystemWrites writes;
    return writes;
}

// ---- TOutputFile ----

TOutputFile::TOutputFile(std::string name, IOutputWrites& writes) : name_(std::move(name)), writes_(writes) {
    // Non-blocking, so that a pipe at the name fails at once instead of hanging the rip.
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0) {
        throw EKestraError("Cannot create file \"" + name_ + "\". " + OpenFailure(errno));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw EKestraError("Cannot create file \"" + name_ + "\". It is not a regular file");
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
}

TOutputFile::~TOutputFile() {
    if (fd_ >= 0) {
        writes_.Close(fd_);
    }
    if (!finished_) {
        RemoveIfStillOurs();
    }
}

void TOutputFile::Write(const void* data, std::size_t size) {
    Fully(size, [&](std::size_t done) {
        return writes_.Write(fd_, static_cast<const char*>(data) + done, size - done);
    });
}

void TOutputFile::WriteAt(off_t offset, const void* data, std::size_t size) {
    Fully(size, [&](std::size_t done) {
        return writes_.WriteAt(fd_, static_cast<const char*>(data) + done, size - done,
                               offset + static_cast<off_t>(done));
    });
}

void TOutputFile::Close() {
    int fd = std::exchange(fd_, -1);
    if (writes_.Close(fd) != 0) {
        Fail(std::strerror(errno));
    }
    finished_ = true;
}

template <class Step>
void TOutputFile::Fully(std::size_t size, Step step) {
    std::size_t done = 0;
    while (done < size) {
        long n = step(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Fail(std::strerror(errno));
        }
        if (n == 0) {
            Fail("The file system took no more bytes");
        }
        done += static_cast<std::size_t>(n);
    }
}

void TOutputFile::Fail(const std::string& reason) const {
    throw ECDRIPError("Write error \"" + name_ + "\". " + reason);
}

// Another program may have put its own file at the name meanwhile; that one stays.
void TOutputFile::RemoveIfStillOurs() const {
    struct stat st {};
    if (::lstat(name_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
        ::unlink(name_.c_str());
    }
}

// ---- TMp3Stream ----

TMp3Stream::TMp3Stream(TLameCoder& coder, const TPcmInput& input, TTagValues tag)
    : coder_(coder), tag_(std::move(tag)) {
    // The stream is told what PCM it gets; the frames' mode and rates stay the user's settings.
    if (coder_.InitStream(input) != 0 || coder_.SamplesPerChunk() == 0) {
        throw ECDRIPError("Encoder initialization failure");
    }
    open_ = true;
    // The 16-bit values of one MP3 frame, as bytes of the stream's own channel count.
    chunkBytes_ =
        static_cast<std::size_t>(coder_.SamplesPerChunk()) * static_cast<std::size_t>(input.channels);
    mp3_.resize(coder_.OutputBufferSize());
    chunk_.resize(chunkBytes_ / 2);
    held_.reserve(chunkBytes_);
}

TMp3Stream::~TMp3Stream() {
    if (open_) {
        coder_.CloseStream();
    }
}

void TMp3Stream::Start(TOutputFile& file) {
    const QByteArray room = Mp3TagRoom(tag_);
    file.Write(room.constData(), static_cast<std::size_t>(room.size()));
    audioStart_ = room.size();
}

void TMp3Stream::Take(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file) {
    if (!held_.empty()) {
        const std::size_t part = std::min(chunkBytes_ - held_.size(), bytes);
        held_.insert(held_.end(), pcm, pcm + part);
        pcm += part;
        bytes -= part;
        if (held_.size() < chunkBytes_) {
            return;
        }
        EncodeChunk(held_.data(), chunkBytes_, file);
        held_.clear();
    }
    for (; bytes >= chunkBytes_; pcm += chunkBytes_, bytes -= chunkBytes_) {
        EncodeChunk(pcm, chunkBytes_, file);
    }
    held_.assign(pcm, pcm + bytes);
}

void TMp3Stream::Finish(TOutputFile& file) {
    if (held_.size() >= 2) {
        // The PCM after the last whole encoder chunk: a shorter last chunk, not dropped.
        EncodeChunk(held_.data(), held_.size() & ~std::size_t{1}, file);
    }
    held_.clear();
    std::uint32_t out = 0;
    coder_.DeinitStream(mp3_.data(), out);
    file.Write(mp3_.data(), std::min<std::size_t>(out, mp3_.size()));
    // Over the frame the encoder reserved, now that the length is known.
    coder_.InfoFrame(mp3_.data(), out);
    file.WriteAt(audioStart_, mp3_.data(), std::min<std::size_t>(out, mp3_.size()));
    open_ = false;
    coder_.CloseStream();
}

void TMp3Stream::WriteTag(const QString& fileName) const {
    if (audioStart_ == 0) {
        return;
    }
    try {
        WriteMp3Tag(fileName, tag_);
    } catch (const EKestraError& e) {
        throw ECDRIPError(e.what());
    }
}

void TMp3Stream::EncodeChunk(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file) {
    // The bytes may lie at any address; the encoder takes aligned 16-bit values.
    std::memcpy(chunk_.data(), pcm, bytes);
    std::uint32_t out = 0;
    coder_.EncodeChunk(chunk_.data(), static_cast<std::uint32_t>(bytes / 2), mp3_.data(), out);
    file.Write(mp3_.data(), std::min<std::size_t>(out, mp3_.size()));
}

}  // namespace kestra
