// The CD player over a scripted device: what it sends for each button, what a poll reads from the
// replies, and how it meets a disc coming and going, a device that misbehaves, and polls that run
// inside polls.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <cstring>
#include <functional>
#include <memory>

#include "player/CdPlayer.h"
#include "tests/fixtures/scripted_mci.h"

namespace kestra {
namespace {

using testing::ScriptedMci;

// Exact command texts the scripted device records; expected command lists are built from these.
const QString kPresent = "status cdaudio media present";
const QString kPosition = "status cdaudio position";
const QString kTracks = "status cdaudio number of tracks";
const QString kMode = "status cdaudio mode";
// The reopen after a presence change: close everything, then the same three commands InitCdAudio
// sends.
const QStringList kReopen = {"close all", "open cdaudio wait shareable", "stop cdaudio",
                             "set cdaudio time format tmsf wait"};

// The queries of one full poll, in order; the length query names the current track, so it depends
// on the position reply.
QStringList StatusQueries(int track) {
    return {kPresent, kPosition, kTracks, "status cdaudio length track " + QString::number(track), kMode};
}

// The window's side as the player sees it: a list of `rows` rows and a status line.
class CdPlayerTest : public ::testing::Test {
protected:
    // LoadDiscToc and EmptyList append a marker to mci->commands so their place among the device
    // commands can be checked, and they set rows to 12 or 0.
    CdPlayerTest() {
        TCdPlayer::View view;
        view.RowCount = [this] { return rows; };
        view.LoadDiscToc = [this] {
            mci->commands.append("<LoadDiscToc>");
            rows = 12;
        };
        view.EmptyList = [this] {
            mci->commands.append("<EmptyList>");
            rows = 0;
        };
        view.ShowStatus = [this](const QString& text) { status = text; };
        player = std::make_unique<TCdPlayer>(mci, view);
    }

    // A disc of 12 tracks at `position` of a track `length` long, in `mode`.
    void Disc(const std::string& position, const std::string& length, const std::string& mode = "stopped") {
        // Always gives the same reply to every such query. The track in the length query is the
        // first two digits of position, so "03:01:25:40" asks for track 3.
        mci->Always("status cdaudio media present", "true");
        mci->Always("status cdaudio position", position);
        mci->Always("status cdaudio number of tracks", "12");
        mci->Always("status cdaudio length track " + std::to_string(std::stoi(position.substr(0, 2))),
                    length);
        mci->Always("status cdaudio mode", mode);
    }

    std::shared_ptr<ScriptedMci> mci = std::make_shared<ScriptedMci>();
    std::unique_ptr<TCdPlayer> player;
    // Starts at 12, so the list counts as filled unless a test empties it.
    int rows = 12;
    QString status;
};

TEST_F(CdPlayerTest, PollShowsTrackPositionAndTheTracksLength) {
    struct Case {
        std::string position, length;
        QString line;
        int track;
    };
    // Position reads as track:minutes:seconds:frames and length as minutes:seconds:frames; the
    // line drops the frames, so 03:01:25:40 with 04:10:12 shows [3]  01:25 / 04:10.
    for (const Case& c : {Case{"03:01:25:40", "04:10:12", "[3]  01:25 / 04:10", 3},
                          Case{"12:59:07:74", "10:00:00", "[12]  59:07 / 10:00", 12},
                          Case{"01:00:00:00", "00:02:00", "[1]  00:00 / 00:02", 1}}) {
        mci->commands.clear();
        Disc(c.position, c.length);
        player->PollDisc();
        EXPECT_EQ(status, c.line) << c.position;
        EXPECT_EQ(player->StatusLine(), c.line);
        EXPECT_EQ(player->CurrentTrack, c.track);
        EXPECT_EQ(player->TrackCount, 12);
        // A normal poll sends exactly the five queries and no reopen.
        EXPECT_EQ(mci->commands, StatusQueries(c.track)) << c.position;
    }
}

TEST_F(CdPlayerTest, ModeSaysWhetherNextAndPreviousPlayOrSeek) {
    struct Case {
        std::string position, mode;
        bool next;
        QString command;
        bool playing;
    };
    // Only the mode text "playing" counts as playing, so paused and play make Next and Previous
    // seek. Both step one track from the current one even past the disc's ends: 13 on a 12-track
    // disc, and 0 from track 1.
    for (const Case& c : {Case{"12:00:10:00", "playing", true, "play cdaudio from 13", true},
                          Case{"01:00:10:00", "stopped", false, "seek cdaudio to 0", false},
                          Case{"05:00:10:00", "paused", true, "seek cdaudio to 6", false},
                          Case{"05:00:10:00", "playing", false, "play cdaudio from 4", true},
                          Case{"05:00:10:00", "play", true, "seek cdaudio to 6", false}}) {
        Disc(c.position, "04:00:00", c.mode);
        player->PollDisc();
        EXPECT_EQ(player->IsPlaying, c.playing) << c.mode;
        mci->commands.clear();
        c.next ? player->Next() : player->Previous();
        EXPECT_EQ(mci->commands, QStringList{c.command}) << c.position << " " << c.mode;
    }
}

TEST_F(CdPlayerTest, PlayStartsAtTheSelectedTrackAndZeroBeforeAnyClick) {
    // SelectedTrack starts at 0, so a Play before any selection plays from 0.
    player->Play();
    player->SelectedTrack = 7;
    player->Play();
    player->Stop();
    EXPECT_EQ(mci->commands, QStringList({"play cdaudio from 0", "play cdaudio from 7", "stop cdaudio"}));
}

TEST_F(CdPlayerTest, EjectOpensThenClosesTheTrayAndNamesTheNextStep) {
    EXPECT_EQ(player->EjectCaption(), "Eject");
    // Eject returns the caption for the button's next press and flips DoorOpen.
    EXPECT_EQ(player->Eject(), "Close");
    EXPECT_TRUE(player->DoorOpen);
    EXPECT_EQ(player->Eject(), "Eject");
    EXPECT_FALSE(player->DoorOpen);
    EXPECT_EQ(mci->commands, QStringList({"set cdaudio door open", "set cdaudio door closed"}));
}

TEST_F(CdPlayerTest, InitCdAudioOpensStopsAndSetsTheTimeFormat) {
    player->InitCdAudio();
    EXPECT_EQ(mci->commands, QStringList({"open cdaudio wait shareable", "stop cdaudio",
                                          "set cdaudio time format tmsf wait"}));
}

TEST_F(CdPlayerTest, ChoosingADriveReachesTheDevice) {
    player->SelectDrive(2);
    player->SelectDrive(0);
    // Drive numbers reach the device unchanged and in call order.
    EXPECT_EQ(mci->drives, std::vector<int>({2, 0}));
}

TEST_F(CdPlayerTest, ADiscThatGoesShowsNoDiscAndEmptiesTheList) {
    player->PollDisc();  // the device answers nothing: no disc
    EXPECT_EQ(status, "no disc");
    EXPECT_EQ(rows, 0);
    // With no disc the presence query is sent twice, then the list is emptied because it still had
    // rows.
    EXPECT_EQ(mci->commands, QStringList({kPresent, kPresent, "<EmptyList>"}));

    mci->commands.clear();
    player->PollDisc();  // an empty list is left alone
    // rows is 0 now, so EmptyList is not called again.
    EXPECT_EQ(mci->commands, QStringList({kPresent, kPresent}));
}

TEST_F(CdPlayerTest, ADiscFoundWithAnEmptyListRebuildsItFirst) {
    rows = 0;
    Disc("01:00:02:00", "03:00:00");
    player->PollDisc();
    // With a disc and an empty list, LoadDiscToc runs right after the first presence query, in
    // place of the second one, and the other queries follow.
    QStringList expected = {kPresent, "<LoadDiscToc>"};
    expected += StatusQueries(1).mid(1);
    EXPECT_EQ(mci->commands, expected);
    EXPECT_EQ(rows, 12);
    EXPECT_EQ(status, "[1]  00:02 / 03:00");
}

TEST_F(CdPlayerTest, PresenceChangingBetweenTheTwoQueriesReopensTheDeviceAndPollsAgain) {
    Disc("02:00:30:00", "05:15:00");
    // The two presence answers disagree, so the player reopens the device and runs the whole poll
    // again; the third presence query gets the scripted "true".
    mci->Queue("status cdaudio media present", {"false", "true"});
    player->PollDisc();
    QStringList expected = {kPresent, kPresent};
    expected += kReopen;
    expected += StatusQueries(2);
    EXPECT_EQ(mci->commands, expected);
    EXPECT_EQ(status, "[2]  00:30 / 05:15");
}

TEST_F(CdPlayerTest, ADeviceWhosePresenceKeepsFlippingStillLetsThePollEnd) {
    // Every pair of answers disagrees, yet there is only one reopen, the poll stops after four
    // presence queries, and neither the status nor the list changes.
    mci->Queue("status cdaudio media present", {"false", "true", "false", "true", "false", "true"});
    player->PollDisc();
    EXPECT_EQ(mci->commands.count("close all"), 1);
    EXPECT_EQ(mci->commands.count(kPresent), 4);
    EXPECT_TRUE(status.isEmpty());
    EXPECT_EQ(rows, 12);
}

TEST_F(CdPlayerTest, AReplyThatIsNotANumberEndsThePollKeepingWhatWasTaken) {
    Disc("04:02:03:00", "06:00:00", "playing");
    player->PollDisc();
    ASSERT_EQ(status, "[4]  02:03 / 06:00");

    struct Case {
        const char* what;
        std::string position, tracks;
        QStringList sent;
        int track, trackCount;
        QString minutes, seconds;
    };
    // A reply that is not a number ends the poll there. A bad track leaves the track as it was but
    // keeps the minutes and seconds already split out. A bad track count keeps the new track 9 and
    // the old count 12. The status line is not redrawn in any case.
    for (const Case& c :
         {Case{"track", "xx:07:08:00", "12", {kPresent, kPosition}, 4, 12, "07", "08"},
          Case{"empty position", "", "12", {kPresent, kPosition}, 4, 12, "", ""},
          Case{"track count", "09:10:11:00", "many", {kPresent, kPosition, kTracks}, 9, 12, "10", "11"}}) {
        mci->commands.clear();
        mci->Always("status cdaudio position", c.position);
        mci->Always("status cdaudio number of tracks", c.tracks);
        player->PollDisc();
        EXPECT_EQ(mci->commands, c.sent) << c.what;
        EXPECT_EQ(player->CurrentTrack, c.track) << c.what;
        EXPECT_EQ(player->TrackCount, c.trackCount) << c.what;
        EXPECT_EQ(player->PositionMinutes, c.minutes) << c.what;
        EXPECT_EQ(player->PositionSeconds, c.seconds) << c.what;
        EXPECT_EQ(player->LengthMinutes, "06") << c.what;
        EXPECT_TRUE(player->IsPlaying) << c.what;
        EXPECT_EQ(status, "[4]  02:03 / 06:00") << c.what;
    }
}

// A device writing nothing into the buffer, or filling it to the last byte without a zero.
class RawMci : public IMci {
public:
    // Records each buffer size and returns 263 without writing anything unless fill is set.
    std::uint32_t SendString(const char*, char* reply, std::uint32_t replyLength) override {
        lengths.push_back(replyLength);
        if (fill) {
            std::memset(reply, 'x', replyLength);
        }
        return 263;
    }
    void SelectDrive(int) override {}
    bool fill = false;
    std::vector<std::uint32_t> lengths;
};

TEST(CdPlayerReply, IsAtMostNineteenCharactersAndEmptyWhenTheDeviceWroteNothing) {
    auto raw = std::make_shared<RawMci>();
    TCdPlayer player(raw, {});
    raw->fill = true;
    EXPECT_EQ(player.SendMci("status cdaudio mode"), QString(19, 'x'));
    raw->fill = false;
    EXPECT_EQ(player.SendMci("status cdaudio mode"), "");
    // The player offers a 20-byte buffer each time, and a full buffer with no zero gives 19
    // characters.
    EXPECT_EQ(raw->lengths, std::vector<std::uint32_t>({20, 20}));
}

// The poll never turns the event loop: a tick or a window's action queued while it asks the device
// runs after it, never inside it (before, it nested a second poll or destroyed the player mid-poll).
TEST_F(CdPlayerTest, ATickDuringAPollRunsAfterIt) {
    Disc("03:01:25:40", "04:10:12");
    bool queued = false;
    // OnCommand runs as each command is sent; the extra poll is queued once, in the middle of this
    // poll.
    mci->OnCommand = [&](const std::string& command) {
        if (command == "status cdaudio number of tracks" && !queued) {
            queued = true;
            QMetaObject::invokeMethod(
                qApp, [&] { player->PollDisc(); }, Qt::QueuedConnection);
        }
    };
    player->PollDisc();
    ASSERT_TRUE(queued);
    // Only one poll's queries appear before the event loop turns.
    EXPECT_EQ(mci->commands, StatusQueries(3));
    EXPECT_EQ(status, "[3]  01:25 / 04:10");
    // processEvents runs the queued poll, which adds a second full set.
    QCoreApplication::processEvents();
    QStringList expected = StatusQueries(3);
    expected += StatusQueries(3);
    EXPECT_EQ(mci->commands, expected);
}

TEST_F(CdPlayerTest, APlayerDestroyedByAnEventQueuedDuringItsPollGoesAfterThePoll) {
    Disc("03:01:25:40", "04:10:12");
    // Queues the player's destruction while it is asking for the position.
    mci->OnCommand = [&](const std::string& command) {
        if (command == "status cdaudio position") {
            QMetaObject::invokeMethod(
                qApp, [&] { player.reset(); }, Qt::QueuedConnection);
        }
    };
    player->PollDisc();
    // The poll still sends all five queries despite the queued reset.
    EXPECT_EQ(mci->commands, StatusQueries(3));
    QCoreApplication::processEvents();
    EXPECT_EQ(player, nullptr);
}

// A device that refuses every play with `refusal` (0: plays) and has words of its own for it.
class RefusingMci : public ScriptedMci {
public:
    std::uint32_t SendString(const char* command, char* reply, std::uint32_t replyLength) override {
        const std::uint32_t result = ScriptedMci::SendString(command, reply, replyLength);
        // Only commands starting with "play " get the refusal number; all others keep the scripted
        // result.
        return std::strncmp(command, "play ", 5) == 0 ? refusal : result;
    }
    // These words follow "Cannot play:" in the status, for example "reason 3".
    QString ErrorText(std::uint32_t result) override { return "reason " + QString::number(result); }

    std::uint32_t refusal = 0;
};

// A refused play says why at once and the polls keep it in place of the position, until the player's
// next command, a play that starts, or a change of disc; before, a refused play did nothing visible.
TEST(CdPlayerRefusal, ARefusedPlayShowsWhyUntilTheNextCommandOrDisc) {
    auto mci = std::make_shared<RefusingMci>();
    QString status;
    TCdPlayer::View view;
    view.ShowStatus = [&](const QString& text) { status = text; };
    TCdPlayer player(mci, view);
    mci->StoppedDisc(3);
    const QString position = "[1]  00:00 / 03:00";

    struct Case {
        const char* name;
        std::function<void()> then;  // after the refused play
        QString shown;               // by the next poll
    };
    // Each case gives what happens after the refused play and the text the next poll must show.
    const Case cases[] = {
        {"a poll", [] {}, "Cannot play: reason 3"},
        {"Stop", [&] { player.Stop(); }, position},
        {"a seek", [&] { player.Next(); }, position},
        {"Eject", [&] { player.Eject(); }, position},
        {"another drive", [&] { player.SelectDrive(1); }, position},
        {"a play that starts",
         [&] {
             mci->refusal = 0;
             player.Play();
         },
         position},
        {"the disc going",
         [&] {
             mci->Queue("status cdaudio media present", {"false", "false"});
         },
         "no disc"},
    };
    // Each round starts from a closed door and a refusal of 3, and ends with Stop and a poll, so
    // no refusal carries into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The Eject case leaves the door open, so it is closed again here.
        player.DoorOpen = false;
        mci->refusal = 3;
        player.Play();
        EXPECT_EQ(status, "Cannot play: reason 3");
        c.then();
        player.PollDisc();
        EXPECT_EQ(status, c.shown);
        player.PollDisc();
        // After the disc goes, the following poll finds it again and shows the position; every
        // other case shows the same text twice.
        EXPECT_EQ(status, c.shown == "no disc" ? position : c.shown);
        player.Stop();
        player.PollDisc();
    }
}

TEST(CdPlayerRefusal, ADeviceWithoutWordsGivesTheNumber) {
    auto mci = std::make_shared<ScriptedMci>();  // refuses a play, as it has no reply for it
    QString status;
    TCdPlayer::View view;
    view.ShowStatus = [&](const QString& text) { status = text; };
    TCdPlayer player(mci, view);
    player.Play();
    // The base ScriptedMci gives no words for the result, so the player shows the number, here 1.
    EXPECT_EQ(status, "Cannot play: error 1");
}

}  // namespace
}  // namespace kestra
