// kestra-cli job DRIVE FOLDER [--mp3 | --flac [--level N]] [--tracks 1,3,...] [--force]: the main window's
// rip job over every audio track of the disc, or the listed ones, with the window's file names and history
// records; its status lines and progress go to stderr, each file made to stdout.

#include <QDir>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "encode/FlacEncoder.h"
#include "encode/LameCoder.h"
#include "encode/OutputName.h"
#include "history/HistoryStore.h"
#include "rip/CDRIP.h"
#include "rip/OutputPath.h"
#include "rip/RipJob.h"
#include "rip/TrackTags.h"
#include "tools/cli/commands.h"

namespace kestra::cli {
namespace {

// Everything the job command line gives: Parse fills it, then JobTracks and Job read it.
struct JobOptions {
    std::string drive;
    std::string folder;
    bool mp3 = false;
    bool flac = false;
    // Holds the default until --level replaces it, so the value alone cannot show whether the
    // option was given; levelGiven records that for Parse's --flac check.
    int level = TFlacSettings::kDefaultLevel;
    bool levelGiven = false;
    bool force = false;
    std::vector<int> tracks;  // empty: every audio track
};

// "1,3,7" as track numbers; nothing for anything else.
std::optional<std::vector<int>> TrackList(const std::string& text) {
    std::vector<int> tracks;
    std::istringstream in(text);
    // Splits on commas. Each piece must be one to three digits and at least 1, so "1,,3", "0" or
    // "1000" fail the whole list; the length limit also keeps stoi from overflowing. Duplicates
    // are kept as given, and numbers above the disc's track count are left for JobTracks to catch.
    for (std::string item; std::getline(in, item, ',');) {
        if (item.empty() || item.size() > 3 || !std::all_of(item.begin(), item.end(), ::isdigit) ||
            std::stoi(item) < 1) {
            return std::nullopt;
        }
        tracks.push_back(std::stoi(item));
    }
    // An empty argument yields no pieces and is refused here; it does not mean every track.
    if (tracks.empty()) {
        return std::nullopt;
    }
    return tracks;
}

// Fills options from args, or writes the reason to stderr and returns false, which Job turns into
// exit status 2. Options and positionals may come in any order.
bool Parse(const Args& args, JobOptions& options) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--mp3") {
            options.mp3 = true;
        } else if (arg == "--flac") {
            options.flac = true;
        } else if (arg == "--level" && i + 1 < args.size()) {
            const std::string& level = args[++i];
            // The value must be exactly one character between '0' and '0' + kMaxLevel, so "10" or
            // "-1" is refused; the level is the digit's distance from '0'.
            if (level.size() != 1 || level[0] < '0' || level[0] > '0' + TFlacSettings::kMaxLevel) {
                std::fprintf(stderr, "kestra-cli: bad FLAC level %s (0 to %d)\n", level.c_str(),
                             TFlacSettings::kMaxLevel);
                return false;
            }
            options.level = level[0] - '0';
            options.levelGiven = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--tracks" && i + 1 < args.size()) {
            auto tracks = TrackList(args[++i]);
            if (!tracks) {
                std::fprintf(stderr, "kestra-cli: bad track list %s\n", args[i].c_str());
                return false;
            }
            options.tracks = *tracks;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "kestra-cli: unknown option %s\n", arg.c_str());
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        std::fputs(
            "usage: kestra-cli job DRIVE FOLDER [--mp3 | --flac [--level N]] [--tracks 1,3,...] [--force]\n",
            stderr);
        return false;
    }
    if (options.mp3 && options.flac) {
        std::fputs("kestra-cli: --mp3 and --flac exclude each other\n", stderr);
        return false;
    }
    // Checked after the loop, so "--level 5 --flac" and "--flac --level 5" both pass.
    if (options.levelGiven && !options.flac) {
        std::fputs("kestra-cli: --level is the FLAC compression level; add --flac\n", stderr);
        return false;
    }
    if (positional[1].empty()) {
        // An empty FOLDER would rip into whatever folder the command happens to run in.
        std::fputs("kestra-cli: FOLDER is empty\n", stderr);
        return false;
    }
    options.drive = positional[0];
    options.folder = positional[1];
    return true;
}

// The tracks of the job with the names and tags the main window's rows give them before a CDDB
// lookup: "Track" and the track's two-digit number. Without a list, every track but the data tracks.
std::optional<std::vector<TJobTrack>> JobTracks(const JobOptions& options, ICdRipLibrary& library,
                                                int trackCount) {
    // With no --tracks, the job takes every track from 1 to trackCount whose TOC flags lack
    // kTrackData. GetTocEntry counts from 0, so track n is entry n - 1.
    std::vector<int> numbers = options.tracks;
    if (numbers.empty()) {
        for (int n = 1; n <= trackCount; ++n) {
            if (!(library.GetTocEntry(n - 1).flags & platform::kTrackData)) {
                numbers.push_back(n);
            }
        }
    }
    // Resolved against the current folder once, so each track's output path is absolute.
    const QString folder = QDir(QString::fromStdString(options.folder)).absolutePath();
    const QString extension = options.flac  ? FlacExtension()
                              : options.mp3 ? Mp3Extension()
                                            : QStringLiteral(".wav");
    std::vector<TJobTrack> tracks;
    for (int n : numbers) {
        // Only a listed number can exceed the count. One bad number fails the whole job before
        // anything is ripped, and Job exits with status 1.
        if (n > trackCount) {
            std::fprintf(stderr, "kestra-cli: the disc has no track %d\n", n);
            return std::nullopt;
        }
        const QString master = QStringLiteral("Track");
        // The name uses the TOC's own track number, padded with zeros to two digits: 7 becomes
        // "07", while 12 stays "12".
        const QString number =
            QStringLiteral("%1").arg(library.GetTocEntry(n - 1).trackNumber, 2, 10, QChar('0'));
        tracks.push_back({n, TrackOutputPath(folder, master, number, extension),
                          TrackTagValues(master, number, n, trackCount, TDiscInfo{}), master});
    }
    return tracks;
}

// The job as a terminal shows it: status lines and progress on stderr, each file made on stdout.
class TerminalObserver : public IRipJobObserver {
public:
    // history is null when the store could not be opened, and historyError then holds the reason.
    // force answers every replace question.
    TerminalObserver(THistoryStore* history, std::string historyError, bool force)
        : history_(history), historyError_(std::move(historyError)), force_(force) {}

    // Never prompts: an existing file is replaced with --force and skipped without it.
    TReplaceAnswer AskReplace(const QString&, const QString&) override {
        return force_ ? TReplaceAnswer::Replace : TReplaceAnswer::Skip;
    }
    void Record(const QString& file) override {
        // Without a store, recording throws the error the store's construction gave, so a missing
        // history surfaces only when a file is to be recorded.
        if (!history_) {
            throw EKestraError(historyError_);
        }
        history_->AddHistoryRecord(file, QString());
    }
    void BeginTrack(int track) override { std::fprintf(stderr, "Begin ripping Track%d\n", track); }
    // The carriage return rewrites the same stderr line each time; the flush makes the figure
    // appear at once, since no newline follows it.
    void Progress(int percent) override {
        std::fprintf(stderr, "\r%3d%%", percent);
        std::fflush(stderr);
    }
    void EndTrack(int track) override { std::fprintf(stderr, "\rEnd ripping Track%d\n", track); }
    void Message(const QString& text) override { std::fprintf(stderr, "\r%s\n", text.toUtf8().constData()); }
    void TrackProof(int track, const QString& result, bool) override {
        std::fprintf(stderr, "Track%d: %s\n", track, result.toUtf8().constData());
    }
    // Writes one made file per stdout line and flushes it, so a reader of the pipe sees each file
    // as it is written.
    void TrackFile(int, const QString& file, TTrackEnd) override {
        std::printf("%s\n", file.toUtf8().constData());
        std::fflush(stdout);
    }
    // The status is printed only for a failed job; the unrecorded and damaged reports are each
    // printed when they are not empty.
    void Finished(const TJobEnd& end) override {
        if (end.failed) {
            std::fprintf(stderr, "\nkestra-cli: %s\n", end.status.toUtf8().constData());
        }
        for (const QString& report : {end.unrecorded, end.damaged}) {
            if (!report.isEmpty()) {
                std::fprintf(stderr, "%s\n", report.toUtf8().constData());
            }
        }
    }

private:
    THistoryStore* history_;
    std::string historyError_;
    bool force_;
};

}  // namespace

// Exits with status 2 for a command line Parse refuses. It exits with 1 when there is no drive, no
// disc, a bad track list or a failed job, and with 0 otherwise.
int Job(const Args& args) {
    JobOptions options;
    if (!Parse(args, options)) {
        return 2;
    }
    std::optional<SelectedDrive> drive = SelectDrive(options.drive);
    if (!drive) {
        return 1;
    }
    // Shared with the ripper, and queried directly by JobTracks for TOC entries once the disc has
    // been read.
    auto library = std::make_shared<TRealCdRipLibrary>();
    TLameCoder coder(nullptr, RealLameLibrary());
    TCDRIP ripper(nullptr, library);
    ripper.SetCoder(&coder);
    // Must come before JobTracks, which needs the track count and the TOC that this read fills.
    if (!ReadDiscOf(ripper, *drive, options.drive)) {
        return 1;
    }
    std::optional<std::vector<TJobTrack>> tracks = JobTracks(options, *library, ripper.TrackTable().Count());
    if (!tracks) {
        return 1;
    }

    // A store that cannot be opened does not stop the job here. Its error goes to the observer,
    // which raises it at the first Record.
    std::unique_ptr<THistoryStore> history;
    std::string historyError;
    try {
        history = std::make_unique<THistoryStore>();
    } catch (const EKestraError& e) {
        historyError = e.what();
    }
    TFlacSettings flac;
    flac.level = options.level;
    ripper.SetFlacSettings(flac);
    TRipJob job(nullptr, ripper);
    TerminalObserver terminal(history.get(), historyError, options.force);
    const TJobFormat format = options.flac  ? TJobFormat::Flac
                              : options.mp3 ? TJobFormat::Mp3
                                            : TJobFormat::Wav;
    return job.Run(drive->index, *tracks, format, terminal).failed ? 1 : 0;
}

}  // namespace kestra::cli
