/*
 * Builds a reproducible CD image for tests and demos. TrackAudio makes each track's bytes: audio
 * frames from fixed formulas and a seeded generator, or mode-1 data sectors. WriteCueBin walks the
 * track specs in order, writing each gap of zeros and then the track's bytes into one BIN, with a
 * CUE line per track at its INDEX 01. It records the start and length of each track in the
 * returned Image. ReadTrackBytes uses those positions to read one track back.
 */
#include "tools/disc_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kestra::discimage {
namespace {

// CD audio rate: frame n of a track lies at n / 44100 seconds.
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// A small LCG keeps the noise identical on every machine and compiler.
struct Lcg {
    // Set by the caller; the sequence depends only on this seed.
    std::uint32_t state;
    double Next() {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits scaled into [-1, 1): a shifted value of 0 gives -1.0 and 2^23 gives 0.0.
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    }
};

std::int16_t Clamp(double v) {
    // Values outside [-1, 1] saturate; 0.5 gives lround(16383.5) = 16384.
    long s = std::lround(v * 32767.0);
    if (s > 32767)
        return 32767;
    if (s < -32768)
        return -32768;
    return static_cast<std::int16_t>(s);
}

// The generator advances only for Noise and Music, so frames must be made in order from n = 0 for
// the noise to repeat.
void Sample(const TrackSpec& layout, int track, long n, Lcg& rng, double& left, double& right) {
    double t = n / kRate;
    // The pitch cycles every five tracks: index 0 gives 220 Hz, 1 gives 275 Hz, 4 gives 440 Hz,
    // and 5 gives 220 Hz again.
    double base = 220.0 * (1.0 + 0.25 * (track % 5));
    switch (layout.content) {
        case Content::Silence:
        // TrackAudio sends Data tracks to DataSectors before it calls this, so this case only
        // keeps the switch complete.
        case Content::Data:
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
            // A 0.5 Hz cosine swells the right channel, so the two channels differ.
            right = 0.25 * chord * std::cos(2 * kPi * 0.5 * t);
            break;
        }
        case Content::Noise:
            left = 0.3 * rng.Next();
            right = 0.3 * rng.Next();
            break;
        case Content::Sweep: {
            // Rises by 200 Hz a second from 100 Hz: 1100 Hz at t = 5 s.
            double f = 100.0 + 2000.0 * (t / 10.0);
            left = right = 0.4 * std::sin(2 * kPi * f * t);
            break;
        }
        case Content::Music: {
            // A melody of short notes over a chord with a little noise, silent for a quarter
            // second every four seconds.
            static const double scale[] = {1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8, 2.0};
            // The note changes every quarter second and repeats after eight notes.
            int note = static_cast<int>(t * 4) % 8;
            // Each note starts at 1 and decays to exp(-1.5), about 0.22, by the end of its quarter
            // second.
            double env = std::exp(-6.0 * std::fmod(t, 0.25));
            // Track 0, note 1 picks scale[3], 4/3 times twice the base pitch.
            double melody = env * std::sin(2 * kPi * base * 2 * scale[(note * 3 + track) % 8] * t);
            double pad = 0.3 * (std::sin(2 * kPi * base * t) + std::sin(2 * kPi * base * 1.5 * t));
            double hiss = 0.05 * rng.Next();
            // Zero while t mod 4 lies in [3.75, 4).
            double gate = std::fmod(t, 4.0) < 3.75 ? 1.0 : 0.0;
            left = gate * (0.45 * melody + 0.4 * pad + hiss);
            right = gate * (0.35 * melody + 0.45 * pad - hiss);
            break;
        }
    }
}

// Packs two decimal digits into one byte: 59 gives 5*16+9 = 0x59. It holds only for 0 to 99.
std::uint8_t Bcd(int value) {
    return static_cast<std::uint8_t>(value / 10 * 16 + value % 10);
}

// Mode-1 sectors: the 12-byte sync pattern, the address (minute, second, frame in BCD, counting the
// 150 sectors before sector 0) and the mode, then 2048 bytes of data. The EDC and ECC stay zero:
// nothing here reads a data sector's contents.
std::vector<std::uint8_t> DataSectors(const TrackSpec& layout, int trackIndex, int start) {
    // Zero-filled, so bytes 0 and 11 of the sync and everything after the 2048 data bytes stay
    // zero.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(layout.sectors) * kSectorBytes, 0);
    // A seed per track, from a different constant than the audio seed.
    Lcg rng{static_cast<std::uint32_t>(0x85ebca6bu * (trackIndex + 1))};
    for (int n = 0; n < layout.sectors; ++n) {
        std::uint8_t* sector = bytes.data() + static_cast<std::size_t>(n) * kSectorBytes;
        // Bytes 1 to 10 are 0xFF; with the zero bytes 0 and 11 they form the sync pattern.
        std::fill(sector + 1, sector + 11, std::uint8_t{0xFF});
        // Sector 0 of the image has address 150, written as 00:02:00.
        const int address = start + n + 150;
        sector[12] = Bcd(address / (60 * kSectorsPerSecond));
        sector[13] = Bcd(address / kSectorsPerSecond % 60);
        sector[14] = Bcd(address % kSectorsPerSecond);
        sector[15] = 1;
        for (int i = 0; i < 2048; ++i) {
            // Maps [-1, 1) to byte values 1 to 254.
            sector[16 + i] = static_cast<std::uint8_t>(rng.Next() * 127.0 + 128.0);
        }
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> TrackAudio(const TrackSpec& layout, int trackIndex, int start) {
    if (layout.content == Content::Data) {
        return DataSectors(layout, trackIndex, start);
    }
    // One sector is 588 frames of 4 bytes: 588 * 4 = 2352.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(layout.sectors) * kSectorBytes);
    Lcg rng{static_cast<std::uint32_t>(0x9e3779b9u * (trackIndex + 1))};
    long frames = static_cast<long>(layout.sectors) * 588;
    for (long n = 0; n < frames; ++n) {
        double l = 0, r = 0;
        Sample(layout, trackIndex, n, rng, l, r);
        std::int16_t sl = Clamp(l), sr = Clamp(r);
        // Each frame is left low byte, left high byte, right low byte, right high byte
        // (little-endian).
        std::uint8_t* p = bytes.data() + n * 4;
        p[0] = static_cast<std::uint8_t>(sl & 0xff);
        p[1] = static_cast<std::uint8_t>((sl >> 8) & 0xff);
        p[2] = static_cast<std::uint8_t>(sr & 0xff);
        p[3] = static_cast<std::uint8_t>((sr >> 8) & 0xff);
    }
    return bytes;
}

Image WriteCueBin(const std::string& folder, const std::string& baseName,
                  const std::vector<TrackSpec>& tracks) {
    namespace fs = std::filesystem;
    // Makes any missing parent folders; an existing folder is not an error.
    fs::create_directories(folder);
    Image image;
    image.binPath = (fs::path(folder) / (baseName + ".bin")).string();
    image.cuePath = (fs::path(folder) / (baseName + ".cue")).string();

    // trunc replaces any earlier image with the same name.
    std::ofstream bin(image.binPath, std::ios::binary | std::ios::trunc);
    std::ofstream cue(image.cuePath, std::ios::trunc);
    if (!bin || !cue) {
        throw std::runtime_error("cannot write disc image in " + folder);
    }
    cue << "REM Synthetic test disc, deterministic content\n";
    cue << "FILE \"" << baseName << ".bin\" BINARY\n";
    // Counts sectors from the start of the BIN, gaps included; the CUE times and Image.starts both
    // come from it.
    int start = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // The zero sectors are written but not listed in the sheet, so they count toward the track
        // before.
        const std::vector<char> gap(static_cast<std::size_t>(tracks[i].gapBefore) * kSectorBytes, 0);
        bin.write(gap.data(), static_cast<std::streamsize>(gap.size()));
        start += tracks[i].gapBefore;
        image.starts.push_back(start);
        image.lengths.push_back(tracks[i].sectors);
        char line[80];
        // Minute:second:frame with no 150-sector offset: start 1640 gives 00:21:65.
        std::snprintf(line, sizeof line, "  TRACK %02zu %s\n    INDEX 01 %02d:%02d:%02d\n", i + 1,
                      tracks[i].content == Content::Data ? "MODE1/2352" : "AUDIO", start / (60 * 75),
                      (start / 75) % 60, start % 75);
        cue << line;
        // A data track's bytes depend on start because each sector carries its own address.
        auto audio = TrackAudio(tracks[i], static_cast<int>(i), start);
        bin.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
        start += tracks[i].sectors;
    }
    // The lead-out: the sector just after the last track, since the last track has no gap after
    // it.
    image.starts.push_back(start);
    if (!bin.flush() || !cue.flush()) {
        throw std::runtime_error("cannot write disc image in " + folder);
    }
    return image;
}

std::vector<std::uint8_t> ReadTrackBytes(const Image& image, int trackIndex) {
    std::ifstream bin(image.binPath, std::ios::binary);
    // at() throws std::out_of_range for a track index the image does not have; a track at sector
    // 1640 starts at byte 1640 * 2352.
    std::size_t offset = static_cast<std::size_t>(image.starts.at(trackIndex)) * kSectorBytes;
    std::size_t size = static_cast<std::size_t>(image.lengths.at(trackIndex)) * kSectorBytes;
    std::vector<std::uint8_t> bytes(size);
    bin.seekg(static_cast<std::streamoff>(offset));
    bin.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

}  // namespace kestra::discimage
