// The longest time the thread that runs a rip job goes without processing events (what the window
// would feel as a freeze), for a whole-disc MP3 job of four 2.5-minute tracks and one of ten
// minutes: encoding as it reads (0 workers), then with the default encoder workers.
// Measured by a zero-interval timer, which fires at every event processing.
// Usage: job_gap_bench

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "encode/LameCoder.h"
#include "platform/drives.h"
#include "rip/CDRIP.h"
#include "rip/EncoderPool.h"
#include "rip/RipJob.h"
#include "tools/disc_image.h"

namespace {

using Clock = std::chrono::steady_clock;

void Gaps(const kestra::discimage::Image& image, int tracks, int workers) {
    kestra::TLameCoder coder(nullptr, kestra::RealLameLibrary());
    kestra::TCDRIP ripper(nullptr, std::make_shared<kestra::TRealCdRipLibrary>());
    ripper.SetCoder(&coder);
    kestra::TRipJob job(nullptr, ripper);
    job.SetEncoderWorkers(workers);
    QTemporaryDir out;
    std::vector<kestra::TJobTrack> list;
    for (int n = 1; n <= tracks; ++n) {
        list.push_back({n, out.filePath(QStringLiteral("Track %1.mp3").arg(n))});
    }
    double longest = 0;
    auto last = Clock::now();
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    // The window's side: the job runs beside the event loop and reports to it; the loop ends with it.
    struct Ends : kestra::IRipJobObserver {
        QEventLoop loop;
        kestra::TReplaceAnswer AskReplace(const QString&, const QString&) override {
            return kestra::TReplaceAnswer::Replace;
        }
        void Record(const QString&) override {}
        void Finished(const kestra::TJobEnd&) override { loop.quit(); }
    } observer;
    const auto start = Clock::now();
    tick.start();
    last = Clock::now();
    job.Start(0, list, true, observer);
    observer.loop.exec();
    tick.stop();
    std::printf("%d workers: longest gap between event processings %.1f ms (job %.2f s)\n", workers, longest,
                std::chrono::duration<double>(Clock::now() - start).count());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The job asks the AccurateRip database at its end; an address that refuses at once keeps the
    // network out of the figures.
    setenv("KESTRA_ACCURATERIP_SERVER", "http://127.0.0.1:9/accuraterip", 1);
    QTemporaryDir dir;
    using kestra::discimage::Content;
    for (int minutes : {0, 10}) {
        const bool four = minutes == 0;
        auto image = kestra::discimage::WriteCueBin(
            dir.path().toStdString(), four ? "four" : "ten",
            four ? std::vector<kestra::discimage::TrackSpec>(4, {150 * 75, Content::Music})
                 : std::vector<kestra::discimage::TrackSpec>{{600 * 75, Content::Music}});
        kestra::platform::OverrideDriveList(
            std::vector<kestra::platform::DriveInfo>{{image.cuePath, "bench image", true}});
        std::printf("%s:\n", four ? "four 2.5-minute tracks" : "one 10-minute track");
        for (int workers : {0, kestra::TEncoderPool::DefaultWorkers()}) {
            Gaps(image, four ? 4 : 1, workers);
        }
    }
    kestra::platform::OverrideDriveList(std::nullopt);
    return 0;
}
