// The CPU cost of playing an MP3 through TMPEGPlayer and mpegdll.so against `mpg123 -o test` on the
// same file, side by side in one run. Both send the sound to out123's silent `test` output, so the
// figure is decoding and output handling alone, at full speed (the output takes everything at once).
// The player's side counts every thread of this process (the decoding thread and the polling of
// the owner); mpg123's side is its process, as the kernel accounts a waited-for child.
// Usage: mpeg_play_bench [SECONDS_OF_AUDIO] [RUNS]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "encode/LameCoder.h"
#include "player/MPEGPlay.h"

namespace {

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Programme-like stereo audio: drifting tones and noise, so that the MP3 frames are not trivial.
void WriteWav(const std::string& path, int seconds) {
    const std::uint32_t rate = 44100;
    const std::uint32_t frames = rate * static_cast<std::uint32_t>(seconds);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2);
    std::uint32_t noise = 1;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / (1u << 24) - 0.5) * 0.05;
        pcm[2 * i] =
            static_cast<std::int16_t>(12000 * (std::sin(2 * M_PI * (220 + 30 * std::sin(t)) * t) + n));
        pcm[2 * i + 1] =
            static_cast<std::int16_t>(12000 * (std::sin(2 * M_PI * (330 + 20 * std::cos(t)) * t) - n));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    auto le = [f](std::uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b)
            std::fputc(static_cast<int>((v >> (8 * b)) & 0xFF), f);
    };
    const std::uint32_t data = frames * 4;
    std::fputs("RIFF", f);
    le(36 + data, 4);
    std::fputs("WAVEfmt ", f);
    le(16, 4);
    le(1, 2);
    le(2, 2);
    le(rate, 4);
    le(rate * 4, 4);
    le(4, 2);
    le(16, 2);
    std::fputs("data", f);
    le(data, 4);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
}

double PlayerRun(kestra::TMPEGPlayer& player, const std::string& mp3) {
    const double before = CpuSeconds(RUSAGE_SELF);
    player.SetStreamName(QString::fromStdString(mp3));
    player.StartPlay();
    while (!player.EndReached())
        QThread::msleep(2);
    player.CloseInput();
    return CpuSeconds(RUSAGE_SELF) - before;
}

double Mpg123Run(const std::string& mp3) {
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    const pid_t child = fork();
    if (child == 0) {
        execlp("mpg123", "mpg123", "-q", "-o", "test", mp3.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "mpg123 failed\n");
    return CpuSeconds(RUSAGE_CHILDREN) - before;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    BenchFolder folder;
    const std::string wav = folder.File("bench.wav");
    WriteWav(wav, seconds);
    kestra::TLameCoder coder(nullptr, kestra::RealLameLibrary());
    coder.SetInputFiles({QString::fromStdString(wav)});
    coder.EncodeFiles();
    const std::string mp3 = coder.OutputFiles().front().toStdString();

    ::setenv("KESTRA_AUDIO", "test", 1);
    kestra::TMPEGPlayer player(nullptr);
    player.SetPathToDLL(KESTRA_BIN_DIR);
    player.LoadDecoder();
    PlayerRun(player, mp3);  // warm the page cache and the library
    Mpg123Run(mp3);
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(PlayerRun(player, mp3));
        theirs.push_back(Mpg123Run(mp3));
    }
    player.UnloadDecoder();
    const double a = Median(ours), b = Median(theirs);
    std::printf("MP3 of %d s, 128 kbit/s stereo, to out123's test output; median CPU of %d runs\n", seconds,
                runs);
    std::printf("TMPEGPlayer + mpegdll.so  %.3f s\n", a);
    std::printf("mpg123 -o test            %.3f s\n", b);
    std::printf("ratio                     %.3f (goal <= 1.1)\n", a / b);
    return 0;
}
