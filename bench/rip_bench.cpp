// Ripping side by side with the peer tools, on a generated image with a 1-minute and a 10-minute
// track, in one run:
//   WAV:  kestra-cli rip IMAGE 2 out.wav                       vs  cd-paranoia -d IMAGE -w 2 out.wav
//   MP3:  kestra-cli rip IMAGE 2 out.wav --mp3 --bitrate 128   vs  cd-paranoia -d IMAGE -r 2 - | lame -r -m s
//   -b 128 - out.mp3 peak memory (max RSS) of kestra-cli on the 1- and the 10-minute track, WAV and MP3; the
//   longest gap between two processings of window events during an in-process MP3 rip.
// Times are medians of a few runs, each pair run back to back; the image is in the page cache.
// Memory: paranoia's caches fill during the first minutes of a track and then stay put, so a
// 1-minute track peaks a little lower than any longer one.
// The checksums of a rip and a read offset, each against a rip without, in process on the 10-minute
// track.
// Usage: rip_bench [RUNS]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "encode/LameCoder.h"
#include "platform/cdrip.h"
#include "platform/drives.h"
#include "rip/CDRIP.h"
#include "tools/disc_image.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

// Runs a shell command line as a child; its wall time and peak resident memory.
Run Measure(const std::string& command) {
    Run run;
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", ("(" + command + ") >/dev/null 2>&1").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.maxRssKb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

void SideBySide(const char* label, const std::string& ours, const std::string& theirs, int runs) {
    std::vector<double> a;
    std::vector<double> b;
    for (int i = 0; i < runs; ++i) {
        Run x = Measure(ours);
        Run y = Measure(theirs);
        if (x.status != 0 || y.status != 0) {
            std::printf("%s: a command failed (%d, %d)\n", label, x.status, y.status);
            return;
        }
        a.push_back(x.seconds);
        b.push_back(y.seconds);
    }
    double ma = Median(a);
    double mb = Median(b);
    std::printf("%-34s kestra %7.3f s   peer %7.3f s   ratio %.2f\n", label, ma, mb, ma / mb);
}

// The longest time between two OnProgress calls (each followed by the window's event processing)
// of an in-process MP3 rip, and the rip's total time.
void EventGaps(const std::string& cue, int track, bool readAhead) {
    kestra::platform::OverrideDriveList(std::vector<kestra::platform::DriveInfo>{{cue, "bench image", true}});
    kestra::platform::cdrip::SetReadAhead(readAhead);
    kestra::TLameCoder coder(nullptr, kestra::RealLameLibrary());
    kestra::TCDRIP ripper(nullptr, std::make_shared<kestra::TRealCdRipLibrary>());
    ripper.SetCoder(&coder);
    ripper.SetEncode(true);
    QTemporaryDir out;
    double longest = 0;
    int calls = 0;
    auto last = Clock::now();
    auto start = last;
    ripper.OnProgress = [&](QObject*, std::uint16_t) {
        auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        ++calls;
    };
    ripper.RipTrack(track, out.filePath("gap.wav"));
    double total = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "MP3 rip in process, read-ahead %-3s  longest gap between event processings %.1f ms "
        "(%d chunk calls, %.2f s)\n",
        readAhead ? "on" : "off", longest, calls, total);
    kestra::platform::OverrideDriveList(std::nullopt);
    kestra::platform::cdrip::SetReadAhead(true);
}

// In-process WAV rips of the 10-minute track, alternated so that both sides see the same machine:
// the checksums on against off, and a read offset against none.
void ProofCosts(const std::string& cue, int runs) {
    kestra::platform::OverrideDriveList(std::vector<kestra::platform::DriveInfo>{{cue, "bench image", true}});
    QTemporaryDir out;
    auto rip = [&](bool checksums, std::int32_t offset) {
        kestra::platform::cdrip::SetTrackChecksums(checksums);
        kestra::TCDRIP ripper(nullptr, std::make_shared<kestra::TRealCdRipLibrary>());
        ripper.SetWriteWAV(true);
        ripper.SetReadOffset(offset);
        auto start = Clock::now();
        ripper.RipTrack(2, out.filePath("proof.wav"));
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> with, without, shifted, plain;
    for (int i = 0; i < runs; ++i) {
        without.push_back(rip(false, 0));
        with.push_back(rip(true, 0));
        plain.push_back(rip(true, 0));
        shifted.push_back(rip(true, 667));
    }
    kestra::platform::cdrip::SetTrackChecksums(true);
    kestra::platform::OverrideDriveList(std::nullopt);
    std::printf("WAV rip in process, 10-minute track, medians of %d runs (goal: under 2 %% each):\n", runs);
    std::printf("  checksums on %.3f s, off %.3f s: %+.1f %%\n", Median(with), Median(without),
                (Median(with) / Median(without) - 1) * 100);
    std::printf("  read offset 667 %.3f s, 0 %.3f s: %+.1f %%\n", Median(shifted), Median(plain),
                (Median(shifted) / Median(plain) - 1) * 100);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    setenv("KESTRA_HOME", folder.c_str(), 1);
    // kestra-cli's AccurateRip lookup meets a closed port: the comparison is of ripping alone.
    setenv("KESTRA_ACCURATERIP_SERVER", "http://127.0.0.1:9/accuraterip", 1);

    using kestra::discimage::Content;
    std::printf("writing the image (1-minute track 1, 10-minute track 2)...\n");
    auto image = kestra::discimage::WriteCueBin(folder, "bench",
                                                {{60 * 75, Content::Music}, {600 * 75, Content::Music}});
    const std::string cue = Quoted(image.cuePath);
    const std::string cli = Quoted(QCoreApplication::applicationDirPath().toStdString() + "/kestra-cli");
    const std::string out = Quoted(folder + "/out.wav");
    const std::string peerWav = Quoted(folder + "/peer.wav");
    const std::string peerMp3 = Quoted(folder + "/peer.mp3");

    Measure("cat " + Quoted(image.binPath) + " >/dev/null");  // the page cache, for both sides
    std::printf("10-minute track, medians of %d runs:\n", runs);
    SideBySide("WAV rip (ratio goal <= 1.0)", cli + " rip " + cue + " 2 " + out + " --force",
               "cd-paranoia -d " + cue + " -w 2 " + peerWav, runs);
    SideBySide("MP3 rip at 128 kbit/s (goal <= 1.0)",
               cli + " rip " + cue + " 2 " + out + " --force --mp3 --bitrate 128",
               "cd-paranoia -d " + cue + " -r 2 - | lame --quiet -r -m s -b 128 - " + peerMp3, runs);

    std::printf("peak memory of kestra-cli (max RSS):\n");
    for (const char* mode : {"", " --mp3"}) {
        Run one = Measure(cli + " rip " + cue + " 1 " + out + " --force" + mode);
        Run ten = Measure(cli + " rip " + cue + " 2 " + out + " --force" + mode);
        std::printf("  %-4s 1-minute track %6ld kB   10-minute track %6ld kB\n", *mode ? "MP3" : "WAV",
                    one.maxRssKb, ten.maxRssKb);
    }
    EventGaps(image.cuePath, 2, true);
    EventGaps(image.cuePath, 2, false);
    ProofCosts(image.cuePath, std::max(runs, 5));
    return 0;
}
