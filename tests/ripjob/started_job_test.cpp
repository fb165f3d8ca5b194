// A job started beside the event loop: the observer hears of it on the starting thread, in the
// order of a job run in place, while the loop stays free; its questions wait for their answers, and
// an owner that goes away mid-job ends it without waiting for answers that will never come.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "encode/LameCoder.h"
#include "rip/CDRIP.h"
#include "rip/RipJob.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;

// Records what it hears, with the thread it heard it on.
struct Recorder : IRipJobObserver {
    std::vector<std::string> events;
    bool offThread = false;
    bool finished = false;
    TJobEnd end;
    TTrackChoice choiceForTwo = TTrackChoice::Rip;
    QEventLoop* loop = nullptr;

    void Heard(std::string event) {
        offThread = offThread || QThread::currentThread() != qApp->thread();
        if (event != "progress" || events.empty() || events.back() != event) {
            events.push_back(std::move(event));
        }
    }
    TTrackChoice TrackToRip(TJobTrack& track) override {
        Heard("reach " + std::to_string(track.trackNum));
        return track.trackNum == 2 ? choiceForTwo : TTrackChoice::Rip;
    }
    TReplaceAnswer AskReplace(const QString&, const QString&) override { return TReplaceAnswer::Skip; }
    void Record(const QString& file) override { Heard("record " + QFileInfo(file).fileName().toStdString()); }
    void BeginTrack(int track) override { Heard("begin " + std::to_string(track)); }
    void Progress(int) override { Heard("progress"); }
    void EndTrack(int track) override { Heard("end " + std::to_string(track)); }
    void Finished(const TJobEnd& e) override {
        Heard("finished");
        finished = true;
        end = e;
        if (loop) {
            loop->quit();
        }
    }
};

class StartedJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        image =
            home.AddDisc("started", {{300, Content::Music}, {300, Content::Noise}, {300, Content::Chord}});
        ripper = std::make_unique<TCDRIP>(nullptr, std::make_shared<TRealCdRipLibrary>());
        coder = std::make_unique<TLameCoder>(nullptr, RealLameLibrary());
        ripper->SetCoder(coder.get());
        job = std::make_unique<TRipJob>(nullptr, *ripper);
    }

    std::vector<TJobTrack> Tracks(const QTemporaryDir& folder) const {
        std::vector<TJobTrack> tracks;
        for (int n = 1; n <= 3; ++n) {
            tracks.push_back({n, folder.filePath(QStringLiteral("Track %1.wav").arg(n, 2, 10, QChar('0')))});
        }
        return tracks;
    }

    // Runs the loop until the job's Finished, counting the loop's turns meanwhile.
    int RunLoop(Recorder& recorder) {
        QEventLoop loop;
        recorder.loop = &loop;
        int turns = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
        tick.start(0);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        return turns;
    }

    testing::TempHome home;
    discimage::Image image;
    QTemporaryDir out;
    std::unique_ptr<TCDRIP> ripper;
    std::unique_ptr<TLameCoder> coder;
    std::unique_ptr<TRipJob> job;
};

TEST_F(StartedJobTest, TheObserverHearsTheJobInOrderOnTheStartingThreadWhileTheLoopRuns) {
    Recorder inPlace;
    QTemporaryDir first;
    job->Run(0, Tracks(first), false, inPlace);

    Recorder started;
    ASSERT_TRUE(job->Start(0, Tracks(out), false, started));
    EXPECT_TRUE(job->Running());
    Recorder second;
    EXPECT_FALSE(job->Start(0, Tracks(out), false, second)) << "one job at a time";
    EXPECT_GT(RunLoop(started), 0) << "the loop turned while the job ran";

    ASSERT_TRUE(started.finished);
    EXPECT_FALSE(job->Running());
    EXPECT_FALSE(started.offThread);
    EXPECT_FALSE(started.end.failed) << started.end.status.toStdString();
    EXPECT_EQ(started.events, inPlace.events);
}

// A row unmarked while the job runs is skipped when the job gets there; a row that is gone ends it.
TEST_F(StartedJobTest, TheRowsAnswerWhenTheJobReachesThem) {
    for (TTrackChoice choice : {TTrackChoice::Skip, TTrackChoice::End}) {
        SCOPED_TRACE(static_cast<int>(choice));
        QTemporaryDir folder;
        const std::vector<TJobTrack> tracks = Tracks(folder);
        Recorder recorder;
        recorder.choiceForTwo = choice;
        ASSERT_TRUE(job->Start(0, tracks, false, recorder));
        RunLoop(recorder);
        ASSERT_TRUE(recorder.finished);
        EXPECT_TRUE(QFileInfo::exists(folder.filePath("Track 01.wav")));
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("Track 02.wav")));
        EXPECT_EQ(QFileInfo::exists(folder.filePath("Track 03.wav")), choice == TTrackChoice::Skip);
    }
}

// The owner goes while the job waits for an answer: the job ends at once with the safe answer
// (the row is treated as gone), and no file of a later track is made.
TEST_F(StartedJobTest, AbandoningAJobThatWaitsForAnAnswerEndsIt) {
    Recorder recorder;
    ASSERT_TRUE(job->Start(0, Tracks(out), false, recorder));
    // No event loop runs: the first question is never answered.
    QThread::msleep(100);
    job->Abandon();
    EXPECT_FALSE(job->Running());
    EXPECT_FALSE(QFileInfo::exists(out.filePath("Track 01.wav")));
    EXPECT_FALSE(recorder.finished) << "an abandoned job no longer reaches its observer";
}

}  // namespace
}  // namespace kestra
