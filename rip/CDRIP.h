#pragma once

// TCDRIP: reads one audio-CD track into a WAV file, a headerless PCM file or, through a TLameCoder,
// an MP3 file. It keeps its own table of the disc's tracks, mirrors a few drive parameters of the
// ripping library, reports a rip through its events and logs the jitter errors the library reports.
// A rip is one synchronous call, made on the thread of the job that owns it; StopRip may come from
// any thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "encode/FlacEncoder.h"
#include "encode/LameCoder.h"
#include "encode/Mp3Tags.h"
#include "platform/disc_toc.h"
#include "platform/error.h"
#include "rip/CdRip_dll.h"
#include "rip/TrackFile.h"

namespace kestra {

enum TOutputFormat : std::uint8_t { STEREO44100, MONO44100, STEREO22050, MONO22050, STEREO11025, MONO11025 };
enum TDriveType : std::uint8_t {
    GENERIC,
    TOSHIBA,
    TOSHIBANEW,
    IBM,
    NEC,
    DEC,
    IMS,
    KODAK,
    RICOH,
    HP,
    PHILIPS,
    PLASMON,
    GRUNDIGCDR100IPW,
    MITSUMICDR,
    PLEXTOR,
    SONY,
    YAMAHA,
    NRC,
    IMSCDD5,
    CUSTOMDRIVE
};
enum TReadMethod : std::uint8_t {
    READMMC,
    READ10,
    READNEC,
    READSONY,
    READMMC2,
    READMMC3,
    READC1,
    READC2,
    READC3
};
enum TSetSpeed : std::uint8_t {
    SPEEDNONE,
    SPEEDMMC,
    SPEEDSONY,
    SPEEDYAMAHA,
    SPEEDTOSHIBA,
    SPEEDPHILIPS,
    SPEEDNEC
};
enum TEndian : std::uint8_t { BIGENDIAN, LITTLEENDIAN };
enum TEnableMode : std::uint8_t { ENABLENONE, ENABLESTD };

using TProcessTrackEvent = std::function<void(QObject* Sender, std::uint16_t TrackNum)>;

// How a RipTrack ended, when it raised nothing.
enum class TRipResult : std::uint8_t {
    Completed,  // every sector of the track is in the file
    Stopped,    // StopRip: the file holds what was read up to then
    NotOpened,  // the library refused to open the track; no file was made
};

// Sectors (absolute, both included) the library could not vouch for.
struct TSectorRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

struct TRipOutcome {
    TRipResult result = TRipResult::NotOpened;
    QString fileName;                      // the file written (".mp3" for an encode); empty when not opened
    std::int32_t jitterErrors = 0;         // the library's count for this rip; 0 unless completed
    std::vector<TSectorRange> unreadable;  // as the library reported them, in order
    // Of the disc's own audio before any conversion; only for a completed rip.
    std::optional<platform::accuraterip::TrackChecksums> checksums;
};

// Where a track's PCM goes when it is not written to a file by the ripper: every chunk the library
// delivers, in order, on the ripping thread. A Take that raises ends the rip as a write error does.
class IPcmSink {
public:
    virtual ~IPcmSink() = default;
    virtual void Take(const std::uint8_t* pcm, std::size_t bytes) = 0;
};

struct TTrack {
    std::int32_t TrackNum = 0;     // 1-based position in the table
    std::int32_t StartSector = 0;  // absolute, 75 sectors a second
    std::int32_t EndSector = 0;    // included: the next entry's start − 1
};

// The disc's tracks under the names Track01, Track02, …
class TTrackTable {
public:
    int Count() const { return static_cast<int>(tracks_.size()); }
    // Raises EKestraError "List index out of bounds (i)" outside 0..Count()−1.
    const TTrack& At(int index) const;
    const QString& Name(int index) const;
    int IndexOf(const QString& name) const;  // −1 when absent

    void Clear();
    void Add(const TTrack& track);

private:
    std::vector<TTrack> tracks_;
    QStringList names_;
};

// The component's mirror of the library's 13 drive-table bytes; nothing copies it back.
class TDriveTableClass {
public:
    TDriveType DriveType() const { return driveType_; }
    void SetDriveType(TDriveType value) { driveType_ = value; }
    TReadMethod ReadMethod() const { return readMethod_; }
    void SetReadMethod(TReadMethod value) { readMethod_ = value; }
    TSetSpeed SetSpeed() const { return setSpeed_; }
    void SetSetSpeed(TSetSpeed value) { setSpeed_ = value; }
    TEndian Endian() const { return endian_; }
    void SetEndian(TEndian value) { endian_ = value; }
    TEnableMode EnableMode() const { return enableMode_; }
    void SetEnableMode(TEnableMode value) { enableMode_ = value; }
    std::int32_t Density() const { return density_; }
    void SetDensity(std::int32_t value) { density_ = value; }
    bool Atapi() const { return atapi_; }
    void SetAtapi(bool value) { atapi_ = value; }

    // The record's bytes 292..304, in property order.
    void CopyFrom(const DriveParameters& record);

private:
    TDriveType driveType_ = GENERIC;
    TReadMethod readMethod_ = READMMC;
    TSetSpeed setSpeed_ = SPEEDNONE;
    TEndian endian_ = BIGENDIAN;
    TEnableMode enableMode_ = ENABLENONE;
    std::int32_t density_ = 0;
    bool atapi_ = false;
};

class TCDRIP : public QObject {
    Q_OBJECT

public:
    // Raises ECDRIPError "Initialization failure" when the library fails with an exception.
    // `library` is the CD-ripping library: TRealCdRipLibrary in the program, a fake in tests.
    TCDRIP(QObject* owner, std::shared_ptr<ICdRipLibrary> library);
    ~TCDRIP() override;

    // Not owned. The ripper tells its streams what PCM they get and never changes its settings.
    TLameCoder* Coder() const { return coder_; }
    void SetCoder(TLameCoder* coder) { coder_ = coder; }
    std::int32_t CDRomNum() const { return cdRomNum_; }
    void SetCDRomNum(std::int32_t drive);  // switches the library's drive and re-reads the table
    // Reads the table of drive `drive` again (switching to it first when needed), so the table
    // matches the disc in the drive now, even after a disc change; empty when it has no readable
    // disc. Raises ECDRIPError "Initialization failure".
    void ReadDriveTable(std::int32_t drive);
    TDriveTableClass& DriveTable() { return driveTable_; }
    const TDriveTableClass& DriveTable() const { return driveTable_; }
    TOutputFormat OutputFormat() const { return outputFormat_; }
    void SetOutputFormat(TOutputFormat format);
    bool Encode() const { return encode_; }
    void SetEncode(bool value) { encode_ = value; }
    bool WriteWAV() const { return writeWAV_; }
    void SetWriteWAV(bool value) { writeWAV_ = value; }
    // FLAC files instead of MP3 or WAV (off by default): Encode and WriteWAV are then not looked at.
    bool WriteFLAC() const { return writeFLAC_; }
    void SetWriteFLAC(bool value) { writeFLAC_ = value; }
    const TFlacSettings& FlacSettings() const { return flacSettings_; }
    void SetFlacSettings(const TFlacSettings& settings) { flacSettings_ = settings; }
    bool JitterCorrect() const { return jitterCorrect_; }
    void SetJitterCorrect(bool value);
    const QString& Version() const { return version_; }
    void SetVersion(const QString& value) { version_ = value; }
    std::int32_t Speed() const { return speed_; }
    void SetSpeed(std::int32_t value) { speed_ = value; }
    // The active drive's read offset in samples, applied by the rips that follow; switching drives
    // takes the new drive's own. Raises ECDRIPError "Invalid read offset" beyond ±kMaxReadOffset.
    std::int32_t ReadOffset() const { return readOffset_; }
    void SetReadOffset(std::int32_t samples);

    // The ID3v2.4 tag of the next MP3 rips, or the Vorbis comments of the next FLAC rips (with the
    // disc's AccurateRip identifier and, when complete, the track's CRC32); empty values (the
    // default) write none. The tag is written once the audio is complete, stopped rips included;
    // WAV and PCM files get none.
    const TTagValues& TagValues() const { return tagValues_; }
    void SetTagValues(const TTagValues& values) { tagValues_ = values; }

    // Null (the default) for the system calls.
    void SetOutputWrites(std::shared_ptr<IOutputWrites> writes) { outputWrites_ = std::move(writes); }
    IOutputWrites& OutputWrites() const { return outputWrites_ ? *outputWrites_ : SystemWrites(); }

    TProcessTrackEvent OnBeginTrack;
    TProcessTrackEvent OnEndTrack;  // only after a completed rip
    TProgressEvent OnProgress;      // after every chunk call, the last one included

    const TTrackTable& TrackTable() const { return trackTable_; }
    // The table as the library gave it, with each track's control flags and the lead-out.
    platform::DiscToc Toc() const;
    std::int32_t TocEntryCount() const { return tocEntryCount_; }
    // The disc's AccurateRip identifier as its database entry is named, "NNN-XXXXXXXX-XXXXXXXX-XXXXXXXX";
    // empty for a disc without audio tracks.
    QString AccurateRipDiscId() const;
    std::int32_t JitterErrorCount() const { return jitterErrorCount_; }
    // "first last" per jitter error, over every rip of this component.
    const QStringList& JitterLog() const { return jitterLog_; }

    // Rips track `trackNum` (1-based) into `fileName` (Mp3FileName of it when encoding, FlacFileName
    // of it for FLAC). The file
    // takes that name only once complete or stopped; a plain file there then goes to the Trash, a
    // symbolic link or special file at the name is refused, never followed. Returns how it ended:
    // completed, stopped by StopRip (the file keeps what was read, its header saying so), or not
    // opened by the library; raises ECDRIPError, or the file layer's EKestraError, on failure, with
    // everything closed and the unfinished file removed. Both messages name the file and the reason.
    // A tag that cannot be written raises such an error too, but leaves the whole audio in the file.
    TRipOutcome RipTrack(int trackNum, const QString& fileName);
    // The same rip with the PCM handed to `sink` instead of a file: no output file is made, the
    // coder is not used, and `fileName` only names the outcome and the jitter log beside it.
    TRipOutcome RipTrack(int trackNum, const QString& fileName, IPcmSink& sink);
    // Asks a running RipTrack to stop after its current chunk.
    void StopRip() { abortRequested_ = true; }

    // The drive parameters, one record for the process, shared by every instance.
    static DriveParameters& SharedDriveParameters();

    // The PCM of each output format, from the ripping layer's table; an ordinal outside it reads as
    // STEREO44100.
    static int Channels(TOutputFormat format);
    static int SampleRate(TOutputFormat format);
    static int BytesPerSector(TOutputFormat format);

private:
    class Rip;

    void Construct();
    void ReadDrive();
    // Makes `drive` the library's active drive and takes its record; the table is not read.
    void SwitchDrive(std::int32_t drive);
    void BuildTrackTable();
    bool ApplyParameters();
    TRipOutcome RipTrackInto(int trackNum, const QString& fileName, IPcmSink* sink);
    void SaveJitterLog(const QString& name, const QStringList& lines) const;

    std::shared_ptr<ICdRipLibrary> library_;
    std::shared_ptr<IOutputWrites> outputWrites_;
    TLameCoder* coder_ = nullptr;
    std::int32_t cdRomNum_ = 0;
    TDriveTableClass driveTable_;
    TOutputFormat outputFormat_ = STEREO44100;
    bool encode_ = false;
    bool writeWAV_ = false;
    bool writeFLAC_ = false;
    TFlacSettings flacSettings_;
    bool jitterCorrect_ = false;  // True once the library gave the drive's parameters
    QString version_;
    std::int32_t speed_ = 0;
    std::int32_t readOffset_ = 0;
    TTagValues tagValues_;

    TTrackTable trackTable_;
    std::int32_t tocEntryCount_ = 0;
    QStringList jitterLog_;
    std::int32_t jitterErrorCount_ = 0;
    std::atomic<bool> abortRequested_{false};  // set by another thread than the rip's
};

}  // namespace kestra
