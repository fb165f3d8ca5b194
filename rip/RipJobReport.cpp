/*
 * Builds a rip job's record and the texts made from it. Begin resets the record for a job, Add is
 * called once for each track ripped, and Verify fetches the AccurateRip entry on a background
 * thread and then hands it to Judge, which gives each completed track its verdict. StatusLine,
 * Summary, TrackBlock and LogText read the same entries through the Damaged and Proven rules: a
 * database match proves a track only if no sector was unreadable and no read error was counted.
 * WriteLog writes the log under the first free name, so it never takes the name of an existing
 * file.
 */
#include "rip/RipJobReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/drives.h"
#include "platform/output_file.h"
#include "rip/OutputPath.h"

namespace kestra {
namespace {

namespace ar = platform::accuraterip;

// CD time counts sectors as frames, 75 a second: 4525 sectors are 60 s and 25 frames, which CdTime
// writes as "1:00.25".
constexpr int kSectorsPerSecond = 75;
// A sample's peak is shown as a share of this value: a peak of 16384 shows as "50.0 %".
constexpr double kFullScale = 32768.0;

// m:ss.ff, ff in sectors (75 a second), as CD times are written.
QString CdTime(std::int64_t sectors) {
    const std::int64_t seconds = sectors / kSectorsPerSecond;
    return QStringLiteral("%1:%2.%3")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QChar('0'))
        .arg(sectors % kSectorsPerSecond, 2, 10, QChar('0'));
}

// Eight upper-case hex digits padded with zeros: 0x1a2b becomes "00001A2B".
QString Hex(std::uint32_t value) {
    return QStringLiteral("%1").arg(value, 8, 16, QChar('0')).toUpper();
}

// For example "44100 Hz stereo"; one channel is shown as mono.
QString FormatName(TOutputFormat format) {
    const int channels = TCDRIP::Channels(format);
    return QStringLiteral("%1 Hz %2").arg(TCDRIP::SampleRate(format)).arg(channels == 1 ? "mono" : "stereo");
}

// Both ends are inclusive, so a span from 0 to 74 has 75 sectors; the sum is taken in 64 bits.
std::int64_t Sectors(const TTrack& span) {
    return std::int64_t{span.EndSector} - span.StartSector + 1;
}

std::int64_t UnreadableSectors(const TTrackEntry& entry) {
    std::int64_t count = 0;
    for (const TSectorRange& range : entry.outcome.unreadable) {
        // Each range is inclusive, so first == last counts one sector.
        count += std::int64_t{range.last} - range.first + 1;
    }
    return count;
}

// Sectors that could not be read, or read errors the library counted: the file is not the disc's
// audio there, whatever a checksum says.
bool Damaged(const TTrackEntry& entry) {
    return !entry.outcome.unreadable.empty() || entry.outcome.jitterErrors > 0;
}

// A match in the database proves the track only when nothing went wrong reading it.
bool Proven(const TTrackEntry& entry) {
    return entry.verdict.verdict == ar::Verdict::Accurate && !Damaged(entry);
}

// "2250 sectors could not be read", or the library's count of read errors when it named no sector.
QString DamageText(const TTrackEntry& entry) {
    const std::int64_t sectors = UnreadableSectors(entry);
    if (sectors > 0) {
        return QStringLiteral("%1 sector%2 could not be read").arg(sectors).arg(sectors == 1 ? "" : "s");
    }
    const int errors = entry.outcome.jitterErrors;
    return QStringLiteral("%1 read error%2").arg(errors).arg(errors == 1 ? "" : "s");
}

// Comma-separated: {3, 5, 7} gives "3, 5, 7", and an empty list gives an empty string.
QString Numbers(const std::vector<int>& tracks) {
    QStringList list;
    for (int track : tracks) {
        list << QString::number(track);
    }
    return list.join(QStringLiteral(", "));
}

}  // namespace

namespace {

// The sample rate of the first MPEG audio frame header in `bytes` (11 sync bits, the version, the
// layer, then the bit-rate and sample-rate indexes); 0 when there is none.
std::uint32_t FrameSampleRate(const std::uint8_t* bytes, std::size_t size) {
    // The sample-rate index selects a value here; MPEG-2 halves it and MPEG-2.5 quarters it.
    static constexpr std::uint32_t kMpeg1Rates[] = {44100, 48000, 32000};
    // Stops two bytes before the end, so the three header bytes that are read always lie inside
    // the buffer.
    for (std::size_t i = 0; i + 2 < size; ++i) {
        // The sync is 0xFF followed by a byte whose top three bits are set; anything else moves on
        // one byte.
        if (bytes[i] != 0xFF || (bytes[i + 1] & 0xE0) != 0xE0) {
            continue;
        }
        const int version = bytes[i + 1] >> 3 & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
        const int layer = bytes[i + 1] >> 1 & 3;    // 1 Layer III
        const int bitrate = bytes[i + 2] >> 4;
        const int rate = bytes[i + 2] >> 2 & 3;
        // A match with a reserved version, a layer other than III, bit-rate index 15 or rate index
        // 3 is a false sync inside the data, so the scan goes on past it.
        if (version == 1 || layer != 1 || bitrate == 15 || rate == 3) {
            continue;
        }
        // With version 2 and rate index 1 the result is 48000 / 2 = 24000 Hz.
        return kMpeg1Rates[rate] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    }
    return 0;
}

// The rate of the MP3 frames made from `input`. With no rate set libmp3lame picks one itself from
// the bit rate and the low-pass, so a low bit rate gets a lower rate (`lame -b 32` makes 16 kHz of
// 44.1 kHz stereo): a stream opened as the rip opens it and flushed at once shows it in its frames.
// The input rate when the library makes no frame (it would not make the rip's either).
std::uint32_t Mp3SampleRate(const TLameCoder& coder, const TPcmInput& input) {
    // A rate that is set is reported as it is, and no probe stream is opened.
    if (coder.OutSampleRate() != 0) {
        return coder.OutSampleRate();  // given to libmp3lame as it is, a rate it accepts
    }
    // The probe is a second coder on the same library with the rip's settings copied in, so the
    // rate its frames show is the rate the rip's frames will have.
    TLameCoder probe(nullptr, coder.Library());
    probe.Assign(coder);
    std::uint32_t rate = 0;
    // The stream is used only if InitStream returns 0, and it is closed whether or not the flush
    // succeeds.
    if (probe.InitStream(input) == 0) {
        std::vector<std::uint8_t> out(probe.OutputBufferSize());
        std::uint32_t bytes = 0;
        if (probe.DeinitStream(out.data(), bytes) == 0) {
            // The byte count is capped at the buffer's size, so the scan never goes past what was
            // allocated.
            rate = FrameSampleRate(out.data(), std::min<std::size_t>(bytes, out.size()));
        }
        probe.CloseStream();
    }
    return rate != 0 ? rate : input.sampleRate;
}

QString ModeName(TLameMode mode) {
    switch (mode) {
        case STEREO:
            return QStringLiteral("stereo");
        case JSTEREO:
            return QStringLiteral("joint stereo");
        case DUALCHANNEL:
            return QStringLiteral("dual channel");
        case MONO:
            return QStringLiteral("mono");
    }
    // A mode other than the four named ones is shown by its number, so the log line is never
    // empty.
    return QStringLiteral("mode %1").arg(static_cast<int>(mode));
}

}  // namespace

// A drive index outside the list leaves the drive text empty. The output line describes MP3 only
// when the ripper both encodes and has a coder, for example "MP3 from 44100 Hz stereo, 192 kbit/s
// (at most 320), 44100 Hz, joint stereo"; otherwise it describes WAV or raw PCM.
TJobSettings TRipJobReport::SettingsOf(const TCDRIP& ripper, int drive) {
    TJobSettings settings;
    settings.program = QStringLiteral("kestra %1").arg(QStringLiteral(KESTRA_VERSION_TEXT));
    const std::vector<platform::DriveInfo> drives = platform::ListDrives();
    if (drive >= 0 && drive < static_cast<int>(drives.size())) {
        settings.drive = QString::fromStdString(drives[static_cast<std::size_t>(drive)].identification);
    }
    settings.readOffset = ripper.ReadOffset();
    settings.jitterCorrect = ripper.JitterCorrect();
    const TOutputFormat format = ripper.OutputFormat();
    const QString pcm = FormatName(format);
    if (ripper.Encode() && ripper.Coder()) {
        const TLameCoder& coder = *ripper.Coder();
        const TPcmInput input{static_cast<std::uint32_t>(TCDRIP::SampleRate(format)),
                              TCDRIP::Channels(format)};
        settings.output = QStringLiteral("MP3 from %1, %2 kbit/s (at most %3), %4 Hz, %5")
                              .arg(pcm)
                              .arg(coder.Bitrate())
                              .arg(coder.MaxBitrate())
                              .arg(Mp3SampleRate(coder, input))
                              // One channel makes mono frames whatever the mode says.
                              .arg(ModeName(input.channels == 1 ? MONO : coder.Mode()));
    } else {
        settings.output = (ripper.WriteWAV() ? QStringLiteral("WAV, ") : QStringLiteral("raw PCM, ")) + pcm;
    }
    return settings;
}

// Drops the previous job's tracks and verdict state, so a report that is never judged reads as a
// failed lookup that was not tried (looked_ is false).
void TRipJobReport::Begin(const TJobSettings& settings, const platform::DiscToc& toc,
                          const QDateTime& started) {
    settings_ = settings;
    toc_ = toc;
    started_ = started;
    tracks_.clear();
    lookup_ = ar::LookupStatus::Failed;
    lookupError_.clear();
    looked_ = false;
}

void TRipJobReport::Add(const TTrack& span, const TRipOutcome& outcome) {
    // Only the table entry whose number and start sector both match the span can shorten it, and
    // std::min only ever lowers the end. A span that already ends before the next entry keeps its
    // end.
    TTrack track = span;
    // A span counted to the next entry's start takes in the gap before an enhanced CD's data
    // track, which the rip leaves out as no audio of the track.
    for (std::size_t k = 0; k < toc_.tracks.size(); ++k) {
        if (toc_.tracks[k].number == span.TrackNum && toc_.tracks[k].lsn == span.StartSector) {
            track.EndSector = std::min(track.EndSector, platform::TrackEnd(toc_, k) - 1);
        }
    }
    tracks_.push_back({track, outcome, {}});
}

void TRipJobReport::Verify(const std::function<void()>& wait) {
    // The lookup runs on its own thread while this thread polls it every 10 ms and calls `wait`,
    // so the caller can keep serving events; an empty `wait` just polls. The verdicts are then set
    // on the calling thread.
    const ar::DiscIds ids = ar::IdsOf(toc_);
    auto pending = std::async(std::launch::async, [ids] { return ar::FetchEntry(ids); });
    while (pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (wait) {
            wait();
        }
    }
    Judge(pending.get());
}

// Every verdict is reset first. Only tracks that completed with checksums get a new verdict, so a
// failed lookup leaves every track at the reset verdict.
void TRipJobReport::Judge(const ar::EntryLookup& lookup) {
    looked_ = true;
    lookup_ = lookup.status;
    lookupError_ = QString::fromStdString(lookup.error);
    for (TTrackEntry& entry : tracks_) {
        entry.verdict = {};
        if (entry.outcome.result != TRipResult::Completed || !entry.outcome.checksums) {
            continue;
        }
        if (lookup.status == ar::LookupStatus::NotInDatabase) {
            entry.verdict.verdict = ar::Verdict::NotInDatabase;
        } else if (lookup.status == ar::LookupStatus::Found) {
            entry.verdict = ar::Judge(lookup.pressings, entry.span.TrackNum, *entry.outcome.checksums);
        }
    }
}

// A track that is only missing from the database is not a problem here; a track that is not
// completed, is damaged, or differs from the database is.
bool TRipJobReport::HasProblem(const TTrackEntry& entry) const {
    return entry.outcome.result != TRipResult::Completed || Damaged(entry) ||
           entry.verdict.verdict == ar::Verdict::Differs;
}

// A stopped track's text wins over any verdict. An accurate match on a damaged track still names
// its damage, so it is never reported as accurately ripped.
QString TRipJobReport::TrackResult(const TTrackEntry& entry) const {
    if (entry.outcome.result == TRipResult::Stopped) {
        return QStringLiteral("stopped: the file holds only the start of the track");
    }
    switch (entry.verdict.verdict) {
        case ar::Verdict::Accurate:
            if (Damaged(entry)) {
                return QStringLiteral("checksum matches the database (confidence %1), but %2")
                    .arg(entry.verdict.confidence)
                    .arg(DamageText(entry));
            }
            return QStringLiteral("accurately ripped, confidence %1").arg(entry.verdict.confidence);
        case ar::Verdict::Differs:
            return QStringLiteral("differs from the database");
        case ar::Verdict::NotInDatabase:
            return QStringLiteral("not in database");
        case ar::Verdict::NotChecked:
            break;
    }
    // An unchecked track shows the lookup's own error when there is one.
    return lookupError_.isEmpty() ? QStringLiteral("not verified")
                                  : QStringLiteral("not verified (%1)").arg(lookupError_);
}

std::vector<int> TRipJobReport::DamagedTracks() const {
    std::vector<int> damaged;
    for (const TTrackEntry& entry : tracks_) {
        if (Damaged(entry)) {
            damaged.push_back(entry.span.TrackNum);
        }
    }
    return damaged;
}

// The first damaged track takes the line. For example, with tracks 3 and 7 damaged and 2250
// unreadable sectors in track 3, the line is "Track 3: 2250 unreadable sectors (and 1 more damaged
// tracks)". Only when no track is damaged does the lookup status or the count of proven tracks
// speak.
QString TRipJobReport::StatusLine() const {
    for (const TTrackEntry& entry : tracks_) {
        if (Damaged(entry)) {
            const std::int64_t sectors = UnreadableSectors(entry);
            QString line =
                sectors > 0 ? QStringLiteral("Track %1: %2 unreadable sector%3")
                                  .arg(entry.span.TrackNum)
                                  .arg(sectors)
                                  .arg(sectors == 1 ? "" : "s")
                            : QStringLiteral("Track %1: %2").arg(entry.span.TrackNum).arg(DamageText(entry));
            // DamagedTracks includes this entry, so subtracting one cannot wrap around.
            const std::size_t others = DamagedTracks().size() - 1;
            return others == 0 ? line : line + QStringLiteral(" (and %1 more damaged tracks)").arg(others);
        }
    }
    if (lookup_ == ar::LookupStatus::NotInDatabase) {
        return QStringLiteral("Not in the AccurateRip database");
    }
    if (lookup_ == ar::LookupStatus::Failed) {
        return QStringLiteral("Not verified: no answer from the AccurateRip database");
    }
    int accurate = 0;
    int differ = 0;
    for (const TTrackEntry& entry : tracks_) {
        // A bool adds 0 or 1.
        accurate += Proven(entry);
        differ += entry.verdict.verdict == ar::Verdict::Differs;
    }
    QString line = QStringLiteral("%1 of %2 tracks accurately ripped").arg(accurate).arg(tracks_.size());
    return differ == 0 ? line : line + QStringLiteral(", %1 differ from the database").arg(differ);
}

// A stopped track goes into the stopped list even if its checksum matched, so it is never also
// counted as accurate.
QString TRipJobReport::Summary() const {
    QStringList lines;
    const std::vector<int> damaged = DamagedTracks();
    if (!damaged.empty()) {
        lines << QStringLiteral("%1 track%2 with read errors: %3")
                     .arg(damaged.size())
                     .arg(damaged.size() == 1 ? "" : "s")
                     .arg(Numbers(damaged));
    }
    std::vector<int> accurate, differ, stopped;
    for (const TTrackEntry& entry : tracks_) {
        if (entry.outcome.result == TRipResult::Stopped) {
            stopped.push_back(entry.span.TrackNum);
        } else if (Proven(entry)) {
            accurate.push_back(entry.span.TrackNum);
        } else if (entry.verdict.verdict == ar::Verdict::Differs) {
            differ.push_back(entry.span.TrackNum);
        }
    }
    const auto count = static_cast<std::size_t>(tracks_.size());
    // "All … tracks" requires every entry to be proven, and at least one entry to exist.
    if (!accurate.empty() && accurate.size() == count) {
        lines << QStringLiteral("All %1 tracks accurately ripped").arg(count);
    } else if (!accurate.empty()) {
        lines << QStringLiteral("%1 of %2 tracks accurately ripped: %3")
                     .arg(accurate.size())
                     .arg(count)
                     .arg(Numbers(accurate));
    }
    if (!differ.empty()) {
        lines << QStringLiteral("Differ from the database: %1").arg(Numbers(differ));
    }
    if (!stopped.empty()) {
        lines << QStringLiteral("Stopped: %1").arg(Numbers(stopped));
    }
    if (lookup_ == ar::LookupStatus::NotInDatabase) {
        lines << QStringLiteral("The disc is not in the AccurateRip database");
    } else if (lookup_ == ar::LookupStatus::Failed) {
        lines << QStringLiteral("Not verified: no answer from the AccurateRip database") +
                     (lookupError_.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(lookupError_));
    }
    // "No read errors" appears only when nothing else was wrong and not every track was proven, so
    // it never repeats the "All accurately ripped" line. An empty report gets neither line.
    if (damaged.empty() && differ.empty() && stopped.empty() && accurate.size() != count) {
        lines << QStringLiteral("No read errors");
    }
    return lines.join('\n');
}

// The track number is padded to two digits, as in "Track 03". Checksum lines appear only when the
// outcome has checksums.
QString TRipJobReport::TrackBlock(const TTrackEntry& entry) const {
    QStringList lines;
    lines << QStringLiteral("Track %1").arg(entry.span.TrackNum, 2, 10, QChar('0'));
    lines << QStringLiteral("  File:           %1").arg(entry.outcome.fileName);
    lines << QStringLiteral("  Length:         %1 (%2 sectors, %3–%4)")
                 .arg(CdTime(Sectors(entry.span)))
                 .arg(Sectors(entry.span))
                 .arg(entry.span.StartSector)
                 .arg(entry.span.EndSector);
    if (const auto& sums = entry.outcome.checksums) {
        lines << QStringLiteral("  Peak level:     %1 %").arg(sums->peak * 100.0 / kFullScale, 0, 'f', 1);
        lines << QStringLiteral("  CRC32:          %1").arg(Hex(sums->crc32));
        lines << QStringLiteral("  AccurateRip v1: %1").arg(Hex(sums->v1));
        lines << QStringLiteral("  AccurateRip v2: %1").arg(Hex(sums->v2));
    }
    lines << QStringLiteral("  Result:         %1").arg(TrackResult(entry));
    for (const TSectorRange& range : entry.outcome.unreadable) {
        // Unreadable positions are counted from the track's start, and the shown end is one sector
        // past the range so that the last sector is included. For example, sectors 1000–1074 of a
        // track starting at 925 show as "0:01.00–0:02.00" and 75 sectors.
        const std::int64_t from = std::int64_t{range.first} - entry.span.StartSector;
        const std::int64_t to = std::int64_t{range.last} - entry.span.StartSector;
        lines << QStringLiteral("  Unreadable:     %1–%2 of the track (sectors %3–%4, %5 sector%6)")
                     .arg(CdTime(from))
                     .arg(CdTime(to + 1))
                     .arg(range.first)
                     .arg(range.last)
                     .arg(to - from + 1)
                     .arg(to == from ? "" : "s");
    }
    return lines.join('\n');
}

// The header lines come first, then a blank line, then each track block followed by a blank line,
// then the summary, and the text ends with a newline.
QString TRipJobReport::LogText() const {
    const ar::DiscIds ids = ar::IdsOf(toc_);
    QStringList out;
    out << QStringLiteral("%1 rip log").arg(settings_.program);
    out << QStringLiteral("Date:               %1").arg(started_.toString(Qt::ISODate));
    out << QStringLiteral("Drive:              %1").arg(settings_.drive);
    out << QStringLiteral("Read offset:        %1 samples").arg(settings_.readOffset);
    out << QStringLiteral("Jitter correction:  %1").arg(settings_.jitterCorrect ? "on" : "off");
    out << QStringLiteral("Output:             %1").arg(settings_.output);
    // The disc is named by the last segment of its database entry's path, with that segment's
    // final four characters dropped.
    out << QStringLiteral("AccurateRip disc:   %1")
               .arg(QString::fromStdString(ar::EntryPath(ids)).section('/', -1).chopped(4));
    out << QString();
    for (const TTrackEntry& entry : tracks_) {
        out << TrackBlock(entry) << QString();
    }
    out << Summary();
    return out.join('\n') + '\n';
}

QString TRipJobReport::LogPath(const QString& folder, const QString& masterName) {
    QString name = masterName.trimmed();
    for (QChar& c : name) {
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|' || c.unicode() < 0x20) {
            c = '_';
        }
    }
    if (name.isEmpty() || name == "." || name == "..") {
        name = QStringLiteral("rip");
    }
    return QDir(folder).filePath(name + QStringLiteral(".log"));
}

namespace {

// Whether any file has the name: a link counts, even one that points nowhere.
bool NameTaken(const QString& path) {
    // symlink_status does not follow links, so a dangling link still counts as a taken name; if
    // the status cannot be read, the name counts as free.
    std::error_code error;
    return std::filesystem::exists(
        std::filesystem::symlink_status(QFile::encodeName(path).toStdString(), error));
}

}  // namespace

// The first name tried is `path` itself, then numbered names 2 to 9999 from NumberedFileName; past
// that the write fails. A FileWriteError is rethrown as EKestraError naming the path that was
// asked for, and the name actually used is returned.
QString TRipJobReport::WriteLog(const QString& path) const {
    // Numbered names past this many are a folder gone wrong, not logs.
    constexpr int kMostNumbers = 9999;
    const QByteArray text = LogText().toUtf8();
    int number = 1;
    QString name = path;
    const auto nextName = [&] {
        if (++number > kMostNumbers) {
            throw platform::FileWriteError(path.toStdString(), "no free name for it in its folder");
        }
        name = NumberedFileName(path, number);
    };
    try {
        // A log never takes the place of a file: the user's own, an earlier job's log, or a link
        // (a file at the name, whatever it points to). It is made for the first name free now and
        // takes it, or the next free one should another file take that name meanwhile.
        while (NameTaken(name)) {
            nextName();
        }
        platform::OutputFile file(QFile::encodeName(name).toStdString());
        file.Write(text.constData(), static_cast<std::size_t>(text.size()));
        file.Close();
        // The written file is committed only under a name that is still free when CommitIfFree
        // runs; if another file took the name meanwhile, the next number is tried.
        while (!file.CommitIfFree(QFile::encodeName(name).toStdString())) {
            nextName();
        }
        return name;
    } catch (const platform::FileWriteError& e) {
        throw EKestraError("Cannot write the rip log \"" + path.toStdString() + "\". " + e.Reason());
    }
}

}  // namespace kestra
