#include "tools/disc_image.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kestra::discimage {
namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// A small LCG keeps the noise identical on every machine and compiler.
struct Lcg {
    std::uint32_t state;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    }
};

std::int16_t Clamp(double v) {
    long s = std::lround(v * 32767.0);
    if (s > 32767) return 32767;
    if (s < -32768) return -32768;
    return static_cast<std::int16_t>(s);
}

void Sample(const TrackSpec& layout, int track, long n, Lcg& rng, double& left, double& right) {
    double t = n / kRate;
    double base = 220.0 * (1.0 + 0.25 * (track % 5));
    switch (layout.content) {
        case Content::Silence:
            left = right = 0.0;
            break;
        case Content::Tone:
            left = 0.5 * std::sin(2 * kPi * base * t);
            right = 0.5 * std::sin(2 * kPi * base * 1.5 * t);
            break;
        case Content::Chord: {
            double chord = std::sin(2 * kPi * base * t) + std::sin(2 * kPi * base * 1.25 * t) +
                           std::sin(2 * kPi * base * 1.5 * t);
            left = 0.25 * chord;
            right = 0.25 * chord * std::cos(2 * kPi * 0.5 * t);
            break;
        }
        case Content::Noise:
            left = 0.3 * rng.Next();
            right = 0.3 * rng.Next();
            break;
        case Content::Sweep: {
            double f = 100.0 + 2000.0 * (t / 10.0);
            left = right = 0.4 * std::sin(2 * kPi * f * t);
            break;
        }
        case Content::Music: {
            // A melody of short notes over a chord with a little noise, silent for a quarter
            // second every four seconds.
            static const double scale[] = {1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8, 2.0};
            int note = static_cast<int>(t * 4) % 8;
            double env = std::exp(-6.0 * std::fmod(t, 0.25));
            double melody = env * std::sin(2 * kPi * base * 2 * scale[(note * 3 + track) % 8] * t);
            double pad = 0.3 * (std::sin(2 * kPi * base * t) + std::sin(2 * kPi * base * 1.5 * t));
            double hiss = 0.05 * rng.Next();
            double gate = std::fmod(t, 4.0) < 3.75 ? 1.0 : 0.0;
            left = gate * (0.45 * melody + 0.4 * pad + hiss);
            right = gate * (0.35 * melody + 0.45 * pad - hiss);
            break;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> TrackAudio(const TrackSpec& layout, int trackIndex) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(layout.sectors) * kSectorBytes);
    Lcg rng{static_cast<std::uint32_t>(0x9e3779b9u * (trackIndex + 1))};
    long frames = static_cast<long>(layout.sectors) * 588;
    for (long n = 0; n < frames; ++n) {
        double l = 0, r = 0;
        Sample(layout, trackIndex, n, rng, l, r);
        std::int16_t sl = Clamp(l), sr = Clamp(r);
        std::uint8_t* p = bytes.data() + n * 4;
        p[0] = static_cast<std::uint8_t>(sl & 0xff);
        p[1] = static_cast<std::uint8_t>((sl >> 8) & 0xff);
        p[2] = static_cast<std::uint8_t>(sr & 0xff);
        p[3] = static_cast<std::uint8_t>((sr >> 8) & 0xff);
    }
    return bytes;
}

Image WriteCueBin(const std::string& folder, const std::string& baseName, const std::vector<TrackSpec>& tracks) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    Image image;
    image.binPath = (fs::path(folder) / (baseName + ".bin")).string();
    image.cuePath = (fs::path(folder) / (baseName + ".cue")).string();

    std::ofstream bin(image.binPath, std::ios::binary | std::ios::trunc);
    std::ofstream cue(image.cuePath, std::ios::trunc);
    if (!bin || !cue) {
        throw std::runtime_error("cannot write disc image in " + folder);
    }
    cue << "REM Synthetic test disc, deterministic content\n";
    cue << "FILE \"" << baseName << ".bin\" BINARY\n";
    int start = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        image.starts.push_back(start);
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n    INDEX 01 %02d:%02d:%02d\n", i + 1,
                      start / (60 * 75), (start / 75) % 60, start % 75);
        cue << line;
        auto audio = TrackAudio(tracks[i], static_cast<int>(i));
        bin.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
        start += tracks[i].sectors;
    }
    image.starts.push_back(start);
    if (!bin.flush() || !cue.flush()) {
        throw std::runtime_error("cannot write disc image in " + folder);
    }
    return image;
}

std::vector<std::uint8_t> ReadTrackBytes(const Image& image, int trackIndex) {
    std::ifstream bin(image.binPath, std::ios::binary);
    std::size_t offset = static_cast<std::size_t>(image.starts.at(trackIndex)) * kSectorBytes;
    std::size_t size = static_cast<std::size_t>(image.starts.at(trackIndex + 1) - image.starts.at(trackIndex)) *
                       kSectorBytes;
    std::vector<std::uint8_t> bytes(size);
    bin.seekg(static_cast<std::streamoff>(offset));
    bin.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

}  // namespace kestra::discimage
