#include "encode/LameCoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <string>

#include "encode/OutputName.h"
#include "platform/unique_fd.h"

namespace kestra {
namespace {

using Fd = platform::UniqueFd;

std::string FileError(const char* what, const QString& name, const std::string& reason) {
    return std::string(what) + " \"" + name.toStdString() + "\". " + reason;
}

std::uint16_t Percent(std::uint32_t done, std::uint32_t total) {
    return static_cast<std::uint16_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

bool SameFile(int fd, const QString& path) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

// What EncodeFiles holds for the file it works on. Its destructor releases everything in the
// order the stream needs: input buffer, input file, output file, then the library stream.
class TLameCoder::FileJob {
public:
    explicit FileJob(TLameCoder& coder) : coder_(coder) {}
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;
    ~FileJob() {
        inBuffer.clear();
        inBuffer.shrink_to_fit();
        input.Close();
        output.Close();
        coder_.CloseStream();
    }

    Fd input;
    Fd output;
    std::vector<std::uint8_t> inBuffer;

private:
    TLameCoder& coder_;
};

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

// One file: the stream is opened first and closed by FileJob on every way out. Returns with
// cancelRequested_ set when cancelled.
void TLameCoder::EncodeOneFile(std::uint16_t num) {
    FileJob job(*this);
    const std::int32_t opened = InitStream();
    // Never encode into a stream that did not open: the settings were refused, and nothing is
    // created on disk.
    if (opened != 0)
        throw ELameError("beInitStream failed " + std::to_string(opened));
    const QString inputName = inputFiles_.at(num);
    if (OnBeginFile)
        OnBeginFile(this, num, inputName);
    if (num >= outputFiles_.size())
        throw ELameError("List index out of bounds (" + std::to_string(num) + ")");
    const QString outputName = outputFiles_.at(num);

    job.input = Fd(::open(QFile::encodeName(inputName).constData(), O_RDONLY | O_CLOEXEC));
    if (!job.input.IsOpen())
        throw ELameError(FileError("Cannot open file", inputName, std::strerror(errno)));
    struct stat info {};
    const std::uint64_t fileSize =
        ::fstat(job.input.Get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;

    // Bytes past the end of a short file keep what the previous file left.
    job.input.Read(waveHeader_.data(), waveHeader_.size());
    const bool wave = std::memcmp(waveHeader_.data() + 8, "WAVE", 4) == 0;
    std::uint32_t chunkLength = 0;
    std::uint32_t dataLength = 0;
    if (wave) {
        // The header is taken as the canonical 44 bytes; only the block-align field is read.
        const std::uint32_t blockAlign = waveHeader_[32] | (waveHeader_[33] << 8);
        chunkLength = (samplesPerChunk_ * blockAlign) & 0xFFFF;
        // A WAVE tag in a file too short for the header leaves no data to read.
        if (fileSize < waveHeader_.size())
            throw ELameError("Read Error");
        dataLength = static_cast<std::uint32_t>(fileSize - waveHeader_.size());
    } else {
        chunkLength = (mode_ == MONO ? samplesPerChunk_ : 2 * samplesPerChunk_) & 0xFFFF;
        dataLength = static_cast<std::uint32_t>(fileSize);
        if (::lseek(job.input.Get(), 0, SEEK_SET) != 0)
            throw ELameError("Read Error");
    }
    // A chunk length of 0 would never get through the data.
    if (chunkLength == 0) {
        throw ELameError("Unsupported WAV file \"" + inputName.toStdString() + "\": block align " +
                         std::to_string(waveHeader_[32] | (waveHeader_[33] << 8)));
    }

    // Writing over the input would destroy what is being read.
    if (SameFile(job.input.Get(), outputName)) {
        throw ELameError(FileError("Cannot create file", outputName, "It is the input file"));
    }
    job.output =
        Fd(::open(QFile::encodeName(outputName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!job.output.IsOpen())
        throw ELameError(FileError("Cannot create file", outputName, std::strerror(errno)));

    job.inBuffer.assign(chunkLength, 0);
    std::uint32_t done = 0;
    while (done != dataLength) {
        const std::uint32_t n = done + chunkLength < dataLength ? chunkLength : dataLength - done;
        if (job.input.Read(job.inBuffer.data(), n) < n)
            throw ELameError("Read Error");
        std::uint32_t produced = 0;
        lastResult_ = static_cast<std::int32_t>(library_.beEncodeChunk(
            streamHandle_, n / 2, reinterpret_cast<const std::int16_t*>(job.inBuffer.data()),
            outBuffer_.data(), produced));
        if (lastResult_ != 0)
            throw ELameError("beEncodeChunk failed " + std::to_string(lastResult_));
        if (job.output.Write(outBuffer_.data(), produced) < produced)
            throw ELameError("Write Error");
        done += n;
        if (OnProgress)
            OnProgress(this, Percent(done, dataLength));
        QCoreApplication::processEvents();
        if (cancelRequested_)
            return;
    }
    std::uint32_t flushed = 0;
    lastResult_ =
        static_cast<std::int32_t>(library_.beDeinitStream(streamHandle_, outBuffer_.data(), flushed));
    if (job.output.Write(outBuffer_.data(), flushed) < flushed)
        throw ELameError("Write error");
}

}  // namespace kestra
