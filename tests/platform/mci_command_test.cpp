// The words of the CD-audio device without a device: which texts are commands, and which replies a
// given state gives, in the forms of the Windows multimedia command interface.

#include "platform/mci_command.h"

#include <gtest/gtest.h>

#include "platform/mci.h"

namespace kestra::platform::mci {
namespace {

// verb is nullopt for a text that must be rejected; track and wait are the values a parsed command
// must carry.
struct ParseCase {
    const char* text;
    std::optional<Verb> verb;  // nullopt = not a command
    int track = 0;
    bool wait = false;
};

TEST(MciCommandTest, ParsesTheDeviceCommandsAndNothingElse) {
    // The rows cover case and whitespace, an optional wait, and leading zeros (07 gives 7). A
    // number too large to hold parses as track -1, just as a negative one does. shareable is
    // accepted only on open.
    const ParseCase cases[] = {
        {"open cdaudio wait shareable", Verb::Open, 0, true},
        {"open cdaudio shareable", Verb::Open},
        {"  OPEN   CdAudio\tWAIT  shareable ", Verb::Open, 0, true},
        {"stop cdaudio", Verb::Stop},
        {"set cdaudio time format tmsf wait", Verb::SetTimeFormatTmsf, 0, true},
        {"status cdaudio media present", Verb::MediaPresent},
        {"status cdaudio position", Verb::Position},
        {"status cdaudio number of tracks", Verb::NumberOfTracks},
        {"status cdaudio length track 3", Verb::LengthTrack, 3},
        {"status cdaudio length track 12", Verb::LengthTrack, 12},
        {"status cdaudio mode", Verb::Mode},
        {"play cdaudio from 2", Verb::Play, 2},
        {"play cdaudio from 2 wait", Verb::Play, 2, true},
        {"Play CDAUDIO From 07", Verb::Play, 7},
        {"play cdaudio from 0", Verb::Play, 0},
        // Numbers no disc has stay commands, so the device can refuse them as out of range.
        {"seek cdaudio to -1", Verb::Seek, -1},
        {"play cdaudio from 99999999999999999999", Verb::Play, -1},
        {"seek cdaudio to 13", Verb::Seek, 13},
        {"set cdaudio door open", Verb::DoorOpen},
        {"set cdaudio door closed", Verb::DoorClosed},
        {"close all", Verb::CloseAll},
        // Not commands of this device.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"play cdaudio from", std::nullopt},
        {"play cdaudio from x", std::nullopt},
        {"play cdaudio from 3x", std::nullopt},
        {"play cdaudio", std::nullopt},
        {"play waveaudio from 1", std::nullopt},
        {"status cdaudio", std::nullopt},
        {"status cdaudio length track", std::nullopt},
        {"status cdaudio media", std::nullopt},
        {"set cdaudio door ajar", std::nullopt},
        {"set cdaudio time format milliseconds", std::nullopt},
        {"close cdaudio all", std::nullopt},
        {"stop cdaudio now", std::nullopt},
        {"shareable open cdaudio", std::nullopt},
        {"stop cdaudio shareable", std::nullopt},
    };
    // The parse must succeed exactly when a verb is expected. The ASSERT ends the whole test at
    // the first row that differs, and verb, track and wait are compared only when a command was
    // parsed.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        std::optional<Command> command = ParseCommand(c.text);
        ASSERT_EQ(command.has_value(), c.verb.has_value());
        if (command) {
            EXPECT_EQ(command->verb, *c.verb);
            EXPECT_EQ(command->track, c.track);
            EXPECT_EQ(command->wait, c.wait);
        }
    }
}

// A disc of three tracks: 4:10:12 (18762 sectors), 1:00:00 (4500), 0:01:74 (149), starting at
// sector 0 (each length computed by hand at 75 sectors a second).
DeviceState ThreeTracks(std::int32_t position, Mode mode = Mode::Stopped) {
    // The lengths are the differences of the starts: 18762 = 4 * 60 * 75 + 10 * 75 + 12, 23262 -
    // 18762 = 4500, and the lead-out 23411 - 23262 = 149 = 75 + 74.
    DeviceState state;
    state.mediaPresent = true;
    state.mode = mode;
    state.trackStarts = {0, 18762, 23262};
    state.leadOut = 23411;
    state.position = position;
    return state;
}

// result is the expected code; rows with an error code expect an empty reply text.
struct ReplyCase {
    const char* text;
    DeviceState state;
    std::uint32_t result;
    const char* reply;
};

TEST(MciCommandTest, StatusRepliesAsTheWindowsCommandInterfaceGivesThem) {
    const DeviceState noDisc{};
    DeviceState doorOpen;
    doorOpen.mode = Mode::Open;
    // A default DeviceState serves as no disc. Position replies as track:mm:ss:ff, counted from
    // the last track start at or before it: 18761 is 250 s and 11 frames into track 1, giving
    // 01:04:10:11. Out-of-range track numbers give a bad argument, and mode with no disc is "not
    // ready" with kMciOk.
    const ReplyCase cases[] = {
        {"status cdaudio media present", ThreeTracks(0), kMciOk, "true"},
        {"status cdaudio media present", noDisc, kMciOk, "false"},
        {"status cdaudio number of tracks", ThreeTracks(0), kMciOk, "3"},
        {"status cdaudio length track 1", ThreeTracks(0), kMciOk, "04:10:12"},
        {"status cdaudio length track 2", ThreeTracks(0), kMciOk, "01:00:00"},
        {"status cdaudio length track 3", ThreeTracks(0), kMciOk, "00:01:74"},
        {"status cdaudio length track 0", ThreeTracks(0), kMciBadArgument, ""},
        {"status cdaudio length track 4", ThreeTracks(0), kMciBadArgument, ""},
        {"status cdaudio length track -1", ThreeTracks(0), kMciBadArgument, ""},
        {"status cdaudio position", ThreeTracks(0), kMciOk, "01:00:00:00"},
        // 1:25:40 is 85 * 75 + 40 = 6415 sectors; 1000 sectors are 13 s and 25 sectors.
        {"status cdaudio position", ThreeTracks(6415), kMciOk, "01:01:25:40"},
        {"status cdaudio position", ThreeTracks(18762 + 1000), kMciOk, "02:00:13:25"},
        {"status cdaudio position", ThreeTracks(18761), kMciOk, "01:04:10:11"},
        {"status cdaudio position", ThreeTracks(23262), kMciOk, "03:00:00:00"},
        // The end of the disc reads as the end of the last track.
        {"status cdaudio position", ThreeTracks(23411), kMciOk, "03:00:01:74"},
        {"status cdaudio position", noDisc, kMciNoMedia, ""},
        {"status cdaudio number of tracks", noDisc, kMciNoMedia, ""},
        {"status cdaudio length track 1", noDisc, kMciNoMedia, ""},
        {"status cdaudio mode", ThreeTracks(0, Mode::Playing), kMciOk, "playing"},
        {"status cdaudio mode", ThreeTracks(0, Mode::Stopped), kMciOk, "stopped"},
        {"status cdaudio mode", ThreeTracks(0, Mode::Paused), kMciOk, "paused"},
        {"status cdaudio mode", ThreeTracks(0, Mode::Seeking), kMciOk, "seeking"},
        {"status cdaudio mode", noDisc, kMciOk, "not ready"},
        {"status cdaudio mode", doorOpen, kMciOk, "open"},
    };
    for (const ReplyCase& c : cases) {
        // The trace adds the position because several rows share the same text.
        SCOPED_TRACE(std::string("\"") + c.text + "\" at " + std::to_string(c.state.position));
        // The parse result is dereferenced without a check, so every text in this table must be a
        // command.
        Reply reply = StatusReply(*ParseCommand(c.text), c.state);
        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(reply.text, c.reply);
    }
}

// Every field has two digits: 75 * 61 + 5 frames is 1 min, 1 s and 5 frames, so FormatTmsf(9, ...)
// gives 09:01:01:05, and the largest MSF here is 79:59:74.
TEST(MciCommandTest, TimesHaveTwoDigitsEach) {
    EXPECT_EQ(FormatMsf(0), "00:00:00");
    EXPECT_EQ(FormatMsf(74), "00:00:74");
    EXPECT_EQ(FormatMsf(75 * 60 * 79 + 75 * 59 + 74), "79:59:74");
    EXPECT_EQ(FormatTmsf(9, 75 * 61 + 5), "09:01:01:05");
    EXPECT_EQ(FormatTmsf(99, 0), "99:00:00:00");
}

}  // namespace
}  // namespace kestra::platform::mci
