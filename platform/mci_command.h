#pragma once

// The words of the CD-audio device: a command string parsed into what it asks, and the state of the
// device turned into the reply text, with no device behind either, so that both can be checked
// against a table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestra::platform::mci {

enum class Verb {
    Open,               // open cdaudio [wait] [shareable]
    Stop,               // stop cdaudio
    SetTimeFormatTmsf,  // set cdaudio time format tmsf
    MediaPresent,       // status cdaudio media present
    Position,           // status cdaudio position
    NumberOfTracks,     // status cdaudio number of tracks
    LengthTrack,        // status cdaudio length track N
    Mode,               // status cdaudio mode
    Play,               // play cdaudio from N
    Seek,               // seek cdaudio to N
    DoorOpen,           // set cdaudio door open
    DoorClosed,         // set cdaudio door closed
    CloseAll,           // close all
};

struct Command {
    Verb verb = Verb::Stop;
    // The track of "play from", "seek to" and "length track"; a number that no disc has (negative,
    // or too large for 32 bits) is kept as -1 so that the device rejects it as out of range.
    int track = 0;
    bool wait = false;  // "wait" given: the call returns when the command has finished
};

// nullopt when the text is no command of this device. Words are compared case-insensitively and may
// be separated by any run of blanks; "wait" may stand anywhere after the device name.
std::optional<Command> ParseCommand(std::string_view text);

enum class Mode { NotReady, Open, Stopped, Playing, Paused, Seeking };

// What the status queries read: the disc's table and where the device stands on it.
struct DeviceState {
    bool mediaPresent = false;
    Mode mode = Mode::NotReady;
    std::vector<std::int32_t> trackStarts;  // start sector of each track (track 1 first)
    std::int32_t leadOut = 0;               // sector just past the last track
    std::int32_t position = 0;              // absolute sector
};

struct Reply {
    std::uint32_t result = 0;
    std::string text;  // empty whenever result is not 0
};

// The reply to one of the status verbs (MediaPresent, Position, NumberOfTracks, LengthTrack, Mode).
Reply StatusReply(const Command& command, const DeviceState& state);

// 75 sectors a second; tmsf gives track, minutes, seconds and sector ("frame") within the track.
std::string FormatTmsf(int track, std::int32_t sectorsIntoTrack);  // "tt:mm:ss:ff"
std::string FormatMsf(std::int32_t sectors);                       // "mm:ss:ff"
std::string ModeWord(Mode mode);

}  // namespace kestra::platform::mci
