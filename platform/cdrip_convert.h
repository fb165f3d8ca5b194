#pragma once

// CD audio (16-bit stereo at 44100 Hz) into one of the ripper's output formats, streamed chunk by
// chunk, with a total that is exactly sectors × bytes per sector of the format.

#include <soxr.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cdrip.h"

namespace kestra::platform::cdrip {

struct SoxrDeleter {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};
using SoxrPtr = std::unique_ptr<soxr, SoxrDeleter>;

class FormatConverter {
public:
    // Throws std::runtime_error when the resampler cannot be made.
    FormatConverter(const OutputFormatInfo& format, std::int64_t totalSectors);

    // Appends the converted form of `frames` stereo frames (interleaved, native 16-bit) to `out`.
    void Convert(const std::int16_t* samples, std::size_t frames, std::vector<std::uint8_t>& out);
    // Appends what the resampler still holds, then pads or trims so that everything appended adds
    // up to the exact size of the span.
    void Finish(std::vector<std::uint8_t>& out);

private:
    void Append(const std::int16_t* samples, std::size_t count, std::vector<std::uint8_t>& out);
    void Resample(const std::int16_t* in, std::size_t frames, std::vector<std::uint8_t>& out);

    OutputFormatInfo format_;
    std::int64_t target_;
    std::int64_t produced_ = 0;
    SoxrPtr resampler_;
    std::vector<std::int16_t> mono_;
    std::vector<std::int16_t> resampled_;
};

}  // namespace kestra::platform::cdrip
