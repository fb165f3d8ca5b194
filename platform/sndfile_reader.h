#pragma once

// 16-bit interleaved samples from any WAV that libsndfile reads (8/24/32-bit PCM, float,
// WAVE_FORMAT_EXTENSIBLE), converted by the library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

namespace kestra::platform {

class SndfileReader {
public:
    // Reads the file open at `fd` from its first byte; the descriptor stays the caller's and must
    // outlive the reader. On failure IsOpen() is false and Error() says why.
    explicit SndfileReader(int fd);
    ~SndfileReader();
    SndfileReader(const SndfileReader&) = delete;
    SndfileReader& operator=(const SndfileReader&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Error() const { return error_; }
    int Channels() const { return channels_; }
    std::uint32_t Rate() const { return rate_; }
    std::uint64_t Frames() const { return frames_; }

    // Up to `frames` frames into `out` (frames x Channels() values); the frames read, 0 at the end.
    std::size_t Read(std::int16_t* out, std::size_t frames);

private:
    struct Close {
        void operator()(sf_private_tag* file) const;
    };
    std::unique_ptr<sf_private_tag, Close> file_;
    std::string error_;
    int channels_ = 0;
    std::uint32_t rate_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<float> floats_;
};

}  // namespace kestra::platform
