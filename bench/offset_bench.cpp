// The read-offset search against a WAV rip of the tracks it reads, in process, on a generated
// 12-track image (about three and a half minutes a track) whose AccurateRip entry, served by the
// tests' own database server on 127.0.0.1, is that of drives with read offset +6:
//   search:  FindReadOffset (the entry's lookup, tracks 2 and 3 read once with ten sectors either
//            side under full paranoia, the checksums at every offset)
//   rip:     TCDRIP::RipTrack of tracks 2 and 3 to WAV (full paranoia, checksums on)
// Times are medians of a few runs, the two alternated so that both see the same machine; the image
// is in the page cache. Then the search's arithmetic alone on the two tracks already read.
// Usage: offset_bench [RUNS]

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "platform/accuraterip_offset.h"
#include "platform/drives.h"
#include "rip/CDRIP.h"
#include "rip/CdRip_dll.h"
#include "tests/fixtures/cddb_server.h"
#include "tests/fixtures/offset_entry.h"
#include "tools/disc_image.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ar = kestra::platform::accuraterip;

constexpr int kOffset = 6;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<kestra::discimage::TrackSpec> TwelveTracks() {
    const int seconds[12] = {215, 187, 243, 198, 176, 231, 205, 264, 192, 221, 184, 250};
    std::vector<kestra::discimage::TrackSpec> tracks;
    for (int length : seconds) {
        tracks.push_back({length * kestra::discimage::kSectorsPerSecond, kestra::discimage::Content::Music});
    }
    return tracks;
}

double Search(const kestra::platform::DriveInfo& drive) {
    const auto start = Clock::now();
    const ar::OffsetSearch search = ar::FindReadOffset(drive);
    const double seconds = Seconds(start);
    if (search.taken != kOffset || search.tried != std::vector<int>{2, 3}) {
        std::printf("the search did not find +%d in tracks 2 and 3: %s\n", kOffset, search.error.c_str());
    }
    return seconds;
}

double Rip(const BenchFolder& folder, int run) {
    kestra::TCDRIP ripper(nullptr, std::make_shared<kestra::TRealCdRipLibrary>());
    ripper.SetWriteWAV(true);
    const auto start = Clock::now();
    for (int track : {2, 3}) {
        const QString file = QString::fromStdString(
            folder.File("rip" + std::to_string(run) + "_" + std::to_string(track) + ".wav"));
        ripper.RipTrack(track, file);
        QFile::remove(file);
    }
    return Seconds(start);
}

// The arithmetic alone: every offset of both tracks against the entry, on reads already made.
double Arithmetic(const kestra::platform::DriveInfo& drive, const std::vector<ar::Pressing>& entry,
                  int runs) {
    kestra::platform::CdioPtr cdio = kestra::platform::OpenDrive(drive);
    const kestra::platform::DiscToc toc = *kestra::platform::ReadDriveToc(cdio);
    std::vector<ar::PaddedTrack> read;
    for (std::size_t k : {std::size_t{1}, std::size_t{2}}) {
        read.push_back(*ar::ReadPadded(drive, toc, k, {}, nullptr));
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        for (const ar::PaddedTrack& track : read) {
            if (ar::MatchTrack(track, entry).empty()) {
                std::printf("track %d matches at no offset\n", track.number);
            }
        }
        times.push_back(Seconds(start));
    }
    return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    BenchFolder folder;
    setenv("KESTRA_HOME", folder.File("").c_str(), 1);

    std::printf("writing the image (12 tracks, %d minutes)...\n", 2566 / 60);
    const std::vector<kestra::discimage::TrackSpec> tracks = TwelveTracks();
    const kestra::discimage::Image image = kestra::discimage::WriteCueBin(folder.File(""), "bench", tracks);
    std::string entryBytes;
    {
        const kestra::testing::ShiftedEntries entries(image, tracks);
        entryBytes = entries.PressingAt(kOffset, 10);
    }
    kestra::testing::CddbTestServer server;
    kestra::testing::AccurateRipServerOverride accurateRip(server);
    server.RawReply("", kestra::testing::Http200(entryBytes));

    const kestra::platform::DriveInfo drive = *kestra::platform::ResolveDrive(image.cuePath);
    kestra::platform::OverrideDriveList(std::vector<kestra::platform::DriveInfo>{drive});
    {
        std::ifstream bin(image.binPath, std::ios::binary);  // the page cache, for both sides
        std::vector<char> chunk(1 << 20);
        while (bin.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        }
    }

    std::vector<double> search, rip;
    for (int i = 0; i < runs; ++i) {
        search.push_back(Search(drive));
        rip.push_back(Rip(folder, i));
    }
    const std::vector<ar::Pressing> entry = ar::ParseEntry(
        entryBytes, ar::IdsOf(*kestra::platform::ReadDriveToc(kestra::platform::OpenDrive(drive))));
    const double arithmetic = Arithmetic(drive, entry, runs);
    kestra::platform::OverrideDriveList(std::nullopt);

    std::printf("tracks 2 and 3 (%d s of audio), medians of %d runs:\n", 187 + 243, runs);
    std::printf("  offset search %.3f s   WAV rip %.3f s   ratio %.2f (goal <= 1.5)\n", Median(search),
                Median(rip), Median(search) / Median(rip));
    std::printf("  of the search, the checksums at all %d offsets of both tracks: %.1f ms\n",
                2 * ar::kOffsetReach + 1, arithmetic * 1000);
    return 0;
}
