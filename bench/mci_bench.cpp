// The CD-audio device on a generated image with a 1-minute track, in one run:
//   CPU:  process CPU time (getrusage) around "play cdaudio from 1 wait" (1 min 10 s of audio, read
//         from the page cache) to out123's `test` output, summed over RUNS plays,
//         as a share of one core when the minute plays in real time (the output's pace does not
//         change the work: every sector is read once and handed over once).
//   lag:  while a play runs (each read slowed to 2 ms so that there is time to ask), the largest gap
//         between the sectors read for the output and the position reply, in seconds of audio.
//   poll: the player's 900 ms poll (media present, position, number of tracks, length track,
//         mode), mean wall time per poll, stopped and while playing.
// Usage: mci_bench [RUNS]

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folder.h"
#include "platform/drives.h"
#include "platform/mci.h"
#include "platform/mci_device.h"
#include "tools/disc_image.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestra::platform::mci::MciDevice;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Send(MciDevice& device, const std::string& command) {
    std::string reply;
    device.Send(command, reply);
    return reply;
}

// "tt:mm:ss:ff" back to sectors into the disc, given where each track starts.
int PositionSectors(const std::string& reply, const std::vector<int>& starts) {
    if (reply.size() < 11) {
        return -1;
    }
    int track = std::stoi(reply.substr(0, 2));
    int sectors = (std::stoi(reply.substr(3, 2)) * 60 + std::stoi(reply.substr(6, 2))) * 75 +
                  std::stoi(reply.substr(9, 2));
    return starts[static_cast<std::size_t>(track - 1)] + sectors;
}

// Counts the sectors read for the output; each read takes at least 2 ms.
class CountingReads : public kestra::platform::mci::ReadHook {
public:
    bool Read(void* buffer, std::int32_t lsn, std::uint32_t sectors,
              const kestra::platform::mci::SectorRead& drive) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        bool ok = drive(buffer, lsn, sectors);
        readEnd = lsn + static_cast<int>(sectors);
        return ok;
    }
    std::atomic<int> readEnd{0};
};

// The CPU time of all runs over the audio they played: a single minute costs about a clock tick,
// which is as coarse as getrusage may count.
double CpuShare(MciDevice& device, int runs, double audioSeconds) {
    double before = CpuSeconds();
    for (int i = 0; i < runs; ++i) {
        Send(device, "play cdaudio from 1 wait");
    }
    return (CpuSeconds() - before) / (audioSeconds * runs);
}

double MaxLagSeconds(MciDevice& device, const std::vector<int>& starts) {
    auto hook = std::make_shared<CountingReads>();
    device.SetReadHook(hook);
    Send(device, "play cdaudio from 1");
    int worst = 0;
    while (Send(device, "status cdaudio mode") == "playing") {
        int handed = hook->readEnd;
        int position = PositionSectors(Send(device, "status cdaudio position"), starts);
        worst = std::max(worst, handed - position);
    }
    device.SetReadHook(nullptr);
    return worst / 75.0;
}

double PollMilliseconds(MciDevice& device, int polls) {
    const char* queries[] = {"status cdaudio media present", "status cdaudio position",
                             "status cdaudio number of tracks", "status cdaudio length track 1",
                             "status cdaudio mode"};
    auto start = Clock::now();
    for (int i = 0; i < polls; ++i) {
        for (const char* query : queries) {
            Send(device, query);
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / polls;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    BenchFolder folder;
    kestra::discimage::Image image = kestra::discimage::WriteCueBin(
        folder.File(""), "minute",
        {{4500, kestra::discimage::Content::Music}, {750, kestra::discimage::Content::Noise}});
    kestra::platform::OverrideDriveList(
        std::vector<kestra::platform::DriveInfo>{{image.cuePath, "bench", true}});
    setenv("KESTRA_AUDIO", "test", 1);
    std::vector<int> starts(image.starts.begin(), image.starts.end());

    MciDevice device;
    Send(device, "open cdaudio wait shareable");
    // The play runs from track 1 to the end of the disc: 5250 sectors.
    double share = CpuShare(device, runs, 5250 / 75.0);
    std::printf("CPU while playing to the test output: %.3f%% of one core (goal < 2%%)\n", share * 100);

    double lag = MaxLagSeconds(device, starts);
    std::printf("position reply behind the audio handed to the output: at most %.3f s (goal < 0.2 s)\n", lag);

    std::printf("one poll (5 queries), stopped: %.4f ms (goal < 5 ms)\n", PollMilliseconds(device, 2000));
    auto hook = std::make_shared<CountingReads>();
    device.SetReadHook(hook);
    Send(device, "play cdaudio from 1");
    std::printf("one poll (5 queries), playing: %.4f ms\n", PollMilliseconds(device, 2000));
    Send(device, "close all");
    kestra::platform::mci::WaitForPlayThreads(std::chrono::seconds(5));
    return 0;
}
