/*
 * Turns CD audio into one of six output formats. FormatInfo gives each format's channels, rate and
 * bytes per sector. FormatConverter first averages stereo to mono when the format has one channel,
 * then resamples through libsoxr when the rate is below 44100 Hz, and appends the bytes to the
 * caller's buffer. Append stops at target_ (sectors × bytes per sector), and Finish flushes the
 * resampler and pads with zeros up to that total, so the output length depends only on the range.
 * Callers run Convert chunk by chunk, then Finish once.
 */
#include "platform/cdrip_convert.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kestra::platform::cdrip {
namespace {

// Append copies the int16 samples byte for byte, so the bytes come out little-endian only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "PCM is delivered little-endian as stored");

constexpr int kCdRate = 44100;

}  // namespace

const OutputFormatInfo* FormatInfo(int outputFormat) {
    // bytesPerSector is 588 frames × channels × 2 bytes × rate / 44100; for example, ordinal 3
    // (mono, 22050 Hz) gives 588 × 1 × 2 / 2 = 588.
    static constexpr OutputFormatInfo formats[kOutputFormatCount] = {
        {2, 44100, 2352}, {1, 44100, 1176}, {2, 22050, 1176},
        {1, 22050, 588},  {2, 11025, 588},  {1, 11025, 294},
    };
    if (outputFormat < 0 || outputFormat >= kOutputFormatCount) {
        return nullptr;
    }
    return &formats[outputFormat];
}

// target_ is in bytes: 10 sectors in format 2 give 11760. At 44100 Hz resampler_ stays null and
// Convert only copies.
FormatConverter::FormatConverter(const OutputFormatInfo& format, std::int64_t totalSectors)
    : format_(format), target_(totalSectors * format.bytesPerSector) {
    if (format_.sampleRate == kCdRate) {
        return;
    }
    // No dither: the same disc must always give the same file.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    // The channel count is the format's own, since mono averaging happens before the resampler
    // sees the samples.
    resampler_.reset(soxr_create(kCdRate, format_.sampleRate, static_cast<unsigned>(format_.channels), &error,
                                 &io, &quality, nullptr));
    if (error || !resampler_) {
        throw std::runtime_error(std::string("cannot create the resampler: ") + soxr_strerror(error));
    }
}

void FormatConverter::Convert(const std::int16_t* samples, std::size_t frames,
                              std::vector<std::uint8_t>& out) {
    const std::int16_t* source = samples;
    if (format_.channels == 1) {
        // mono_ is kept between calls, so its storage is reused chunk after chunk.
        mono_.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            // The floor of the mean: (L + R) >> 1 never leaves the 16-bit range.
            mono_[i] = static_cast<std::int16_t>((samples[2 * i] + samples[2 * i + 1]) >> 1);
        }
        source = mono_.data();
    }
    if (resampler_) {
        Resample(source, frames, out);
    } else {
        Append(source, frames * static_cast<std::size_t>(format_.channels), out);
    }
}

// Drives soxr until the input is consumed, or, with a null input, until the flush yields nothing
// more.
void FormatConverter::Resample(const std::int16_t* in, std::size_t frames, std::vector<std::uint8_t>& out) {
    const auto channels = static_cast<std::size_t>(format_.channels);
    do {
        // This is the expected output plus a margin: 15288 frames (26 sectors) at 22050 Hz give
        // 7644 + 256 = 7900 frames of room.
        std::size_t room = frames * static_cast<std::size_t>(format_.sampleRate) / kCdRate + 256;
        resampled_.resize(room * channels);
        std::size_t used = 0;
        std::size_t made = 0;
        soxr_process(resampler_.get(), in, frames, &used, resampled_.data(), room, &made);
        Append(resampled_.data(), made * channels, out);
        if (in) {
            in += used * channels;
            frames -= used;
        }
        if (!in && made == 0) {
            return;  // flushed
        }
        // If soxr neither takes input nor gives output, another pass would loop forever.
        if (in && used == 0 && made == 0) {
            return;
        }
    } while (frames > 0 || !in);
}

// count is in samples, not frames. Output beyond target_ is dropped, which trims the resampler's
// excess.
void FormatConverter::Append(const std::int16_t* samples, std::size_t count, std::vector<std::uint8_t>& out) {
    auto bytes = static_cast<std::int64_t>(count * sizeof(std::int16_t));
    bytes = std::min(bytes, target_ - produced_);
    if (bytes <= 0) {
        return;
    }
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(bytes));
    std::memcpy(out.data() + at, samples, static_cast<std::size_t>(bytes));
    produced_ += bytes;
}

// After Finish, produced_ equals target_, so a later Convert would append nothing.
void FormatConverter::Finish(std::vector<std::uint8_t>& out) {
    if (resampler_) {
        Resample(nullptr, 0, out);
    }
    if (produced_ < target_) {
        // The resampler's tail falls a few samples short of the exact ratio at most.
        out.resize(out.size() + static_cast<std::size_t>(target_ - produced_), 0);
        produced_ = target_;
    }
}

}  // namespace kestra::platform::cdrip
