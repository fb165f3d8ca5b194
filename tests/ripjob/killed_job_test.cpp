// A rip job killed at any moment (kill -9, a crash, a power cut) leaves no cut file under a track's
// name, and the next job into the folder completes it. Runs the real kestra-cli as a child.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "tests/fixtures/mp3_checks.h"
#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/flac_files.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using discimage::Content;

constexpr int kSectorBytes = 2352;

QStringList Hidden(const QString& folder) {
    return QDir(folder).entryList(QStringList{".*"}, QDir::Files | QDir::Hidden);
}

qint64 HiddenBytes(const QString& folder) {
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QStringList{".*"}, QDir::Files | QDir::Hidden)) {
        bytes += file.size();
    }
    return bytes;
}

class KilledJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        image =
            home.AddDisc("kill", {{2400, Content::Music}, {3000, Content::Noise}, {2100, Content::Chord}});
    }

    QString Cue() const { return QString::fromStdString(image.cuePath); }

    // Starts the job and kills it once `ready` says so (polled every 2 ms), or when it ends.
    void KillWhen(const QStringList& args, const QList<QPair<QString, QString>>& env,
                  const std::function<bool()>& ready) {
        QProcess job;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : env) {
            environment.insert(name, value);
        }
        job.setProcessEnvironment(environment);
        job.start(KESTRA_BIN_DIR "/kestra-cli", args);
        ASSERT_TRUE(job.waitForStarted());
        while (job.state() == QProcess::Running && !ready()) {
            QThread::msleep(2);
            job.waitForFinished(0);
        }
        ::kill(static_cast<pid_t>(job.processId()), SIGKILL);
        job.waitForFinished();
    }

    // Every file under a track's name holds the whole track: a WAV the image's very bytes, an MP3
    // decoding (by mpg123, which honours the Info frame) to exactly the track's length, a FLAC
    // decoding (by flac) to the image's very samples.
    void ExpectOnlyWholeFiles(const QString& folder, const QString& ext) {
        const bool mp3 = ext == "mp3";
        for (int track = 0; track < 3; ++track) {
            const QString name = QDir(folder).filePath(
                QStringLiteral("Track %1.%2").arg(track + 1, 2, 10, QChar('0')).arg(ext));
            if (!QFileInfo::exists(name)) {
                continue;
            }
            SCOPED_TRACE(name.toStdString());
            const std::vector<std::uint8_t> disc = discimage::ReadTrackBytes(image, track);
            if (mp3) {
                EXPECT_EQ(testing::Mpg123Pcm(name.toStdString(), home.File("decoded.wav")).size(),
                          disc.size());
            } else if (ext == "flac") {
                EXPECT_TRUE(testing::FlacPcm(name.toStdString(), home.File("decoded.raw")) == disc);
            } else {
                EXPECT_TRUE(testing::ReadWav(name.toStdString()).data == disc);
            }
        }
    }

    testing::TempHome home;
    discimage::Image image;
};

TEST_F(KilledJobTest, NoCutFileHasATracksNameAndTheNextJobCompletesTheFolder) {
    struct Mode {
        const char* what;
        QStringList options;
        QString jobs;
        QString ext;
    };
    struct Moment {
        const char* what;
        std::function<bool(const QString& folder)> ready;
    };
    const Mode modes[] = {
        {"MP3, two encoders", {"--mp3"}, "2", "mp3"},
        {"MP3, encoded as read", {"--mp3"}, "0", "mp3"},
        {"FLAC, two encoders", {"--flac"}, "2", "flac"},
        {"FLAC, encoded as read", {"--flac"}, "0", "flac"},
        {"WAV", {}, "2", "wav"},
    };
    const Moment moments[] = {
        {"as the first file is begun", [](const QString& f) { return !Hidden(f).isEmpty(); }},
        {"half way through the first track",
         [](const QString& f) { return HiddenBytes(f) > 1200 * kSectorBytes / 11; }},
        {"once a track is complete",
         [](const QString& f) { return QDir(f).entryList(QDir::Files).size() >= 1; }},
        {"in the second track",
         [](const QString& f) {
             return QDir(f).entryList(QDir::Files).size() >= 1 && HiddenBytes(f) > 200000;
         }},
    };
    for (const Mode& mode : modes) {
        for (const Moment& moment : moments) {
            SCOPED_TRACE(std::string(mode.what) + ", killed " + moment.what);
            QTemporaryDir out;
            const QStringList args = QStringList{"job", Cue(), out.path()} + mode.options;
            const QList<QPair<QString, QString>> env{{"KESTRA_JOBS", mode.jobs}};
            KillWhen(args, env, [&] { return moment.ready(out.path()); });
            ExpectOnlyWholeFiles(out.path(), mode.ext);

            const testing::CliRun rerun = testing::RunCli(args, env);
            ASSERT_EQ(rerun.status, 0) << rerun.err.toStdString();
            for (int track = 1; track <= 3; ++track) {
                EXPECT_TRUE(QFileInfo::exists(
                    out.filePath(QStringLiteral("Track %1.%2").arg(track, 2, 10, QChar('0')).arg(mode.ext))))
                    << track;
            }
            ExpectOnlyWholeFiles(out.path(), mode.ext);
            EXPECT_EQ(Hidden(out.path()), QStringList()) << "the killed job's temporaries are swept";
        }
    }
}

// The sweep takes only what a dead process of ours left: a running process's temporary and the
// user's own hidden files stay.
TEST_F(KilledJobTest, TheSweepLeavesLiveTemporariesAndTheUsersHiddenFiles) {
    QTemporaryDir out;
    const QString live = QStringLiteral(".Track 09.mp3.%1.0.tmp").arg(::getppid());  // a process that runs
    const QString dead = QStringLiteral(".Track 01.mp3.%1.7.tmp").arg(0x3ffffff0);   // no such PID
    for (const QString& name : {live, dead, QStringLiteral(".notes"), QStringLiteral(".a.b.tmp")}) {
        QFile file(out.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    ASSERT_EQ(testing::RunCli({"job", Cue(), out.path(), "--tracks", "1"}).status, 0);
    EXPECT_EQ(Hidden(out.path()), QStringList({".a.b.tmp", ".notes", live}));
}

}  // namespace
}  // namespace kestra
