#include "player/WavPlayer.h"

#include <QFile>
#include <cstring>
#include <vector>

#include "platform/plain_file.h"
#include "platform/sndfile_reader.h"
#include "platform/sound_output.h"
#include "platform/unique_fd.h"

namespace kestra {
namespace {

// About 90 ms at 44.1 kHz: how late Close may stop the sound.
constexpr std::size_t kFramesPerChunk = 4096;

[[noreturn]] void Raise(const QString& file, const std::string& reason) {
    throw EKestraError("Cannot open file \"" + file.toStdString() + "\". " + reason);
}

}  // namespace

// The open "device element": the file, its reader and the sound output.
struct TWavPlayer::Device {
    platform::UniqueFd fd;
    std::unique_ptr<platform::SndfileReader> reader;
    platform::SoundOutput output;
};

TWavPlayer::TWavPlayer() = default;

TWavPlayer::~TWavPlayer() {
    Close();
}

void TWavPlayer::Close() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    playing_ = false;
    device_.reset();
}

void TWavPlayer::Open() {
    Close();
    auto device = std::make_unique<Device>();
    // Only a regular file: a FIFO would hold the window in open() until a writer comes.
    platform::OpenedFile opened = platform::OpenRegularInput(QFile::encodeName(fileName_).toStdString());
    if (opened.notRegular)
        Raise(fileName_, "Not a regular file");
    if (!opened.fd.IsOpen())
        Raise(fileName_, std::strerror(opened.error));
    device->fd = std::move(opened.fd);
    device->reader = std::make_unique<platform::SndfileReader>(device->fd.Get());
    if (!device->reader->IsOpen())
        Raise(fileName_, device->reader->Error());
    if (device->reader->Channels() < 1 || device->reader->Channels() > 2)
        Raise(fileName_, "it has " + std::to_string(device->reader->Channels()) + " channels");
    if (!device->output.OpenDefault())
        Raise(fileName_, "The sound output failed: " + device->output.Error());
    device_ = std::move(device);
}

void TWavPlayer::Play() {
    if (!device_)
        throw EKestraError("No file is open to play.");
    if (thread_.joinable()) {
        stop_ = true;
        thread_.join();
    }
    // A second Play starts over from the first sample.
    device_->reader = std::make_unique<platform::SndfileReader>(device_->fd.Get());
    if (!device_->reader->IsOpen())
        Raise(fileName_, device_->reader->Error());
    device_->output.Stop();
    if (!device_->output.Start(static_cast<long>(device_->reader->Rate()), device_->reader->Channels()))
        Raise(fileName_, "The sound output failed: " + device_->output.Error());
    stop_ = false;
    playing_ = true;
    thread_ = std::thread(&TWavPlayer::Run, this);
}

void TWavPlayer::WaitForEnd() {
    if (thread_.joinable())
        thread_.join();
}

// Nothing escapes the thread: an output that fails ends the playing early, as a device that goes
// away would.
void TWavPlayer::Run() {
    try {
        platform::SndfileReader& reader = *device_->reader;
        std::vector<std::int16_t> samples(kFramesPerChunk * static_cast<std::size_t>(reader.Channels()));
        while (!stop_) {
            const std::size_t frames = reader.Read(samples.data(), kFramesPerChunk);
            if (frames == 0) {
                device_->output.Drain();
                break;
            }
            const std::size_t bytes =
                frames * static_cast<std::size_t>(reader.Channels()) * sizeof(std::int16_t);
            if (!device_->output.Play(samples.data(), bytes))
                break;
        }
        if (stop_)
            device_->output.Stop();
    } catch (...) {
    }
    playing_ = false;
}

}  // namespace kestra
