/*
 * Rips one CD track at a time through the ripping library. TCDRIP reads the drive record and table
 * of contents at construction and on drive switches, keeping the process-wide DriveParameters
 * record and its own mirrors in step. A rip pushes the shared record to the library, opens the
 * ripper over one track's sectors and hands the work to a scoped Rip, which pulls chunks until the
 * library reports the end or a stop is requested. Each chunk goes to a caller's sink, a FLAC or
 * MP3 stream, or straight into the file; a WAV header is written first and patched at the end.
 * Jitter errors go into a component-wide log, and only the lines a completed rip added are saved
 * beside its file.
 */
#include "rip/CDRIP.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "encode/FlacEncoder.h"
#include "encode/OutputName.h"
#include "platform/accuraterip.h"
#include "platform/cdrip.h"
#include "platform/disc_toc.h"
#include "platform/output_file.h"

namespace kestra {
namespace {

using FormatRow = platform::cdrip::OutputFormatInfo;

// Channels and rate of the PCM the library delivers (and of the WAV header), and its bytes a sector.
const FormatRow& Row(TOutputFormat format) {
    // A value the library made up reads as CD audio rather than past the table.
    const FormatRow* row = platform::cdrip::FormatInfo(format);
    // Every caller gets a reference: a format the table lacks yields the STEREO44100 row instead.
    return row ? *row : *platform::cdrip::FormatInfo(STEREO44100);
}

// Stored in the record's jitterCorrection to switch correction on; 0 switches it off.
constexpr std::int32_t kAllBitsSet = -1;
// The standard PCM WAV header: a 12-byte RIFF head, a 24-byte fmt chunk and an 8-byte data chunk
// head.
constexpr std::size_t kWavHeaderBytes = 44;

// Low byte first, as RIFF requires; bits above 16 are dropped. Example: 0x1234 is written as 34
// 12.
void PutLe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Two 16-bit halves, low half first: 0x00011234 is written as 34 12 01 00.
void PutLe32(std::uint8_t* at, std::uint32_t value) {
    PutLe16(at, value);
    PutLe16(at + 2, value >> 16);
}

// Samples are always 16 bits here. Example: stereo at 44100 Hz gives a byte rate of 2 × 44100 × 2
// = 176400 and a block align of 4.
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(int channels, int sampleRate, std::uint32_t dataBytes) {
    std::array<std::uint8_t, kWavHeaderBytes> h{};
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow plus
    // the data.
    PutLe32(&h[4], dataBytes + 36);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    PutLe32(&h[16], 16);
    PutLe16(&h[20], 1);  // PCM
    PutLe16(&h[22], static_cast<std::uint32_t>(channels));
    PutLe32(&h[24], static_cast<std::uint32_t>(sampleRate));
    PutLe32(&h[28], static_cast<std::uint32_t>(channels * sampleRate * 2));
    PutLe16(&h[32], static_cast<std::uint32_t>(channels * 2));
    PutLe16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    PutLe32(&h[40], dataBytes);
    return h;
}

}  // namespace

// ---- TTrackTable, TDriveTableClass ----

const TTrack& TTrackTable::At(int index) const {
    // Both bounds are checked, so Name and RipTrackInto raise a readable error instead of indexing
    // past the vector.
    if (index < 0 || index >= Count()) {
        throw EKestraError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return tracks_[static_cast<std::size_t>(index)];
}

const QString& TTrackTable::Name(int index) const {
    // Called only for its bounds check; names_ and tracks_ grow and clear together, so an index
    // valid for one is valid for the other.
    At(index);
    return names_[index];
}

// Exact, case-sensitive match on the generated names; the qsizetype result is narrowed to int.
int TTrackTable::IndexOf(const QString& name) const {
    return static_cast<int>(names_.indexOf(name));
}

void TTrackTable::Clear() {
    tracks_.clear();
    names_.clear();
}

void TTrackTable::Add(const TTrack& track) {
    tracks_.push_back(track);
    // The name comes from TrackNum, not from the position, padded to two digits: track 7 is
    // Track07, track 12 is Track12.
    names_.push_back(QStringLiteral("Track%1").arg(track.TrackNum, 2, 10, QChar('0')));
}

// Plain casts, so a record byte outside an enum's range is kept as that value; any nonzero atapi
// byte reads as true.
void TDriveTableClass::CopyFrom(const DriveParameters& record) {
    driveType_ = static_cast<TDriveType>(record.driveType);
    readMethod_ = static_cast<TReadMethod>(record.readMethod);
    setSpeed_ = static_cast<TSetSpeed>(record.setSpeed);
    endian_ = static_cast<TEndian>(record.endian);
    enableMode_ = static_cast<TEnableMode>(record.enableMode);
    density_ = record.density;
    atapi_ = record.atapi != 0;
}

// ---- One rip ----

// Everything one RipTrack holds open; each piece is closed however the rip ends.
class TCDRIP::Rip {
public:
    // A negative bufferSize from OpenRipper is clamped to 0, which sizes an empty buffer and makes
    // every delivered count clamp to 0.
    Rip(TCDRIP& owner, const TTrack& track, std::int32_t bufferSize, IPcmSink* sink)
        : owner_(owner),
          lib_(*owner.library_),
          track_(track),
          bufferSize_(std::max(bufferSize, 0)),
          sink_(sink) {}

    // Runs on normal and exceptional exits alike. Finish clears ripperOpen_, so the library's
    // ripper is closed once whether Run returns or throws.
    ~Rip() {
        // The stream before the file: an unfinished MP3 is removed with everything it held.
        stream_.reset();
        file_.reset();
        if (ripperOpen_) {
            lib_.CloseRipper();
        }
    }
    Rip(const Rip&) = delete;
    Rip& operator=(const Rip&) = delete;

    // True when the rip completed, false when it was stopped.
    bool Run(const QString& fileName) {
        // Set first: OpenRipper already succeeded in RipTrackInto, so from here any throw must
        // make the destructor close it.
        ripperOpen_ = true;
        // FLAC takes precedence over encoding, and encoding over the plain name, in the same order
        // as OpenOutput.
        name_ = owner_.writeFLAC_ ? FlacFileName(fileName)
                : owner_.encode_  ? Mp3FileName(fileName)
                                  : fileName;
        read_.resize(static_cast<std::size_t>(bufferSize_));
        // With a sink nothing is opened: file_ and stream_ stay null, and RipOneChunk hands every
        // chunk to the sink.
        if (!sink_) {
            OpenOutput();
        }
        for (;;) {
            // Checked before each chunk, so StopRip takes effect after the chunk in progress; a
            // stopped rip still finishes its file.
            if (owner_.abortRequested_) {
                Finish();
                return false;
            }
            std::int32_t status = RipOneChunk();
            // Clamped to 0..100 before the 16-bit cast, so a negative or overlarge library value
            // cannot wrap.
            std::int32_t percent = lib_.GetPercentCompleted();
            if (owner_.OnProgress) {
                owner_.OnProgress(&owner_, static_cast<std::uint16_t>(std::clamp(percent, 0, 100)));
            }
            // Only the finished status ends the loop; data, jitter errors and any other status
            // keep pulling chunks.
            if (status == kRipChunkFinished) {
                break;
            }
        }
        Finish();
        return true;
    }

    const QString& Name() const { return name_; }
    std::int32_t JitterErrors() const { return jitterErrors_; }
    const std::vector<TSectorRange>& Unreadable() const { return unreadable_; }
    const std::optional<platform::accuraterip::TrackChecksums>& Checksums() const { return checksums_; }

private:
    void OpenOutput() {
        const FormatRow& format = Row(owner_.outputFormat_);
        if (owner_.writeFLAC_) {
            const TPcmInput input{static_cast<std::uint32_t>(format.sampleRate), format.channels};
            // Samples per channel, end sector included. Example: 1000 sectors at 2352 bytes in
            // stereo give 1000 × 2352 / (2 × 2) = 588000.
            auto sectors = static_cast<std::uint64_t>(track_.EndSector - track_.StartSector + 1);
            const std::uint64_t samples = sectors * static_cast<std::uint64_t>(format.bytesPerSector) /
                                          (2u * static_cast<unsigned>(format.channels));
            auto flac = std::make_unique<TFlacStream>(
                input, samples, owner_.flacSettings_,
                TFlacComments{owner_.tagValues_, owner_.AccurateRipDiscId(), {}});
            flac_ = flac.get();
            stream_ = std::move(flac);
        } else if (owner_.encode_) {
            // Checked only when encoding, because FLAC and WAV need no coder.
            if (!owner_.coder_) {
                throw ECDRIPError("Encoder initialization failure");
            }
            const TPcmInput input{static_cast<std::uint32_t>(format.sampleRate), format.channels};
            // The values as the rip starts: the tag must fit its room even if the property changes.
            stream_ = std::make_unique<TMp3Stream>(*owner_.coder_, input, owner_.tagValues_);
        }
        // Opened for every file-based rip, headerless PCM included; encodeName converts the name
        // to the file system's encoding.
        file_ = std::make_unique<TOutputFile>(QFile::encodeName(name_).toStdString(), owner_.OutputWrites());
        if (stream_) {
            stream_->Start(*file_);
        }
        // WAV only when neither MP3 nor FLAC takes over; with no stream and no WAV, the file gets
        // raw PCM with no header.
        wav_ = owner_.writeWAV_ && !owner_.encode_ && !owner_.writeFLAC_;
        if (wav_) {
            // Sized from the track's whole span (end is included) and patched with what was
            // actually written when the rip ends.
            auto sectors = static_cast<std::uint32_t>(track_.EndSector - track_.StartSector + 1);
            // A provisional size computed in 32 bits. Example: 1000 sectors × 2352 bytes give
            // 2352000 data bytes and a RIFF size of 2352036.
            auto header = WavHeader(format.channels, format.sampleRate, sectors * format.bytesPerSector);
            file_->Write(header.data(), header.size());
        }
    }

    std::int32_t RipOneChunk() {
        std::int32_t count = 0;
        // The library fills read_, which is sized to the buffer size it reported, and puts the
        // byte count in count.
        std::int32_t status = lib_.RipChunk(read_.data(), &count);
        if (status == kRipChunkData) {
            // Never trust a count beyond the buffer the library was given.
            auto delivered = static_cast<std::size_t>(std::clamp(count, 0, bufferSize_));
            if (sink_) {
                sink_->Take(read_.data(), delivered);
            } else if (stream_) {
                stream_->Take(read_.data(), delivered, *file_);
            } else {
                file_->Write(read_.data(), delivered);
                // Counted only on the plain-file path, which is the only one whose WAV header
                // Finish rewrites.
                dataBytes_ += delivered;
            }
        } else if (status == kRipChunkJitterError) {
            // Each jitter error adds one line to the component-wide log, with both sectors printed
            // as unsigned, and one range to this rip's outcome.
            std::int32_t first = 0;
            std::int32_t last = 0;
            lib_.GetLastJitterErrorPosition(&first, &last);
            owner_.jitterLog_.push_back(QStringLiteral("%1 %2")
                                            .arg(static_cast<std::uint32_t>(first))
                                            .arg(static_cast<std::uint32_t>(last)));
            unreadable_.push_back({first, last});
        }
        return status;
    }

    // Completed or stopped: the audio read so far is all in the file, the header says how much.
    void Finish() {
        if (stream_) {
            // The stream flushes its last encoded data into the file before the header rewrite and
            // the close.
            stream_->Finish(*file_);
        }
        // A stopped rip keeps 0 jitter errors and no checksums, so its outcome never carries a
        // checksum.
        if (!owner_.abortRequested_) {
            jitterErrors_ = lib_.GetNumberOfJitterErrors();
            platform::accuraterip::TrackChecksums sums;
            // Checksums are kept only when the library returns 0.
            if (lib_.GetTrackChecksums(&sums) == 0) {
                checksums_ = sums;
            }
        }
        // Cleared before the call, so the destructor does not close the ripper again if a later
        // step throws.
        ripperOpen_ = false;
        lib_.CloseRipper();
        if (wav_) {
            const FormatRow& format = Row(owner_.outputFormat_);
            auto header =
                WavHeader(format.channels, format.sampleRate, static_cast<std::uint32_t>(dataBytes_));
            // Rewrites the header at offset 0 with the bytes actually written, so a stopped rip's
            // header matches its shorter data.
            file_->WriteAt(0, header.data(), header.size());
        }
        // Only a completed FLAC rip has checksums, so only it gets the CRC32 comment.
        if (flac_ && checksums_) {
            flac_->SetCrc32(checksums_->crc32);
        }
        // file_ is null only for a sink rip. The tag is written after Close, and Commit then gives
        // the file its final name.
        if (file_) {
            file_->Close();
            if (stream_) {
                stream_->WriteTag(*file_);
            }
            // Only now, complete or stopped, does the file take the track's name.
            file_->Commit();
        }
    }

    TCDRIP& owner_;
    ICdRipLibrary& lib_;
    TTrack track_;
    std::int32_t bufferSize_;
    IPcmSink* sink_;
    QString name_;
    bool ripperOpen_ = false;
    bool wav_ = false;
    std::unique_ptr<TOutputFile> file_;
    std::unique_ptr<ITrackStream> stream_;
    TFlacStream* flac_ = nullptr;  // stream_, when it is FLAC
    std::vector<std::uint8_t> read_;
    std::uint64_t dataBytes_ = 0;
    std::int32_t jitterErrors_ = 0;
    std::vector<TSectorRange> unreadable_;
    std::optional<platform::accuraterip::TrackChecksums> checksums_;
};

// ---- TCDRIP ----

TCDRIP::TCDRIP(QObject* owner, std::shared_ptr<ICdRipLibrary> library)
    : QObject(owner), library_(std::move(library)) {
    try {
        // Any exception the library raises during setup becomes one ECDRIPError, and the original
        // message is not kept.
        Construct();
    } catch (...) {
        throw ECDRIPError("Initialization failure");
    }
}

TCDRIP::~TCDRIP() = default;

DriveParameters& TCDRIP::SharedDriveParameters() {
    // A function-local static: one zero-initialized record per process, created on first use and
    // shared by every TCDRIP.
    static DriveParameters record{};
    return record;
}

int TCDRIP::Channels(TOutputFormat format) {
    return Row(format).channels;
}
int TCDRIP::SampleRate(TOutputFormat format) {
    return Row(format).sampleRate;
}
int TCDRIP::BytesPerSector(TOutputFormat format) {
    return Row(format).bytesPerSector;
}

void TCDRIP::Construct() {
    // The version is read even if Init fails; drive, jitter and table setup happen only after Init
    // returns 0.
    version_ = QString::number(library_->GetCDRipVersion());
    if (library_->Init() == 0) {
        DriveParameters& record = SharedDriveParameters();
        // jitterCorrect_ turns on only once the drive's parameters have been read, and the shared
        // record is then set to match.
        if (library_->GetCDROMParameters(&record) == 0) {
            cdRomNum_ = library_->GetActiveCDROM();
            ReadDrive();
            jitterCorrect_ = true;
            record.jitterCorrection = kAllBitsSet;
        }
        // A failed ReadToc leaves tocEntryCount_ at 0, so the table is built empty.
        if (library_->ReadToc() == 0) {
            tocEntryCount_ = library_->GetNumTocEntries();
        }
        BuildTrackTable();
    }
    jitterErrorCount_ = 0;
}

// The mirrors of a record just read from the library.
void TCDRIP::ReadDrive() {
    // The shared record has just been refreshed by GetCDROMParameters; the drive table, format,
    // speed and offset are copied from it.
    const DriveParameters& record = SharedDriveParameters();
    driveTable_.CopyFrom(record);
    outputFormat_ = static_cast<TOutputFormat>(record.outputFormat);
    speed_ = record.speed;
    readOffset_ = record.readOffset;
}

void TCDRIP::BuildTrackTable() {
    trackTable_.Clear();
    // An enhanced CD's last audio track ends before the session gap, not at the data track.
    const platform::DiscToc toc = Toc();
    for (std::int32_t i = 0; i < tocEntryCount_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Tracks are numbered by position (i + 1). EndSector is inclusive, hence TrackEnd minus 1.
        trackTable_.Add({i + 1, toc.tracks[k].lsn, platform::TrackEnd(toc, k) - 1});
    }
}

// Reads entries 0..count−1 and takes the lead-out from the entry at index count. A zero track
// number is replaced by the position, so entry 0 becomes track 1.
platform::DiscToc TCDRIP::Toc() const {
    platform::DiscToc toc;
    for (std::int32_t i = 0; i < tocEntryCount_; ++i) {
        const CdRipTocEntry entry = library_->GetTocEntry(i);
        const auto number = entry.trackNumber != 0 ? entry.trackNumber : static_cast<std::uint8_t>(i + 1);
        toc.tracks.push_back({entry.startSector, number, entry.flags});
    }
    toc.leadOut = library_->GetTocEntry(tocEntryCount_).startSector;
    return toc;
}

QString TCDRIP::AccurateRipDiscId() const {
    const platform::accuraterip::DiscIds ids = platform::accuraterip::IdsOf(Toc());
    // Empty when IdsOf counts no tracks; otherwise 12 tracks format as "012-" followed by three
    // 8-digit lowercase hex ids.
    if (ids.trackCount <= 0) {
        return {};
    }
    return QString::asprintf("%03d-%08x-%08x-%08x", ids.trackCount, ids.id1, ids.id2, ids.cddb);
}

void TCDRIP::SwitchDrive(std::int32_t drive) {
    // If the parameters cannot be read, the library's active drive has still changed, but
    // cdRomNum_ and the mirrors keep the old drive.
    library_->SetActiveCDROM(drive);
    DriveParameters& record = SharedDriveParameters();
    if (library_->GetCDROMParameters(&record) == 0) {
        ReadDrive();
        cdRomNum_ = drive;
        // The new drive's record carries the library's own setting; the property is what the
        // user chose and what the next rip must use.
        record.jitterCorrection = jitterCorrect_ ? kAllBitsSet : 0;
    }
}

void TCDRIP::SetCDRomNum(std::int32_t drive) {
    // The same drive means no switch and no table reread. Unlike ReadDriveTable, a failed ReadToc
    // here keeps the previous count.
    if (drive == cdRomNum_) {
        return;
    }
    try {
        SwitchDrive(drive);
        if (library_->ReadToc() == 0) {
            tocEntryCount_ = library_->GetNumTocEntries();
        }
        BuildTrackTable();
    } catch (...) {
        throw ECDRIPError("Initialization failure");
    }
}

void TCDRIP::ReadDriveTable(std::int32_t drive) {
    try {
        // One table read whether or not the drive changes: each read opens the disc.
        if (drive != cdRomNum_) {
            SwitchDrive(drive);
        }
        // A failed read yields 0 entries, so a drive without a readable disc gets an empty table.
        tocEntryCount_ = library_->ReadToc() == 0 ? library_->GetNumTocEntries() : 0;
        BuildTrackTable();
    } catch (...) {
        throw ECDRIPError("Initialization failure");
    }
}

void TCDRIP::SetOutputFormat(TOutputFormat format) {
    // The shared record is written only on a change, the mirror always; the library gets the
    // record at the next rip.
    if (format != outputFormat_) {
        SharedDriveParameters().outputFormat = format;
    }
    outputFormat_ = format;
}

void TCDRIP::SetReadOffset(std::int32_t samples) {
    // Checked before either value changes, so a rejected offset leaves both the mirror and the
    // record as they were.
    if (samples < -platform::cdrip::kMaxReadOffset || samples > platform::cdrip::kMaxReadOffset) {
        throw ECDRIPError("Invalid read offset " + std::to_string(samples));
    }
    readOffset_ = samples;
    SharedDriveParameters().readOffset = samples;
}

void TCDRIP::SetJitterCorrect(bool value) {
    // With the same value, neither the mirror nor the record is touched.
    if (value != jitterCorrect_) {
        jitterCorrect_ = value;
        SharedDriveParameters().jitterCorrection = value ? kAllBitsSet : 0;
    }
}

bool TCDRIP::ApplyParameters() {
    try {
        // Pushes the shared record, with every setter's changes, to the library; true only for a 0
        // result. Every rip calls this first.
        return library_->SetCDROMParameters(&SharedDriveParameters()) == 0;
    } catch (...) {
        throw ECDRIPError("Error setting parameters");
    }
}

TRipOutcome TCDRIP::RipTrack(int trackNum, const QString& fileName) {
    return RipTrackInto(trackNum, fileName, nullptr);
}

TRipOutcome TCDRIP::RipTrack(int trackNum, const QString& fileName, IPcmSink& sink) {
    return RipTrackInto(trackNum, fileName, &sink);
}

TRipOutcome TCDRIP::RipTrackInto(int trackNum, const QString& fileName, IPcmSink* sink) {
    // Parameters are applied and the data flag is checked before OnBeginTrack, so a refused track
    // raises no begin event.
    if (!ApplyParameters()) {
        throw ECDRIPError("Invalid CD-ROM parameters");
    }
    // Its sectors are no audio: ripped, they would make a file of noise.
    if (library_->GetTocEntry(trackNum - 1).flags & platform::kTrackData) {
        throw ECDRIPError("Track " + std::to_string(trackNum) + " is a data track");
    }
    if (OnBeginTrack) {
        OnBeginTrack(this, static_cast<std::uint16_t>(trackNum));
    }
    // Cleared before opening, so a StopRip aimed at an earlier rip does not stop this one.
    abortRequested_ = false;
    // Raises EKestraError for a trackNum outside 1..Count().
    const TTrack track = trackTable_.At(trackNum - 1);
    std::int32_t bufferSize = 0;
    // A nonzero result returns the default outcome: NotOpened, an empty name and no OnEndTrack.
    if (library_->OpenRipper(&bufferSize, track.StartSector, track.EndSector) != 0) {
        return {};
    }
    TRipOutcome outcome;
    // Remembered so that only the lines this rip appends are saved beside its file.
    const qsizetype logBefore = jitterLog_.size();
    {
        // Scoped so that Rip's destructor closes the file and the ripper before the log is written
        // or OnEndTrack fires.
        Rip rip(*this, track, bufferSize, sink);
        outcome.result = rip.Run(fileName) ? TRipResult::Completed : TRipResult::Stopped;
        outcome.fileName = rip.Name();
        outcome.jitterErrors = rip.JitterErrors();
        outcome.unreadable = rip.Unreadable();
        outcome.checksums = rip.Checksums();
    }
    // A stopped rip returns here: JitterErrorCount keeps the last completed rip's value, and there
    // is no log file and no OnEndTrack.
    if (outcome.result == TRipResult::Stopped) {
        return outcome;
    }
    jitterErrorCount_ = outcome.jitterErrors;
    // Only this rip's problems go beside its file: a clean rip gets no log, and a log never names
    // sectors of another track or disc (JitterLog itself keeps every line of the component).
    if (jitterLog_.size() > logBefore) {
        SaveJitterLog(ReplaceExtension(outcome.fileName, QStringLiteral("jitt")), jitterLog_.mid(logBefore));
    }
    if (OnEndTrack) {
        OnEndTrack(this, static_cast<std::uint16_t>(trackNum));
    }
    return outcome;
}

void TCDRIP::SaveJitterLog(const QString& name, const QStringList& lines) const {
    // Lines are joined with CRLF and end with one: two errors give "a b\r\nc d\r\n".
    const QByteArray text = lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    try {
        platform::OutputFile file(QFile::encodeName(name).toStdString());
        file.Write(text.constData(), static_cast<std::size_t>(text.size()));
        // CommitReplacing puts the log at the name even when a file is already there.
        file.CommitReplacing();
    } catch (const platform::FileWriteError& e) {
        // Failing to create the file raises EKestraError ("Cannot create"); a failure at any other
        // step raises ECDRIPError ("Write error").
        if (e.FailedStep() == platform::FileWriteError::Step::Create) {
            throw EKestraError("Cannot create file \"" + name.toStdString() + "\". " + e.Reason());
        }
        throw ECDRIPError("Write error \"" + name.toStdString() + "\". " + e.Reason());
    }
}

}  // namespace kestra
