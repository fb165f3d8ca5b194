#pragma once

// The history window's WAV player, in place of the media-player control: the control's four
// operations over libsndfile (reading) and libout123 (the sound output of $KESTRA_AUDIO), playing
// on a thread of its own so that Play returns at once.

#include <QString>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/error.h"

namespace kestra {

namespace platform {
class SndfileReader;
class SoundOutput;
class UniqueFd;
}  // namespace platform

class TWavPlayer {
public:
    TWavPlayer();
    ~TWavPlayer();
    TWavPlayer(const TWavPlayer&) = delete;
    TWavPlayer& operator=(const TWavPlayer&) = delete;

    // Stops playing and closes the file and the sound output, when open.
    void Close();
    void SetFileName(const QString& value) { fileName_ = value; }
    const QString& FileName() const { return fileName_; }
    // Opens FileName and the sound output. Raises EKestraError naming the file and the reason.
    void Open();
    // Starts playing the open file from its start and returns; raises EKestraError when no file is
    // open or the output refuses the file's format.
    void Play();
    // Until the end of the file has been played (for callers that must wait, such as tests).
    bool Playing() const { return playing_; }
    void WaitForEnd();

private:
    struct Device;
    void Run();

    QString fileName_;
    std::unique_ptr<Device> device_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> playing_{false};
};

}  // namespace kestra
