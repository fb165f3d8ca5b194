// A whole-disc MP3 rip of the demo disc through the main window's rip job, against cd-paranoia
// piped into lame for the same tracks with the same encoder settings, side by side in one run.
// Run from anywhere; it reads the demo disc from the build's bin/discs.
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Frm_Main.h"
#include "app/TrackListView.h"
#include "encode/Mp3Tags.h"
#include "platform/web_opener.h"

namespace {

class NoBrowser : public kestra::platform::IWebOpener {
public:
    void Open(const std::string&) override {}
};

double RipJobSeconds(const std::string& outFolder) {
    auto window = std::make_unique<kestra::TFrmMain>(std::make_unique<NoBrowser>(),
                                                     std::make_shared<kestra::TRealMci>());
    window->FormCreate();
    window->show();
    window->CboDir->setEditText(QString::fromStdString(outFolder));
    window->MarkItems[2]->trigger();  // "Mark All"
    // The window asks before replacing a file; the last round's files would stop the job at that question.
    for (const QFileInfo& file :
         QDir(QString::fromStdString(outFolder)).entryInfoList({"Track *.mp3"}, QDir::Files)) {
        QFile::remove(file.filePath());
    }
    QElapsedTimer clock;
    clock.start();
    window->BtnToMP3->click();
    return clock.nsecsElapsed() / 1e9;
}

// The part of the job the tag takes: its room made and the tag written into each track's file again,
// as the job does once per track, averaged over many rounds (one round is too short to time).
double TagSecondsPerDisc(const std::string& outFolder, int tracks) {
    constexpr int kRounds = 50;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < kRounds; ++round) {
        for (int t = 1; t <= tracks; ++t) {
            const QString file =
                QString::fromStdString(outFolder) + QStringLiteral("/Track %1.mp3").arg(t, 2, 10, QChar('0'));
            const kestra::TTagValues values{QStringLiteral("%1").arg(t, 2, 10, QChar('0')),
                                            QStringLiteral("Track"),
                                            {},
                                            {},
                                            {},
                                            t,
                                            tracks};
            kestra::Mp3TagRoom(values);
            kestra::WriteMp3Tag(file, values);
        }
    }
    return clock.nsecsElapsed() / 1e9 / kRounds;
}

// CPU seconds of this process, every thread: steadier than wall time on a shared machine.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double PeerSeconds(const std::string& cue, int tracks, const std::string& outFolder) {
    QElapsedTimer clock;
    clock.start();
    for (int t = 1; t <= tracks; ++t) {
        // The encoder's defaults: 128 kbit/s constant, stereo, quality 3, CRC on, not marked original;
        // lame's own defaults otherwise, which write the Info frame (and analyse replay gain for it).
        std::string command = "cd-paranoia -q -d '" + cue + "' -r " + std::to_string(t) +
                              " - 2>/dev/null | lame --quiet -r -m s -b 128 -q 3 -p -o - '" + outFolder +
                              "/peer" + std::to_string(t) + ".mp3' 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "peer failed on track %d\n", t);
        }
    }
    return clock.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home, out;
    const std::string discs = KESTRA_BIN_DIR "/discs";
    std::filesystem::create_directories(home.path().toStdString() + "/discs");
    for (const char* name : {"demo.cue", "demo.bin"}) {
        std::filesystem::copy_file(discs + "/" + name, home.path().toStdString() + "/discs/" + name);
    }
    qputenv("KESTRA_HOME", home.path().toUtf8());
    const std::string cue = home.path().toStdString() + "/discs/demo.cue";
    const int tracks = 6;

    std::vector<double> ours, peers, cpu;
    for (int round = 0; round < 3; ++round) {  // alternate, keep the best of three
        const double cpuBefore = CpuSeconds();
        ours.push_back(RipJobSeconds(out.path().toStdString()));
        cpu.push_back(CpuSeconds() - cpuBefore);
        peers.push_back(PeerSeconds(cue, tracks, out.path().toStdString()));
    }
    double best = *std::min_element(ours.begin(), ours.end());
    double peer = *std::min_element(peers.begin(), peers.end());
    std::printf("rip job, whole demo disc to MP3: %.3f s\n", best);
    std::printf("cd-paranoia | lame, same tracks: %.3f s\n", peer);
    std::printf("ratio: %.2f\n", best / peer);
    std::printf("rip job, CPU time: %.3f s\n", *std::min_element(cpu.begin(), cpu.end()));
    const double tag = TagSecondsPerDisc(out.path().toStdString(), tracks);
    std::printf("tag room and tag writing, whole disc: %.2f ms (%.3f %% of the job)\n", tag * 1e3,
                100 * tag / best);
    // The same PCM through the same encoder settings should give the same frames; the files differ in
    // our tag and lame's replay gain, so the samples mpg123 decodes (delay and padding trimmed) are
    // compared.
    int identical = 0;
    for (int t = 1; t <= tracks; ++t) {
        char ours[64];
        std::snprintf(ours, sizeof ours, "/Track %02d.mp3", t);
        std::string a = out.path().toStdString() + ours,
                    b = out.path().toStdString() + "/peer" + std::to_string(t) + ".mp3";
        const std::string decode =
            "mpg123 -q -s '" + a + "' > ours.pcm && mpg123 -q -s '" + b + "' > peer.pcm";
        const std::string command =
            "cd '" + out.path().toStdString() + "' && " + decode + " && cmp -s ours.pcm peer.pcm";
        identical += std::system(command.c_str()) == 0;
    }
    std::printf("MP3 files decoding to identical samples: %d of %d\n", identical, tracks);
    return 0;
}
