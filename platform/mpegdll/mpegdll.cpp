// The C exports of mpegdll.so: each holds the library's lock and calls into Library.
#include "platform/mpegdll/mpegdll.h"

#include "platform/mpegdll/decoder.h"

namespace {

using kestra::mpegdll::Library;
using kestra::mpegdll::TheLibrary;

// Runs one call on the process-wide Library under its API lock and returns whatever the call
// returns, or nothing when the lambda returns void.
template <typename Call>
auto Locked(Call call) {
    Library& library = TheLibrary();
    // The lock is held for the whole call, so a Close that waits up to twice the half-second grace
    // for a blocked decoding thread holds back every other export meanwhile.
    std::lock_guard lock(library.Mutex());
    return call(library);
}

}  // namespace

extern "C" {

// Turns Init's bool into the one-byte boolean of the header; on failure kDecoder is left for
// LastError.
uint8_t init(void) {
    return Locked([](Library& l) { return l.Init() ? 1 : 0; });
}

void deinit(void) {
    Locked([](Library& l) { l.Deinit(); });
}

void Open(const char* fileName, int32_t stream, MpegOpenStream open, MpegCloseStream close,
          MpegRestartStream restart, MpegReadStream read, MpegSeekStream seek, MpegStreamSize size,
          void* user) {
    // Capturing by reference is enough: Locked calls the lambda before returning, and
    // Library::Open copies each callback and the user data into its session, so io lives only for
    // this call.
    Locked([&](Library& l) {
        kestra::mpegdll::StreamIo io;
        io.open = open;
        io.close = close;
        io.restart = restart;
        io.read = read;
        io.seek = seek;
        io.size = size;
        io.user = user;
        l.Open(fileName, stream != 0, io);
    });
}

// Any non-zero value resumes; only zero pauses.
void Pause(int32_t resume) {
    Locked([=](Library& l) { l.Pause(resume != 0); });
}

void Restart(void) {
    Locked([](Library& l) { l.Restart(); });
}

void SetPriority(int32_t priority) {
    Locked([=](Library& l) { l.SetPriority(priority); });
}

void SetOutputDevice(int32_t device, const char* fileName) {
    Locked([=](Library& l) { l.SetOutputDevice(device, fileName); });
}

// The returned code is also what LastError gives next, since Fail stores the code it returns.
int32_t Play(int32_t startPos, int32_t endPos, uint8_t* endReached) {
    return Locked([=](Library& l) { return l.Play(startPos, endPos, endReached); });
}

void Close(void) {
    Locked([](Library& l) { l.Close(); });
}

// Also takes the error the decoding thread left and clears it, so LastError reports it only once.
int32_t GetCurrentPos(void) {
    return Locked([](Library& l) { return l.CurrentPos(); });
}

int32_t GetLength(void) {
    return Locked([](Library& l) { return l.Length(); });
}

// Only reads the code: unlike the other exports it does not reset it to zero.
int32_t LastError(void) {
    return Locked([](Library& l) { return l.LastError(); });
}

void Stop(void) {
    Locked([](Library& l) { l.Stop(); });
}

int32_t GetFrequency(void) {
    return Locked([](Library& l) { return l.Frequency(); });
}

int32_t GetBitrate(void) {
    return Locked([](Library& l) { return l.Bitrate(); });
}

int32_t GetLayer(void) {
    return Locked([](Library& l) { return l.Layer(); });
}

int32_t GetPlayerMode(void) {
    return Locked([](Library& l) { return l.PlayerMode(); });
}

void ResetPlayerMode(void) {
    Locked([](Library& l) { l.ResetPlayerMode(); });
}

void Seek(int32_t pos) {
    Locked([=](Library& l) { l.Seek(pos); });
}

// Any of the three pointers may be null; that field is then not written.
uint8_t GetFormat(int32_t index, int64_t* fromByte, int32_t* rate, int32_t* channels) {
    return Locked([=](Library& l) { return l.Format(index, fromByte, rate, channels) ? 1 : 0; });
}

}  // extern "C"
