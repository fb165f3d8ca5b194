// kestra-cli play, run as a program: an MP3 into a PCM file through the MP3 player and the
// mpegdll.so beside kestra-cli.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "tests/player/mp3_files.h"

namespace kestra {
namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

CliRun RunCli(const QStringList& args) {
    QProcess process;
    process.start(KESTRA_BIN_DIR "/kestra-cli", args);
    CliRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST(CliPlay, WritesWhatMpg123DecodesAndPrintsNothing) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    const std::string mp3 = testing::MakeMp3(folder, "cli", 70000);
    const CliRun run =
        RunCli({"play", QString::fromStdString(mp3), QString::fromStdString(folder + "out.raw")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(testing::SameBytes(testing::ReadAll(folder + "out.raw"), testing::Mpg123Raw(mp3)));
}

TEST(CliPlay, FailuresGoToStderrWithANonZeroStatus) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    testing::WriteAll(folder + "text.mp3", std::string(4000, 'z'));
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QString::fromStdString(folder + "none.mp3"), QString::fromStdString(folder + "o.raw")},
         "kestra-cli: Input stream error\n"},
        {{QString::fromStdString(folder + "text.mp3"), QString::fromStdString(folder + "o.raw")},
         "kestra-cli: Internal decoder error\n"},
        {{QString::fromStdString(folder + "none.mp3")}, "usage: kestra-cli play FILE OUT.raw\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(QStringList{"play"} + c.args);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
    }
}

}  // namespace
}  // namespace kestra
