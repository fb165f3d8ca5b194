#pragma once

// The inside of mpegdll.so: one input at a time and the thread that decodes and plays it. The C
// exports in mpegdll.cpp are thin calls into Library.

#include <mpg123.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mpegdll/mpegdll.h"
#include "platform/unique_fd.h"

namespace kestra::mpegdll {

enum Code : std::int32_t {
    kNone = 0,
    kDecoder = 1,
    kMode = 2,
    kInput = 3,
    kNonSeekable = 4,
    kOutput = 5,
};

struct MpgDelete {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using MpgHandle = std::unique_ptr<mpg123_handle, MpgDelete>;

// The stream callbacks of an input opened with the stream flag.
struct StreamIo {
    MpegOpenStream open = nullptr;
    MpegCloseStream close = nullptr;
    MpegRestartStream restart = nullptr;
    MpegReadStream read = nullptr;
    MpegSeekStream seek = nullptr;
    MpegStreamSize size = nullptr;
    void* user = nullptr;
    void* context = nullptr;
    bool nonseekable = false;
    std::atomic<bool> closed{false};  // the close callback ran: no callback may follow
    std::atomic<bool> failed{false};  // a read or seek reported failure
};

// A format of the sound as played: from which byte of the PCM handed to the output.
struct PlayedFormat {
    std::int64_t fromByte = 0;
    long rate = 0;
    int channels = 0;
};

// One open input. The decoding thread shares it with the owner's calls; only one of them touches
// the mpg123 handle at a time (the owner stops the thread before it seeks or closes).
class Session {
public:
    platform::UniqueFd file;  // the input file, read by mh (declared first: it outlives mh)
    MpgHandle mh;
    bool stream = false;
    StreamIo io;
    long rate = 0;
    int channels = 0;
    std::int64_t lengthSamples = 0;
    std::atomic<std::int64_t> position{0};  // samples from the start of the input, as played
    std::atomic<std::int32_t> threadError{kNone};
    std::atomic<bool> stop{false};
    std::atomic<int> tid{0};
    bool touched = false;  // decoding has begun: a play from the start must seek back first

    std::mutex mutex;
    std::condition_variable changed;
    bool paused = false;                 // guarded by mutex: asked to pause
    bool holding = false;                // guarded by mutex: the thread has stopped the sound and waits
    bool finished = true;                // guarded by mutex: the decoding thread has left its loop
    bool ended = false;                  // guarded by mutex: played to its end
    std::uint8_t* endReached = nullptr;  // guarded by mutex; the owner's byte
    std::vector<PlayedFormat> formats;   // guarded by mutex; into the current output, in order
};

class Library {
public:
    // A thread still held in a stream read at exit is left to the end of the process.
    ~Library() {
        if (thread_.joinable())
            thread_.detach();
    }
    bool Init();
    void Deinit();
    void Open(const char* fileName, bool stream, StreamIo& io);
    void Pause(bool resume);
    void Restart();
    void SetPriority(std::int32_t priority);
    void SetOutputDevice(std::int32_t device, const char* fileName);
    std::int32_t Play(std::int32_t startPos, std::int32_t endPos, std::uint8_t* endReached);
    void Close();
    std::int32_t CurrentPos();
    std::int32_t Length();
    std::int32_t LastError() const { return lastError_; }
    // Held by every export: the calls are serialised even when an owner makes them from two threads.
    std::mutex& Mutex() { return api_; }
    void Stop();
    std::int32_t Frequency();
    std::int32_t Bitrate();
    std::int32_t Layer();
    std::int32_t PlayerMode();
    void ResetPlayerMode();
    void Seek(std::int32_t pos);
    // Format `index` of the sound played into the current output; false when there is none.
    bool Format(std::int32_t index, std::int64_t* fromByte, std::int32_t* rate, std::int32_t* channels);

private:
    std::int32_t Fail(std::int32_t code) { return lastError_ = code; }
    // The decoding thread is in its loop (not yet at the end, not stopped).
    bool Running() const;
    std::int32_t StartThread();
    // Stops the decoding thread; false when it had to be left behind in a blocking read.
    bool StopThread();
    void CloseStreamOnce();
    std::int32_t SeekTo(std::int32_t ms);
    std::int32_t Rewind();
    std::int32_t ToMs(std::int64_t samples) const;

    std::mutex api_;
    std::int32_t lastError_ = kNone;
    std::int32_t device_ = MPEG_DEVICE_DEFAULT;
    std::string outFile_;
    std::int32_t priority_ = 0;
    std::int32_t startPos_ = 0;
    std::int32_t endPos_ = 0;
    std::uint8_t* endReached_ = nullptr;
    std::int32_t bitrate_ = 0;
    std::int32_t layer_ = 0;
    std::shared_ptr<Session> session_;
    std::thread thread_;
};

Library& TheLibrary();

}  // namespace kestra::mpegdll
