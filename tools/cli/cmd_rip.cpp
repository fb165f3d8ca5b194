// kestra-cli rip DRIVE TRACK FILE [--force] [--mp3 | --flac [--level N]] [--format NAME]
// [--no-jitter-correct] [--bitrate N] [--offset N] [--artist T] [--title T] [--album T] [--year T]
// [--genre T] [--track N[/TOTAL]]: one RipTrack of the ripper component, as the main window's rip job
// does it; the last six give the MP3's tag or the FLAC's comments.

#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "encode/FlacEncoder.h"
#include "encode/LameCoder.h"
#include "encode/OutputName.h"
#include "platform/disc_image_files.h"
#include "platform/drives.h"
#include "rip/CDRIP.h"
#include "rip/ReadOffsets.h"
#include "rip/RipJobReport.h"
#include "tools/cli/commands.h"

namespace kestra::cli {
namespace {

// Everything Parse reads. The optional fields stay empty when their option is absent, so Rip can
// tell a given value from a default.
struct RipOptions {
    std::string drive;
    int track = 0;
    std::string file;
    bool mp3 = false;
    bool flac = false;
    std::optional<int> level;
    TOutputFormat format = STEREO44100;
    bool jitterCorrect = true;
    std::optional<std::uint32_t> bitrate;
    bool force = false;
    std::optional<std::int32_t> offset;  // the options file's for the drive when not given
    // The tag values. Parse refuses a non-empty tag unless --mp3 or --flac is also given.
    TTagValues tag;
};

// "N" or "N/TOTAL", 1 <= N <= TOTAL.
bool ParseTrackNumber(const std::string& text, TTagValues& tag);

// The name's position in the list is the value cast to TOutputFormat: "MONO22050" gives 3. The
// cast relies on the list following the enum's order.
std::optional<TOutputFormat> FormatNamed(const std::string& name) {
    static const char* const names[] = {"STEREO44100", "MONO44100",   "STEREO22050",
                                        "MONO22050",   "STEREO11025", "MONO11025"};
    for (int i = 0; i < 6; ++i) {
        if (name == names[i]) {
            return static_cast<TOutputFormat>(i);
        }
    }
    return std::nullopt;
}

// Accepts digits only, one to nine of them, so stol cannot overflow. A sign, a space or empty text
// gives nothing, and "007" gives 7.
std::optional<long> Number(const std::string& text) {
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) {
        return std::nullopt;
    }
    return std::stol(text);
}

// Maps a text tag option to its field. Year and track are parsed separately and do not appear
// here.
QString* TagField(const std::string& option, TTagValues& tag) {
    if (option == "--artist")
        return &tag.artist;
    if (option == "--title")
        return &tag.title;
    if (option == "--album")
        return &tag.album;
    if (option == "--genre")
        return &tag.genre;
    return nullptr;
}

// Without a slash, total is 0, meaning none; with a slash, TOTAL must be nonzero and at least N.
// "3" gives 3 and 0, and "3/12" gives 3 and 12, while "3/0", "5/3" and "3/" are refused.
bool ParseTrackNumber(const std::string& text, TTagValues& tag) {
    const std::size_t slash = text.find('/');
    const std::optional<long> track = Number(text.substr(0, slash));
    const std::optional<long> total =
        slash == std::string::npos ? std::optional<long>(0) : Number(text.substr(slash + 1));
    if (!track || !total || *track < 1 || (*total != 0 && *total < *track) ||
        (slash != std::string::npos && *total == 0)) {
        return false;
    }
    tag.track = static_cast<int>(*track);
    tag.total = static_cast<int>(*total);
    return true;
}

// Fills `options`; false (with a message on stderr) for a command line that does not parse.
bool Parse(const Args& args, RipOptions& options) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A value option given as the last argument fails this test, and the "--" branch then
        // reports it as unknown.
        bool hasValue = i + 1 < args.size();
        if (arg == "--mp3") {
            options.mp3 = true;
        } else if (arg == "--flac") {
            options.flac = true;
        } else if (arg == "--level" && hasValue) {
            auto level = Number(args[++i]);
            // Unlike the job command, this accepts several digits, so "05" is level 5.
            if (!level || *level > TFlacSettings::kMaxLevel) {
                std::fprintf(stderr, "kestra-cli: bad FLAC level %s (0 to %d)\n", args[i].c_str(),
                             TFlacSettings::kMaxLevel);
                return false;
            }
            options.level = static_cast<int>(*level);
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--no-jitter-correct") {
            options.jitterCorrect = false;
        } else if (arg == "--format" && hasValue) {
            auto format = FormatNamed(args[++i]);
            if (!format) {
                std::fprintf(stderr, "kestra-cli: unknown format %s\n", args[i].c_str());
                return false;
            }
            options.format = *format;
        } else if (arg == "--bitrate" && hasValue) {
            auto rate = Number(args[++i]);
            // Zero is refused; any other value is passed to the coder without a further check
            // here.
            if (!rate || *rate == 0) {
                std::fprintf(stderr, "kestra-cli: bad bit rate %s\n", args[i].c_str());
                return false;
            }
            options.bitrate = static_cast<std::uint32_t>(*rate);
        } else if (arg == "--offset" && hasValue) {
            const std::string& text = args[++i];
            // Only a leading minus counts as a sign. "-" alone leaves an empty magnitude and is
            // refused, and the magnitude may be at most kMaxReadOffset in either direction.
            const bool negative = !text.empty() && text[0] == '-';
            auto magnitude = Number(negative ? text.substr(1) : text);
            if (!magnitude || *magnitude > platform::cdrip::kMaxReadOffset) {
                std::fprintf(stderr, "kestra-cli: bad read offset %s (at most %d samples either way)\n",
                             text.c_str(), platform::cdrip::kMaxReadOffset);
                return false;
            }
            options.offset = static_cast<std::int32_t>(negative ? -*magnitude : *magnitude);
        } else if (arg == "--year" && hasValue) {
            // A tag's recording time must be a date; the window leaves out what is not a year.
            const std::string& year = args[++i];
            // An empty year is allowed and sets the tag's year to empty.
            if (!year.empty() && (year.size() != 4 || !Number(year))) {
                std::fprintf(stderr, "kestra-cli: bad year %s (four digits, or empty for none)\n",
                             year.c_str());
                return false;
            }
            options.tag.year = QString::fromStdString(year);
        } else if (QString* field = TagField(arg, options.tag); field && hasValue) {
            *field = QString::fromLocal8Bit(args[++i]);
        } else if (arg == "--track" && hasValue) {
            // ParseTrackNumber fills the tag only when it accepts the text.
            if (!ParseTrackNumber(args[++i], options.tag)) {
                std::fprintf(stderr, "kestra-cli: bad track number %s (N or N/TOTAL)\n", args[i].c_str());
                return false;
            }
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "kestra-cli: unknown option %s\n", arg.c_str());
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    // Requires exactly three positionals, DRIVE, TRACK and FILE, with TRACK a whole number from 1;
    // anything else gets the usage text. Whether the disc has that track is learned only when
    // ripping.
    std::optional<long> track = positional.size() == 3 ? Number(positional[1]) : std::nullopt;
    if (!track || *track < 1) {
        std::fputs(
            "usage: kestra-cli rip DRIVE TRACK FILE [--force] [--mp3 | --flac [--level N]] [--format NAME] "
            "[--no-jitter-correct] [--bitrate N] [--offset N]\n"
            "       [--artist T] [--title T] [--album T] [--year T] [--genre T] [--track N/TOTAL]\n",
            stderr);
        return false;
    }
    if (options.mp3 && options.flac) {
        std::fputs("kestra-cli: --mp3 and --flac exclude each other\n", stderr);
        return false;
    }
    if (options.level && !options.flac) {
        std::fputs("kestra-cli: --level is the FLAC compression level; add --flac\n", stderr);
        return false;
    }
    // A WAV file carries no tag, so any tag option given without a format is an error.
    if (!options.tag.IsEmpty() && !options.mp3 && !options.flac) {
        std::fputs("kestra-cli: only an MP3 or FLAC file carries a tag; add --mp3 or --flac\n", stderr);
        return false;
    }
    options.drive = positional[0];
    options.track = static_cast<int>(*track);
    options.file = positional[2];
    return true;
}

// Why `output` must not be written, or nothing: it is a file the rip reads, or it exists and the
// user did not ask to replace it.
std::optional<std::string> OutputRefusal(const std::string& output, const platform::DriveInfo& drive,
                                         bool force) {
    // For a disc image, FILE must not be one of the files the image is read from.
    if (drive.image) {
        if (auto file = platform::DiscImageFileAt(output, drive.source)) {
            return platform::DiscImageFileRefusal(*file);
        }
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link counts as existing even when it points
    // nowhere.
    if (!force && ::lstat(output.c_str(), &st) == 0) {
        return std::string("It already exists; add --force to replace it");
    }
    return std::nullopt;
}

// The track's checksums and what the AccurateRip database says of them.
void PrintProof(const TRipJobReport& report) {
    // Rip adds exactly one track before calling this, so front() is that track.
    const TTrackEntry& entry = report.Tracks().front();
    if (const auto& sums = entry.outcome.checksums) {
        // The peak is shown as a percentage of 32768, so a peak of 16384 prints 50.0 %.
        std::printf("checksums: AccurateRip v1 %08X, v2 %08X, CRC32 %08X, peak %.1f %%\n", sums->v1, sums->v2,
                    sums->crc32, sums->peak * 100.0 / 32768.0);
    }
    std::printf("AccurateRip: %s\n", report.TrackResult(entry).toStdString().c_str());
}

void PrintProgress(int track, std::uint16_t percent) {
    // The carriage return keeps rewriting one stderr line; Rip ends that line with a newline after
    // the rip.
    std::fprintf(stderr, "\rtrack %d: %3u%%", track, static_cast<unsigned>(percent));
    std::fflush(stderr);
}

}  // namespace

// A numeric argument is kept as the drive index as given. Any other argument that ResolveDrive
// knows, such as an image, replaces the drive list with that one drive at index 0.
std::optional<SelectedDrive> SelectDrive(const std::string& argument) {
    auto drive = platform::ResolveDrive(argument);
    if (!drive) {
        std::fprintf(stderr, "kestra-cli: no drive or disc image '%s'\n", argument.c_str());
        return std::nullopt;
    }
    if (Number(argument)) {
        return SelectedDrive{static_cast<int>(*Number(argument)), *drive};
    }
    platform::OverrideDriveList(std::vector<platform::DriveInfo>{*drive});
    return SelectedDrive{0, *drive};
}

// Returns true when the ripper, after reading the drive table, has this drive current with at
// least one track.
bool ReadDiscOf(TCDRIP& ripper, const SelectedDrive& drive, const std::string& argument) {
    ripper.ReadDriveTable(drive.index);
    if (ripper.CDRomNum() == drive.index && ripper.TrackTable().Count() > 0) {
        return true;
    }
    // An image that cannot be opened knows why; say that rather than "no disc".
    std::string why;
    // OpenDrive is called only to learn a reason. If it opens, or gives no reason, the plain
    // no-disc message is printed.
    if (!platform::OpenDrive(drive.info, &why) && !why.empty()) {
        std::fprintf(stderr, "kestra-cli: %s\n", why.c_str());
    } else {
        std::fprintf(stderr, "kestra-cli: no audio disc in drive %s\n", argument.c_str());
    }
    return false;
}

// Exits with status 2 for a refused command line and 1 when the drive, output file, disc or read
// fails. It exits with 0 after the file name and the proof are printed.
int Rip(const Args& args) {
    RipOptions options;
    if (!Parse(args, options)) {
        return 2;
    }
    std::optional<SelectedDrive> drive = SelectDrive(options.drive);
    if (!drive) {
        return 1;
    }
    const QString requested = QString::fromStdString(options.file);
    // The name that will actually be written, with the format's file naming applied, is checked
    // before the disc is read.
    const std::string output = (options.flac  ? FlacFileName(requested)
                                : options.mp3 ? Mp3FileName(requested)
                                              : requested)
                                   .toStdString();
    if (auto refusal = OutputRefusal(output, drive->info, options.force)) {
        std::fprintf(stderr, "kestra-cli: Cannot create file \"%s\". %s\n", output.c_str(), refusal->c_str());
        return 1;
    }
    TLameCoder coder(nullptr, RealLameLibrary());
    TCDRIP ripper(nullptr, std::make_shared<TRealCdRipLibrary>());
    ripper.SetCoder(&coder);
    if (!ReadDiscOf(ripper, *drive, options.drive)) {
        return 1;
    }
    ripper.SetOutputFormat(options.format);
    ripper.SetJitterCorrect(options.jitterCorrect);
    // A given --offset wins; otherwise the offset stored for the drive's identification is loaded.
    ripper.SetReadOffset(options.offset.value_or(
        TReadOffsets::Load(QString::fromStdString(drive->info.identification), drive->info.image)));
    // Three switches pick a single output: MP3 encoding, a FLAC file, or a WAV file when neither
    // is asked for.
    ripper.SetEncode(options.mp3);
    ripper.SetWriteWAV(!options.mp3 && !options.flac);
    ripper.SetWriteFLAC(options.flac);
    TFlacSettings flac;
    flac.level = options.level.value_or(TFlacSettings::kDefaultLevel);
    ripper.SetFlacSettings(flac);
    ripper.SetTagValues(options.tag);
    // Without --bitrate, the coder keeps its own setting.
    if (options.bitrate) {
        coder.SetBitrate(*options.bitrate);
    }

    ripper.OnProgress = [&](QObject*, std::uint16_t percent) { PrintProgress(options.track, percent); };
    TRipJobReport report;
    // Begin takes the settings and the TOC before the rip; Add and Verify follow once the outcome
    // is known, and PrintProof reads the result.
    report.Begin(TRipJobReport::SettingsOf(ripper, drive->index), ripper.Toc());
    const TRipOutcome outcome = ripper.RipTrack(options.track, requested);
    // Ends the progress line, whether or not the rip completed.
    std::fputc('\n', stderr);
    if (outcome.result != TRipResult::Completed) {
        std::fprintf(stderr, "kestra-cli: track %d could not be read\n", options.track);
        return 1;
    }

    // Prints the name the ripper reports, not FILE as typed.
    std::printf("%s\n", outcome.fileName.toStdString().c_str());
    // TrackTable counts from 0, so track N is entry N - 1.
    report.Add(ripper.TrackTable().At(options.track - 1), outcome);
    report.Verify();
    PrintProof(report);
    // Jitter lines appear only when the rip counted errors.
    if (outcome.jitterErrors > 0) {
        std::printf("jitter errors: %d\n", outcome.jitterErrors);
        for (const QString& line : ripper.JitterLog()) {
            std::printf("  sectors %s\n", line.toStdString().c_str());
        }
    }
    return 0;
}

}  // namespace kestra::cli
