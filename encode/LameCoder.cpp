#include "encode/LameCoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "encode/OutputName.h"
#include "platform/output_file.h"
#include "platform/plain_file.h"
#include "platform/sndfile_reader.h"
#include "platform/unique_fd.h"
#include "platform/wav_layout.h"

namespace kestra {
namespace {

using Fd = platform::UniqueFd;

// A WAV's chunks before its audio are looked for in this many first bytes (a LIST or picture chunk
// longer than that is not walked over).
constexpr std::size_t kHeadBytes = 1 << 20;

std::string FileError(const char* what, const QString& name, const std::string& reason) {
    return std::string(what) + " \"" + name.toStdString() + "\". " + reason;
}

std::string Unsupported(const QString& name, const std::string& why) {
    return "Unsupported WAV file \"" + name.toStdString() + "\": " + why;
}

std::uint16_t Percent(std::uint64_t done, std::uint64_t total) {
    return static_cast<std::uint16_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

bool SameFile(int fd, const QString& path) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The input rates of MPEG-1, -2 and -2.5 frames; LAME takes no others without resampling, and
// resampling is OutSampleRate's job, not the input's.
bool MpegRate(std::uint32_t rate) {
    for (std::uint32_t r : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
        if (rate == r)
            return true;
    }
    return false;
}

// How the bytes of one input file reach the encoder.
enum class Reading {
    Raw,        // the whole file, 16-bit PCM in the coder's own rate and mode
    Pcm16,      // a WAV's data chunk as it lies: 16-bit PCM
    Converted,  // through libsndfile, to 16-bit
};

struct InputPlan {
    Reading reading = Reading::Raw;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // bytes of Raw and Pcm16 input
};

// What of a WAV the encoder takes, or the reason it does not, naming the file.
InputPlan PlanWav(const platform::WavLayout& wav, const QString& name) {
    if (!wav.problem.empty())
        throw ELameError(Unsupported(name, wav.problem));
    if (wav.channels == 0 || wav.channels > 2)
        throw ELameError(Unsupported(name, std::to_string(wav.channels) + " channels"));
    if (!MpegRate(wav.rate))
        throw ELameError(Unsupported(name, std::to_string(wav.rate) + " Hz"));
    InputPlan plan{Reading::Pcm16, wav.channels, wav.rate, wav.dataOffset, wav.dataLength};
    const bool pcm = wav.formatTag == platform::kWaveFormatPcm;
    const bool floating = wav.formatTag == platform::kWaveFormatFloat;
    if (pcm && wav.bits == 16 && !wav.extensible) {
        if (wav.blockAlign != 2 * wav.channels)
            throw ELameError(Unsupported(name, "block align " + std::to_string(wav.blockAlign)));
        // A cut-off last frame is left out.
        plan.length -= plan.length % wav.blockAlign;
        return plan;
    }
    if ((pcm && (wav.bits == 8 || wav.bits == 16 || wav.bits == 24 || wav.bits == 32)) ||
        (floating && (wav.bits == 32 || wav.bits == 64))) {
        plan.reading = Reading::Converted;
        return plan;
    }
    if (pcm || floating)
        throw ELameError(Unsupported(name, std::to_string(wav.bits) + "-bit " + (pcm ? "PCM" : "float")));
    char tag[32];
    std::snprintf(tag, sizeof tag, "format 0x%04X", static_cast<unsigned>(wav.formatTag));
    throw ELameError(Unsupported(name, tag));
}

}  // namespace

// What EncodeFiles holds for the file it works on, and the steps of that file. Its destructor
// releases everything in the order the stream needs: input buffer, input file, output file, then
// the library stream.
class TLameCoder::FileJob {
public:
    FileJob(TLameCoder& coder, QString inputName, QString outputName)
        : coder_(coder), inputName_(std::move(inputName)), outputName_(std::move(outputName)) {}
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;
    ~FileJob() {
        inBuffer_.clear();
        inBuffer_.shrink_to_fit();
        converted_.reset();
        input_.Close();
        output_.reset();
        coder_.CloseStream();
    }

    // Opens the input and finds its audio; raises before any output exists.
    void OpenInput();
    // Opens the library stream in the input's rate and channels.
    void OpenStream();
    void CreateOutput();
    // Every chunk of the input into the output; false when cancelled.
    bool EncodeChunks();
    // The flushed end, then the output closed; a late write error of the file system shows here.
    void Finish();
    // The output takes its name, complete or as far as it got when cancelled; a file there goes
    // to the Trash.
    void Commit();

private:
    std::size_t ReadChunk();
    void WriteOutput(std::uint32_t bytes);
    void WriteInfoFrame();
    [[noreturn]] void WriteFailed(const std::string& reason);
    [[noreturn]] void ReadFailed();

    TLameCoder& coder_;
    const QString inputName_;
    const QString outputName_;
    Fd input_;
    std::unique_ptr<platform::OutputFile> output_;
    std::unique_ptr<platform::SndfileReader> converted_;
    std::vector<std::uint8_t> inBuffer_;
    InputPlan plan_;
    std::size_t chunkBytes_ = 0;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
};

void TLameCoder::FileJob::OpenInput() {
    platform::OpenedFile opened = platform::OpenRegularInput(QFile::encodeName(inputName_).toStdString());
    if (opened.notRegular)
        throw ELameError("\"" + inputName_.toStdString() + "\" is not a regular file");
    if (!opened.fd.IsOpen())
        throw ELameError(FileError("Cannot open file", inputName_, std::strerror(opened.error)));
    input_ = std::move(opened.fd);
    struct stat info {};
    const std::uint64_t fileSize =
        ::fstat(input_.Get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadBytes)), '\0');
    head.resize(input_.Read(head.data(), head.size()));
    const platform::WavLayout wav = platform::WalkWav(head, fileSize);
    if (!wav.isWave) {
        plan_ = {Reading::Raw, static_cast<std::uint16_t>(coder_.mode_ == MONO ? 1 : 2), coder_.sampleRate_,
                 0, fileSize};
        return;
    }
    plan_ = PlanWav(wav, inputName_);
    if (plan_.reading == Reading::Converted) {
        converted_ = std::make_unique<platform::SndfileReader>(input_.Get());
        if (!converted_->IsOpen())
            throw ELameError(Unsupported(inputName_, converted_->Error()));
        if (converted_->Channels() != plan_.channels || converted_->Rate() != plan_.rate)
            throw ELameError(Unsupported(inputName_, "libsndfile reads another format"));
    }
}

void TLameCoder::FileJob::OpenStream() {
    // The file's own rate and channels for this stream only; the properties stay as the user set
    // them. A stereo file in mode MONO is mixed down by the encoder, as a ripped track is.
    const std::int32_t opened = coder_.InitStream({plan_.rate, static_cast<int>(plan_.channels)});
    // Never encode into a stream that did not open: the settings were refused, and nothing is
    // created on disk.
    if (opened != 0)
        throw ELameError("beInitStream failed " + std::to_string(opened));
    const std::uint32_t perChunk = coder_.samplesPerChunk_;
    switch (plan_.reading) {
        case Reading::Raw:
            chunkBytes_ = (plan_.channels == 1 ? perChunk : 2 * perChunk) & 0xFFFF;
            break;
        case Reading::Pcm16:
            chunkBytes_ = (perChunk * 2 * plan_.channels) & 0xFFFF;
            break;
        case Reading::Converted:
            chunkBytes_ = static_cast<std::size_t>(perChunk) * 2 * plan_.channels;
            break;
    }
    // A chunk of 0 bytes would never get through the data.
    if (chunkBytes_ == 0)
        throw ELameError("beInitStream gave chunks of 0 samples");
    total_ = plan_.reading == Reading::Converted ? converted_->Frames() : plan_.length;
}

void TLameCoder::FileJob::CreateOutput() {
    // Writing over the input would destroy what is being read.
    if (SameFile(input_.Get(), outputName_))
        throw ELameError(FileError("Cannot create file", outputName_, "It is the input file"));
    try {
        output_ = std::make_unique<platform::OutputFile>(QFile::encodeName(outputName_).toStdString());
    } catch (const platform::FileWriteError& e) {
        throw ELameError(FileError("Cannot create file", outputName_, e.Reason()));
    }
    if (plan_.reading != Reading::Converted &&
        ::lseek(input_.Get(), static_cast<off_t>(plan_.offset), SEEK_SET) < 0)
        ReadFailed();
    inBuffer_.assign(chunkBytes_, 0);
}

// The next chunk's bytes in inBuffer_; 0 at the end of the audio.
std::size_t TLameCoder::FileJob::ReadChunk() {
    if (plan_.reading == Reading::Converted) {
        const std::size_t frames = chunkBytes_ / (2 * plan_.channels);
        const std::size_t got = converted_->Read(reinterpret_cast<std::int16_t*>(inBuffer_.data()), frames);
        if (got == 0 && done_ < total_)
            ReadFailed();
        done_ += got;
        return got * 2 * plan_.channels;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_, total_ - done_));
    if (input_.Read(inBuffer_.data(), n) < n)
        ReadFailed();
    done_ += n;
    return n;
}

bool TLameCoder::FileJob::EncodeChunks() {
    while (done_ < total_) {
        const std::size_t bytes = ReadChunk();
        auto* values = reinterpret_cast<std::int16_t*>(inBuffer_.data());
        const std::size_t count = bytes / 2;
        std::uint32_t produced = 0;
        coder_.lastResult_ = static_cast<std::int32_t>(
            coder_.library_.beEncodeChunk(coder_.streamHandle_, static_cast<std::uint32_t>(count), values,
                                          coder_.outBuffer_.data(), produced));
        if (coder_.lastResult_ != 0)
            throw ELameError("beEncodeChunk failed " + std::to_string(coder_.lastResult_));
        WriteOutput(produced);
        if (coder_.OnProgress)
            coder_.OnProgress(&coder_, Percent(done_, total_));
        if (coder_.cancelRequested_)
            return false;
    }
    return true;
}

void TLameCoder::FileJob::Finish() {
    std::uint32_t flushed = 0;
    coder_.lastResult_ = static_cast<std::int32_t>(
        coder_.library_.beDeinitStream(coder_.streamHandle_, coder_.outBuffer_.data(), flushed));
    WriteOutput(flushed);
    WriteInfoFrame();
}

void TLameCoder::FileJob::Commit() {
    try {
        output_->CommitReplacing();
    } catch (const platform::FileWriteError& e) {
        WriteFailed(e.Reason());
    }
}

// Over the frame the encoder reserved at the start of the file, now that the length is known.
void TLameCoder::FileJob::WriteInfoFrame() {
    std::uint32_t bytes = 0;
    coder_.lastResult_ = coder_.InfoFrame(coder_.outBuffer_.data(), bytes);
    if (coder_.lastResult_ != 0)
        throw ELameError("beInfoFrame failed " + std::to_string(coder_.lastResult_));
    try {
        output_->WriteAt(0, coder_.outBuffer_.data(), bytes);
    } catch (const platform::FileWriteError& e) {
        WriteFailed(e.Reason());
    }
}

void TLameCoder::FileJob::WriteOutput(std::uint32_t bytes) {
    try {
        output_->Write(coder_.outBuffer_.data(), bytes);
    } catch (const platform::FileWriteError& e) {
        WriteFailed(e.Reason());
    }
}

// A cut MP3 must not pass for a finished one: its temporary goes with the job.
void TLameCoder::FileJob::WriteFailed(const std::string& reason) {
    throw ELameError(FileError("Write error", outputName_, reason));
}

void TLameCoder::FileJob::ReadFailed() {
    throw ELameError(FileError("Read Error", inputName_, "The file ended before its audio did"));
}

TLameVersion::TLameVersion(ILameLibrary& library) {
    library.beVersion(record_);
}

void TLameVersion::Assign(const TLameVersion& source) {
    record_.byDLLMajorVersion = source.record_.byDLLMajorVersion;
    record_.byDLLMinorVersion = source.record_.byDLLMinorVersion;
    record_.byMajorVersion = source.record_.byMajorVersion;
    record_.byMinorVersion = source.record_.byMinorVersion;
}

TLameCoder::TLameCoder(QObject* owner, ILameLibrary& library)
    : QObject(owner),
      library_(library),
      lameVersion_(std::make_unique<TLameVersion>(library_)),
      defaultExt_(Mp3Extension()) {}

TLameCoder::~TLameCoder() {
    if (streamHandle_ != 0)
        CloseStream();
}

void TLameCoder::Assign(const TLameCoder& source) {
    sampleRate_ = source.sampleRate_;
    outSampleRate_ = source.outSampleRate_;
    mode_ = source.mode_;
    bitrate_ = source.bitrate_;
    maxBitrate_ = source.maxBitrate_;
    quality_ = source.quality_;
    private_ = source.private_;
    crc_ = source.crc_;
    copyright_ = source.copyright_;
    original_ = source.original_;
    writeVBRHeader_ = source.writeVBRHeader_;
    enableVBR_ = source.enableVBR_;
    vbrQuality_ = source.vbrQuality_;
}

void TLameCoder::SetMode(int value) {
    if (value >= STEREO && value <= MONO)
        mode_ = static_cast<TLameMode>(value);
}

void TLameCoder::SetEnableVBR(bool value) {
    enableVBR_ = value;
    writeVBRHeader_ = value;
}

void TLameCoder::SetInputFiles(const QStringList& files) {
    inputFiles_ = files;
    outputFiles_.clear();
    for (const QString& name : files) {
        outputFiles_.append(ReplaceExtension(name, defaultExt_));
    }
}

void TLameCoder::FillConfig(const TPcmInput& input) {
    std::memset(&config_, 0, sizeof(config_));
    config_.dwConfig = platform::BE_CONFIG_LAME;
    config_.dwStructVersion = platform::BE_CONFIG_VERSION;
    config_.dwStructSize = platform::BE_CONFIG_SIZE;
    config_.dwSampleRate = input.sampleRate;
    config_.dwReSampleRate = outSampleRate_;
    config_.nMode = input.channels == 1 ? MONO : mode_;
    config_.nInputChannels = static_cast<std::uint32_t>(input.channels);
    config_.dwBitrate = bitrate_;
    config_.dwMaxBitrate = maxBitrate_;
    config_.nPreset = quality_;
    config_.dwMpegVersion = 1;
    config_.dwPsyModel = 0;
    config_.dwEmphasis = 0;
    config_.bPrivate = private_;
    config_.bCRC = crc_;
    config_.bCopyright = copyright_;
    config_.bOriginal = original_;
    config_.bWriteVBRHeader = writeVBRHeader_;
    config_.bEnableVBR = enableVBR_;
    config_.nVBRQuality = vbrQuality_;
    // Both users of a stream write a file and fill the reserved frame; WriteVBRHeader stays the
    // record's own flag.
    config_.bWriteInfoFrame = 1;
}

std::int32_t TLameCoder::InitStream() {
    return InitStream({sampleRate_, mode_ == MONO ? 1 : 2});
}

std::int32_t TLameCoder::InitStream(const TPcmInput& input) {
    // A stream left open by a caller would otherwise leak its encoder.
    if (streamHandle_ != 0)
        CloseStream();
    FillConfig(input);
    HBE_STREAM handle = 0;
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    lastResult_ = static_cast<std::int32_t>(library_.beInitStream(config_, samples, bufferSize, handle));
    if (lastResult_ == 0) {
        streamHandle_ = handle;
        samplesPerChunk_ = samples;
        outputBufferSize_ = bufferSize;
        outBuffer_.assign(outputBufferSize_, 0);
    }
    return lastResult_;
}

std::int32_t TLameCoder::EncodeChunk(const std::int16_t* samples, std::uint32_t count, std::uint8_t* out,
                                     std::uint32_t& outBytes) {
    outBytes = 0;
    return static_cast<std::int32_t>(library_.beEncodeChunk(streamHandle_, count, samples, out, outBytes));
}

std::int32_t TLameCoder::DeinitStream(std::uint8_t* out, std::uint32_t& outBytes) {
    outBytes = 0;
    return static_cast<std::int32_t>(library_.beDeinitStream(streamHandle_, out, outBytes));
}

std::int32_t TLameCoder::InfoFrame(std::uint8_t* out, std::uint32_t& outBytes) {
    outBytes = 0;
    return static_cast<std::int32_t>(library_.beInfoFrame(streamHandle_, out, outBytes));
}

std::int32_t TLameCoder::CloseStream() {
    outBuffer_.clear();
    outBuffer_.shrink_to_fit();
    const HBE_STREAM handle = streamHandle_;
    streamHandle_ = 0;
    return static_cast<std::int32_t>(library_.beCloseStream(handle));
}

void TLameCoder::EncodeFiles() {
    if (running_)
        throw ELameError("The encoder is already running");
    running_ = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{running_};
    cancelRequested_ = false;
    if (OnBeginProcess)
        OnBeginProcess(this);
    for (qsizetype num = 0; num < inputFiles_.size(); ++num) {
        EncodeOneFile(static_cast<std::uint16_t>(num));
        if (cancelRequested_)
            return;
        if (OnEndFile)
            OnEndFile(this, static_cast<std::uint16_t>(num), outputFiles_.at(num));
    }
    if (OnEndProcess)
        OnEndProcess(this);
}

// One file, refused before its output is created when its input cannot be encoded. Returns with
// cancelRequested_ set when cancelled; the cut output then stays, as a stopped rip's does.
void TLameCoder::EncodeOneFile(std::uint16_t num) {
    const QString inputName = inputFiles_.at(num);
    if (OnBeginFile)
        OnBeginFile(this, num, inputName);
    if (num >= outputFiles_.size())
        throw ELameError("List index out of bounds (" + std::to_string(num) + ")");
    FileJob job(*this, inputName, outputFiles_.at(num));
    job.OpenInput();
    job.OpenStream();
    job.CreateOutput();
    if (job.EncodeChunks())
        job.Finish();
    job.Commit();
}

}  // namespace kestra
