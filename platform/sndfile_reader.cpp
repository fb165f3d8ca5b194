#include "platform/sndfile_reader.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace kestra::platform {

void SndfileReader::Close::operator()(sf_private_tag* file) const {
    sf_close(file);
}

SndfileReader::SndfileReader(int fd) {
    SF_INFO info{};
    // The library reads from the descriptor's position: the start of the file.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        error_ = "cannot seek";
        return;
    }
    file_.reset(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
    if (!file_) {
        error_ = sf_strerror(nullptr);
        return;
    }
    channels_ = info.channels;
    rate_ = info.samplerate > 0 ? static_cast<std::uint32_t>(info.samplerate) : 0;
    frames_ = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
}

SndfileReader::~SndfileReader() = default;

// Read as float and rounded here: libsndfile's own float-to-short conversion does not scale float
// files (their full scale is 1.0, so every sample came out as 0 or 1). Integer samples of up to 24
// bits pass through float exactly.
std::size_t SndfileReader::Read(std::int16_t* out, std::size_t frames) {
    floats_.resize(frames * static_cast<std::size_t>(channels_));
    const sf_count_t got = sf_readf_float(file_.get(), floats_.data(), static_cast<sf_count_t>(frames));
    if (got <= 0)
        return 0;
    const std::size_t values = static_cast<std::size_t>(got) * static_cast<std::size_t>(channels_);
    for (std::size_t i = 0; i < values; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(std::lrint(floats_[i] * 32768.0f), -32768L, 32767L));
    return static_cast<std::size_t>(got);
}

}  // namespace kestra::platform
