/*
 * Turns command text into a Command and device state into reply text, with no device involved.
 * Parsing lowercases the text, splits it into words, drops the "wait" flag (and "shareable" for
 * open), and matches the words against a fixed pattern table in which "#" takes a track number.
 * Replies format sectors as two-digit fields at 75 sectors a second.
 */
#include "platform/mci_command.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/mci.h"

namespace kestra::platform::mci {
namespace {

constexpr int kSectorsPerSecond = 75;

using Words = std::vector<std::string>;

// Only ASCII A–Z is lowercased. Space, tab, CR and LF all separate words, and runs of them
// collapse, so blank text gives no words.
Words SplitLower(std::string_view text) {
    Words words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        } else {
            word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

// Removes every `flag` word after the device name; true when there was one.
bool TakeFlag(Words& words, const char* flag) {
    // The first two words (the verb and the device name) are never removed, so a command of two
    // words or fewer loses nothing.
    auto from = words.size() > 2 ? words.begin() + 2 : words.end();
    auto kept = std::remove(from, words.end(), flag);
    bool found = kept != words.end();
    words.erase(kept, words.end());
    return found;
}

// A decimal track number; a number no disc can have becomes -1 so that the device rejects it as
// out of range rather than as an unknown command.
std::optional<int> TrackNumber(const std::string& word) {
    std::string_view digits = word;
    bool negative = !digits.empty() && digits.front() == '-';
    if (negative) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : digits) {
        // Capping at INT_MAX + 1 keeps the accumulator from overflowing however many digits come.
        // For example, "99999999999" stops at 2147483648, which the return turns into -1.
        value = std::min<long long>(value * 10 + (c - '0'), INT_MAX + 1LL);
    }
    // "-3" becomes -1, while "-0" stays 0 because its value is not above zero.
    return (negative && value > 0) || value > INT_MAX ? -1 : static_cast<int>(value);
}

struct Pattern {
    Words words;  // "#" stands for the track number
    Verb verb;
};

// Patterns are tried in this order and the first one that matches wins.
const std::vector<Pattern>& Patterns() {
    static const std::vector<Pattern> patterns = {
        {{"open", "cdaudio"}, Verb::Open},
        {{"stop", "cdaudio"}, Verb::Stop},
        {{"set", "cdaudio", "time", "format", "tmsf"}, Verb::SetTimeFormatTmsf},
        {{"status", "cdaudio", "media", "present"}, Verb::MediaPresent},
        {{"status", "cdaudio", "position"}, Verb::Position},
        {{"status", "cdaudio", "number", "of", "tracks"}, Verb::NumberOfTracks},
        {{"status", "cdaudio", "length", "track", "#"}, Verb::LengthTrack},
        {{"status", "cdaudio", "mode"}, Verb::Mode},
        {{"play", "cdaudio", "from", "#"}, Verb::Play},
        {{"seek", "cdaudio", "to", "#"}, Verb::Seek},
        {{"set", "cdaudio", "door", "open"}, Verb::DoorOpen},
        {{"set", "cdaudio", "door", "closed"}, Verb::DoorClosed},
        {{"close", "all"}, Verb::CloseAll},
    };
    return patterns;
}

// The word count must equal the pattern's, so any extra word rejects the command. A "#" word that
// is not a number rejects it as well, which makes "play cdaudio from x" an unknown command.
std::optional<Command> Match(const Pattern& pattern, const Words& words) {
    if (pattern.words.size() != words.size()) {
        return std::nullopt;
    }
    Command command{pattern.verb};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (pattern.words[i] != "#") {
            if (pattern.words[i] != words[i]) {
                return std::nullopt;
            }
            continue;
        }
        std::optional<int> track = TrackNumber(words[i]);
        if (!track) {
            return std::nullopt;
        }
        command.track = *track;
    }
    return command;
}

std::string TwoDigits(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
    return text;
}

Reply Ok(std::string text) {
    return {kMciOk, std::move(text)};
}

Reply Failed(std::uint32_t result) {
    return {result, {}};
}

// The track (1-based) that holds `sector`: before the first track counts as its start, at or past
// the lead-out as the end of the last track.
std::string PositionReply(const DeviceState& state) {
    const auto& starts = state.trackStarts;
    // The clamp keeps the sector at or after the first start, so `after` is never begin() and
    // `index` cannot wrap. With starts {150, 10000} and position 10075, upper_bound passes 10000,
    // giving index 1 and the reply "02:00:01:00".
    std::int32_t sector = std::clamp(state.position, starts.front(), state.leadOut);
    auto after = std::upper_bound(starts.begin(), starts.end(), sector);
    std::size_t index = static_cast<std::size_t>(after - starts.begin()) - 1;
    return FormatTmsf(static_cast<int>(index) + 1, sector - starts[index]);
}

std::string LengthReply(const DeviceState& state, std::size_t index) {
    // The last track ends at the lead-out. For example, with starts {150, 10000}, track 1 is 9850
    // sectors, which is 131 s plus 25 sectors, so the reply is "02:11:25".
    std::int32_t end = index + 1 < state.trackStarts.size() ? state.trackStarts[index + 1] : state.leadOut;
    return FormatMsf(end - state.trackStarts[index]);
}

}  // namespace

std::optional<Command> ParseCommand(std::string_view text) {
    Words words = SplitLower(text);
    // "wait" is removed before matching so it never breaks a pattern; "shareable" is dropped only
    // for open.
    bool wait = TakeFlag(words, "wait");
    if (words.size() >= 2 && words[0] == "open") {
        TakeFlag(words, "shareable");
    }
    for (const Pattern& pattern : Patterns()) {
        if (auto command = Match(pattern, words)) {
            command->wait = wait;
            return command;
        }
    }
    return std::nullopt;
}

Reply StatusReply(const Command& command, const DeviceState& state) {
    // Media-present and mode answer with or without a disc; every other status verb needs at least
    // one track, because PositionReply reads starts.front().
    if (command.verb == Verb::MediaPresent) {
        return Ok(state.mediaPresent ? "true" : "false");
    }
    if (command.verb == Verb::Mode) {
        return Ok(ModeWord(state.mode));
    }
    if (!state.mediaPresent || state.trackStarts.empty()) {
        return Failed(kMciNoMedia);
    }
    switch (command.verb) {
        case Verb::Position:
            return Ok(PositionReply(state));
        case Verb::NumberOfTracks:
            return Ok(std::to_string(state.trackStarts.size()));
        case Verb::LengthTrack:
            // A track that TrackNumber turned into -1 fails here as kMciBadArgument rather than as
            // an unknown command.
            if (command.track < 1 || static_cast<std::size_t>(command.track) > state.trackStarts.size()) {
                return Failed(kMciBadArgument);
            }
            return Ok(LengthReply(state, static_cast<std::size_t>(command.track) - 1));
        default:
            return Failed(kMciUnknownCommand);
    }
}

std::string FormatMsf(std::int32_t sectors) {
    // Negative spans print as zero. For example, 4575 sectors is 61 s, giving "01:01:00".
    sectors = std::max<std::int32_t>(sectors, 0);
    std::int32_t seconds = sectors / kSectorsPerSecond;
    return TwoDigits(seconds / 60) + ":" + TwoDigits(seconds % 60) + ":" +
           TwoDigits(sectors % kSectorsPerSecond);
}

std::string FormatTmsf(int track, std::int32_t sectorsIntoTrack) {
    return TwoDigits(track) + ":" + FormatMsf(sectorsIntoTrack);
}

std::string ModeWord(Mode mode) {
    switch (mode) {
        case Mode::NotReady:
            return "not ready";
        case Mode::Open:
            return "open";
        case Mode::Stopped:
            return "stopped";
        case Mode::Playing:
            return "playing";
        case Mode::Paused:
            return "paused";
        case Mode::Seeking:
            return "seeking";
    }
    // This line is reached only for a value outside the listed modes.
    return "not ready";
}

}  // namespace kestra::platform::mci
