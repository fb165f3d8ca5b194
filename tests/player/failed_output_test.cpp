// A sound output that cannot be opened (a card the machine does not have) fails every player the
// same way, however many plays failed before: the CD-audio device's failed open leaves nothing
// behind that a later MP3 or WAV play trips over.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/HistoryPlayers.h"
#include "platform/drives.h"
#include "platform/mci.h"
#include "player/MPEGPlay.h"
#include "tests/encode/wav_files.h"
#include "tests/fixtures/temp_home.h"
#include "tests/player/mp3_files.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::AudioTargetScope;

// ALSA's card 7 of a machine with fewer cards: the module loads, the device does not open.
constexpr char kMissingCard[] = "alsa:hw:7,0";

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EKestraError& e) {
        return e.what();
    }
    return "";
}

// A library loaded where the sound output's module was before it was released, as the program loads
// the decoder library or a picture plugin between a CD play and a history play: whatever the failed
// open left pointing into the module now points into other code. Kept loaded for the test's run.
void OccupyFreedMemory() {
    ASSERT_NE(dlopen(KESTRA_FAKE_MPEGDLL_DIR "/full/mpegdll.so", RTLD_NOW | RTLD_LOCAL), nullptr);
}

std::uint32_t SendMci(const std::string& command) {
    char reply[32] = {};
    return platform::mci::SendString(command.c_str(), reply, sizeof reply);
}

TEST(FailedSoundOutput, TheHistoryPlayersSayOutputFailureAfterAFailedCdPlay) {
    testing::TempHome home;
    home.AddDisc("disc", {{150, Content::Tone}});
    const std::string folder = home.Path();
    const std::string mp3 = testing::MakeMp3(folder, "song", 20000);
    const std::string wav = folder + "song.wav";  // MakeMp3's source
    AudioTargetScope audio(kMissingCard);
    platform::mci::SelectDrive(static_cast<int>(platform::ListDrives().size()) - 1);
    ASSERT_EQ(SendMci("open cdaudio wait shareable"), platform::mci::kMciOk);

    EXPECT_EQ(SendMci("play cdaudio from 1"), platform::mci::kMciNoSoundOutput);
    const std::string why = platform::mci::ErrorText(platform::mci::kMciNoSoundOutput);
    EXPECT_EQ(why.rfind("no sound output (alsa:hw:7,0: ", 0), 0u) << why;
    OccupyFreedMemory();
    std::unique_ptr<IHistoryPlayers> players = MakeHistoryPlayers(nullptr);
    players->LoadDecoder(KESTRA_BIN_DIR);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(ErrorOf([&] { players->PlayMp3(QString::fromStdString(mp3)); }), "Output device failure");
        EXPECT_EQ(SendMci("play cdaudio from 1"), platform::mci::kMciNoSoundOutput);
        EXPECT_EQ(ErrorOf([&] {
                      players->PlayWav(QString::fromStdString(wav));
                  }).rfind("Cannot open file \"" + wav + "\". The sound output failed", 0),
                  0u);
        EXPECT_EQ(SendMci("play cdaudio from 1"), platform::mci::kMciNoSoundOutput);
    }
    players->CloseMp3();
    players->UnloadDecoder();
    SendMci("close all");
}

}  // namespace
}  // namespace kestra
