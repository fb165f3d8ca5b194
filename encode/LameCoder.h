#pragma once

// TLameCoder: MP3 from 16-bit PCM through the BladeEnc-style calls of the LAME encoder. Two ways in:
// EncodeFiles for a list of WAV or raw PCM files, and the four stream operations for a component that
// pushes audio chunk by chunk (the ripper).

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <vector>

#include "encode/Lame_dll.h"
#include "platform/error.h"

namespace kestra {

// The numbers are the ones the library expects. (lame.h stays out of this header: it defines a
// global STEREO/MONO enum of its own.)
enum TLameMode : std::int32_t { STEREO = 0, JSTEREO = 1, DUALCHANNEL = 2, MONO = 3 };
enum MPEG_QUALITY : std::uint8_t { NORMAL_QUALITY = 0, LOW_QUALITY = 1, HIGH_QUALITY = 2, VOICE_QUALITY = 3 };

// Event shapes shared with the ripper; an empty function is an unassigned event.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TProgressEvent = std::function<void(QObject* Sender, std::uint16_t PercentComplete)>;
using TProcessFileEvent = std::function<void(QObject* Sender, std::uint16_t Num, const QString& FileName)>;

// The PCM a stream is handed: its rate in Hz and its interleaved channels (1 or 2). It says nothing
// of the MP3 frames, whose mode and rates are the coder's settings.
struct TPcmInput {
    std::uint32_t sampleRate = 44100;
    int channels = 2;
};

class ELameError : public EKestraError {
public:
    using EKestraError::EKestraError;
};

// The library's version record, read once when the object is made.
class TLameVersion {
public:
    explicit TLameVersion(ILameLibrary& library);
    void Assign(const TLameVersion& source);

    std::uint8_t DLLMajorVersion() const { return record_.byDLLMajorVersion; }
    std::uint8_t DLLMinorVersion() const { return record_.byDLLMinorVersion; }
    std::uint8_t MajorVersion() const { return record_.byMajorVersion; }
    std::uint8_t MinorVersion() const { return record_.byMinorVersion; }
    const BE_VERSION& Record() const { return record_; }

private:
    BE_VERSION record_{};
};

class TLameCoder : public QObject {
    Q_OBJECT

public:
    // `library` is the encoder library: RealLameLibrary() in the program, a fake in tests. It must
    // outlive the coder.
    TLameCoder(QObject* owner, ILameLibrary& library);
    ~TLameCoder() override;

    // Copies the encoder settings (not the file lists, DefaultExt, events or working state).
    void Assign(const TLameCoder& source);
    // The library the coder encodes with; another coder made over it encodes the same way.
    ILameLibrary& Library() const { return library_; }

    // Rate of the PCM handed in, in Hz, for EncodeFiles and InitStream().
    std::uint32_t SampleRate() const { return sampleRate_; }
    void SetSampleRate(std::uint32_t value) { sampleRate_ = value; }
    // Rate of the MP3 frames, in Hz; 0 lets the library choose (normally the input rate). The
    // library resamples when the two differ.
    std::uint32_t OutSampleRate() const { return outSampleRate_; }
    void SetOutSampleRate(std::uint32_t value) { outSampleRate_ = value; }
    std::uint32_t Bitrate() const { return bitrate_; }
    void SetBitrate(std::uint32_t value) { bitrate_ = value; }
    std::uint32_t MaxBitrate() const { return maxBitrate_; }
    void SetMaxBitrate(std::uint32_t value) { maxBitrate_ = value; }
    MPEG_QUALITY Quality() const { return quality_; }
    void SetQuality(MPEG_QUALITY value) { quality_ = value; }
    bool Private() const { return private_; }
    void SetPrivate(bool value) { private_ = value; }
    bool CRC() const { return crc_; }
    void SetCRC(bool value) { crc_ = value; }
    TLameMode Mode() const { return mode_; }
    void SetMode(int value);  // ignores values outside 0..3
    bool Copyright() const { return copyright_; }
    void SetCopyright(bool value) { copyright_ = value; }
    bool Original() const { return original_; }
    void SetOriginal(bool value) { original_ = value; }
    bool WriteVBRHeader() const { return writeVBRHeader_; }
    void SetWriteVBRHeader(bool value) { writeVBRHeader_ = value; }
    bool EnableVBR() const { return enableVBR_; }
    void SetEnableVBR(bool value);  // sets WriteVBRHeader to the same value
    std::int32_t VBRQuality() const { return vbrQuality_; }
    void SetVBRQuality(std::int32_t value) { vbrQuality_ = value; }

    // Setting InputFiles rebuilds OutputFiles: each input name with its extension replaced by
    // DefaultExt (or DefaultExt appended), so outputs lie beside their inputs.
    const QStringList& InputFiles() const { return inputFiles_; }
    void SetInputFiles(const QStringList& files);
    const QStringList& OutputFiles() const { return outputFiles_; }
    void SetOutputFiles(const QStringList& files) { outputFiles_ = files; }
    const QString& DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const QString& value) { defaultExt_ = value; }
    const TLameVersion& LameVersion() const { return *lameVersion_; }

    TNotifyEvent OnBeginProcess;
    TProcessFileEvent OnBeginFile;
    TProcessFileEvent OnEndFile;
    TNotifyEvent OnEndProcess;
    TProgressEvent OnProgress;

    // Encodes every input file into its output file. Raises ELameError (or the file layer's error,
    // also an ELameError) and then holds no resource of the failed file.
    void EncodeFiles();
    // Stops a running EncodeFiles at its next chunk boundary; the current output stays cut off.
    void Cancel() { cancelRequested_ = true; }

    // Stream operations: InitStream, any number of EncodeChunk, DeinitStream, InfoFrame, CloseStream. They
    // raise nothing; the caller checks the library result (0 = success). A stream that did not open
    // has handle 0, which the library refuses.
    // InitStream() takes PCM at SampleRate with one channel in Mode MONO and two otherwise, as
    // EncodeFiles reads raw files; InitStream(input) takes the PCM `input` describes and leaves the
    // settings alone (two channels into mono frames are mixed down, one channel gives mono frames).
    std::int32_t InitStream();
    std::int32_t InitStream(const TPcmInput& input);
    std::int32_t EncodeChunk(const std::int16_t* samples, std::uint32_t count, std::uint8_t* out,
                             std::uint32_t& outBytes);
    std::int32_t DeinitStream(std::uint8_t* out, std::uint32_t& outBytes);
    // After DeinitStream: the Info frame, which the caller writes over the first bytes the stream
    // gave (a stream always begins with the frame reserved for it, whatever WriteVBRHeader says).
    std::int32_t InfoFrame(std::uint8_t* out, std::uint32_t& outBytes);
    std::int32_t CloseStream();
    // Values of the stream opened last: 16-bit values per frame (all channels together), and the
    // output bytes one EncodeChunk or DeinitStream may need.
    std::uint32_t SamplesPerChunk() const { return samplesPerChunk_; }
    std::uint32_t OutputBufferSize() const { return outputBufferSize_; }
    bool StreamOpen() const { return streamHandle_ != 0; }

private:
    class FileJob;

    void FillConfig(const TPcmInput& input);
    void EncodeOneFile(std::uint16_t num);

    ILameLibrary& library_;
    std::uint32_t sampleRate_ = 44100;
    std::uint32_t outSampleRate_ = 0;
    std::uint32_t bitrate_ = 128;
    std::uint32_t maxBitrate_ = 320;
    MPEG_QUALITY quality_ = NORMAL_QUALITY;
    bool private_ = false;
    bool crc_ = true;
    TLameMode mode_ = STEREO;
    bool copyright_ = false;
    bool original_ = false;
    bool writeVBRHeader_ = false;
    bool enableVBR_ = false;
    std::int32_t vbrQuality_ = 4;
    QStringList inputFiles_;
    QStringList outputFiles_;
    std::unique_ptr<TLameVersion> lameVersion_;
    QString defaultExt_;

    BE_CONFIG config_{};
    HBE_STREAM streamHandle_ = 0;
    std::uint32_t samplesPerChunk_ = 0;
    std::uint32_t outputBufferSize_ = 0;
    std::vector<std::uint8_t> outBuffer_;
    std::atomic<bool> cancelRequested_{false};  // Cancel may come from another thread
    bool running_ = false;
    std::int32_t lastResult_ = 0;
};

}  // namespace kestra
