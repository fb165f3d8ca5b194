#pragma once

// Audio for the encoder tests: deterministic PCM, WAV files around it, and what mpg123 (an
// independent decoder) makes of an MP3 file.

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/file_text.h"

namespace kestra::testing {

// A 440 Hz tone on the left (or only) channel and 660 Hz on the right, at half scale.
inline std::vector<std::int16_t> Tone(std::uint32_t frames, int channels, std::uint32_t rate) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * channels);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double hz = c == 0 ? 440.0 : 660.0;
            pcm[static_cast<std::size_t>(i) * channels + c] =
                static_cast<std::int16_t>(16000.0 * std::sin(2.0 * M_PI * hz * i / rate));
        }
    }
    return pcm;
}

inline void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A RIFF/WAVE header for 16-bit PCM; `extraFmtBytes` lengthens the format chunk (a header longer
// than 44 bytes, as some writers make it).
inline std::string WavHeader(std::uint32_t dataBytes, int channels, std::uint32_t rate,
                             std::uint32_t extraFmtBytes = 0, std::uint16_t blockAlign = 0) {
    if (blockAlign == 0)
        blockAlign = static_cast<std::uint16_t>(channels * 2);
    std::string h = "RIFF";
    PutLe(h, 36 + extraFmtBytes + dataBytes, 4);
    h += "WAVEfmt ";
    PutLe(h, 16 + extraFmtBytes, 4);
    PutLe(h, 1, 2);
    PutLe(h, static_cast<std::uint32_t>(channels), 2);
    PutLe(h, rate, 4);
    PutLe(h, rate * blockAlign, 4);
    PutLe(h, blockAlign, 2);
    PutLe(h, 16, 2);
    h.append(extraFmtBytes, '\0');
    h += "data";
    PutLe(h, dataBytes, 4);
    return h;
}

inline std::string Bytes(const std::vector<std::int16_t>& pcm) {
    return std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
}

struct Decoded {
    bool ok = false;
    int channels = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> pcm;  // interleaved
    std::size_t Frames() const { return channels == 0 ? 0 : pcm.size() / channels; }
};

// Decodes with mpg123 into a WAV file and reads back its format and samples.
inline Decoded DecodeMp3(const std::string& mp3, const std::string& wavOut) {
    Decoded result;
    QProcess mpg123;
    mpg123.start("mpg123", {"-q", "-w", QString::fromStdString(wavOut), QString::fromStdString(mp3)});
    if (!mpg123.waitForFinished(60000) || mpg123.exitCode() != 0)
        return result;
    const std::string wav = ReadAll(wavOut);
    if (wav.size() < 44 || wav.compare(8, 4, "WAVE") != 0)
        return result;
    // mpg123 writes the canonical 44-byte header.
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::memcpy(&channels, wav.data() + 22, 2);
    std::memcpy(&rate, wav.data() + 24, 4);
    result.channels = channels;
    result.rate = rate;
    result.pcm.resize((wav.size() - 44) / 2);
    std::memcpy(result.pcm.data(), wav.data() + 44, result.pcm.size() * 2);
    result.ok = true;
    return result;
}

inline double Rms(const std::vector<std::int16_t>& pcm) {
    double sum = 0;
    for (std::int16_t v : pcm)
        sum += static_cast<double>(v) * v;
    return pcm.empty() ? 0 : std::sqrt(sum / pcm.size());
}

}  // namespace kestra::testing
