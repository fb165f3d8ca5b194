// Inputs that are not regular files, given to the MP3 and WAV players and to kestra-cli play: a FIFO
// (which used to hold the history window's thread, or kestra-cli, in open() for good), a folder and
// a device are each refused at once with the message of an input that cannot be opened.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "player/MPEGPlay.h"
#include "player/WavPlayer.h"
#include "tests/player/fifo_rescue.h"
#include "tests/player/mp3_files.h"

namespace kestra {
namespace {

using testing::AudioTargetScope;
using testing::FifoRescue;

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EKestraError& e) {
        return e.what();
    }
    return "";
}

struct SpecialInputs : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string Folder() const { return dir.path().toStdString() + "/"; }

    // What `open` says of each kind of input; the FIFO's case fails when the call waited in open().
    void ForEachInput(const std::string& name, const std::function<std::string(const std::string&)>& open,
                      const std::function<std::string(const std::string&)>& expected) {
        FifoRescue fifo(Folder() + name);
        ASSERT_TRUE(fifo.Made());
        const std::string fifoMessage = open(fifo.Path());
        EXPECT_FALSE(fifo.Done()) << "held in open() by a FIFO";
        EXPECT_EQ(fifoMessage, expected(fifo.Path()));
        for (const std::string& path : {Folder(), std::string("/dev/null")}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(open(path), expected(path));
        }
    }

    QTemporaryDir dir;
    AudioTargetScope audio{"test"};
};

TEST_F(SpecialInputs, TheMp3PlayerRefusesThemAsAnInputStreamError) {
    TMPEGPlayer player(nullptr);
    player.SetPathToDLL(KESTRA_BIN_DIR);
    player.LoadDecoder();
    ForEachInput(
        "fifo.mp3",
        [&](const std::string& path) {
            player.SetStreamName(QString::fromStdString(path));
            return ErrorOf([&] { player.StartPlay(); });
        },
        [](const std::string&) { return "Input stream error"; });
    EXPECT_TRUE(player.Loaded());
    EXPECT_FALSE(player.Opened());
    player.UnloadDecoder();
}

TEST_F(SpecialInputs, TheWavPlayerRefusesThemByName) {
    ForEachInput(
        "fifo.wav",
        [](const std::string& path) {
            TWavPlayer player;
            player.SetFileName(QString::fromStdString(path));
            return ErrorOf([&] { player.Open(); });
        },
        [](const std::string& path) { return "Cannot open file \"" + path + "\". Not a regular file"; });
}

TEST_F(SpecialInputs, KestraCliPlayRefusesThemWithANonZeroStatus) {
    const std::string out = Folder() + "out.raw";
    ForEachInput(
        "fifo.mp3",
        [&](const std::string& path) {
            QProcess cli;
            cli.start(KESTRA_BIN_DIR "/kestra-cli",
                      {"play", QString::fromStdString(path), QString::fromStdString(out)});
            if (!cli.waitForFinished(60000) || cli.exitStatus() != QProcess::NormalExit)
                return std::string("no end");
            return std::to_string(cli.exitCode()) + " " + cli.readAllStandardError().toStdString();
        },
        [](const std::string&) { return "1 kestra-cli: Input stream error\n"; });
}

}  // namespace
}  // namespace kestra
