// A scripted stand-in for mpegdll.so: the 19 exports (Seek left out when FAKE_OMIT_SEEK is
// defined, for a library that lacks one), answering with the codes a test sets, and a log of the
// calls the player made. Tests reach the script through the extra exports Fake*, found with dlsym
// on the same loaded module.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#define MPEGDLL_BUILD
#include "platform/mpegdll/mpegdll.h"

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

struct Script {
    std::map<std::string, std::int32_t> codes;  // LastError after the next call of that name
    std::string log;
    std::int32_t lastError = 0;
    std::int32_t position = 0;
    std::int32_t length = 0;
    std::int32_t playResult = 0;
    std::uint8_t* endReached = nullptr;
};

Script& S() {
    static Script script;
    return script;
}

void Called(const std::string& name, const std::string& args = "") {
    S().log += name + "(" + args + ");";
    auto code = S().codes.find(name);
    S().lastError = code == S().codes.end() ? 0 : code->second;
    if (code != S().codes.end())
        S().codes.erase(code);
}

std::string Num(std::int64_t value) {
    return std::to_string(value);
}

}  // namespace

// The next call of `name` leaves `code` in LastError ("init" also makes init fail).
FAKE_API void FakeScript(const char* name, std::int32_t code) {
    S().codes[name] = code;
}
FAKE_API const char* FakeLog() {
    return S().log.c_str();
}
FAKE_API void FakeReset() {
    S() = Script{};
}
FAKE_API void FakeSetPosition(std::int32_t position, std::int32_t length) {
    S().position = position;
    S().length = length;
}
FAKE_API void FakeSetPlayResult(std::int32_t result) {
    S().playResult = result;
}
// What the library's thread does at the end of the input.
FAKE_API void FakeReachEnd() {
    if (S().endReached != nullptr)
        *S().endReached = 1;
}

extern "C" {

uint8_t init(void) {
    Called("init");
    return S().lastError == 0 ? 1 : 0;
}
void deinit(void) {
    Called("deinit");
}
void Open(const char* fileName, int32_t stream, MpegOpenStream, MpegCloseStream, MpegRestartStream,
          MpegReadStream, MpegSeekStream, MpegStreamSize, void*) {
    Called("Open", std::string(fileName != nullptr ? fileName : "-") + "," + Num(stream));
}
void Pause(int32_t resume) {
    Called("Pause", Num(resume));
}
void Restart(void) {
    Called("Restart");
}
void SetPriority(int32_t priority) {
    Called("SetPriority", Num(priority));
}
void SetOutputDevice(int32_t device, const char* fileName) {
    Called("SetOutputDevice", Num(device) + "," + (fileName != nullptr ? fileName : "-"));
}
int32_t Play(int32_t startPos, int32_t endPos, uint8_t* endReached) {
    Called("Play", Num(startPos) + "," + Num(endPos));
    S().endReached = endReached;
    return S().playResult;
}
void Close(void) {
    Called("Close");
    S().endReached = nullptr;
}
int32_t GetCurrentPos(void) {
    Called("GetCurrentPos");
    return S().position;
}
int32_t GetLength(void) {
    Called("GetLength");
    return S().length;
}
int32_t LastError(void) {
    return S().lastError;
}
void Stop(void) {
    Called("Stop");
}
int32_t GetFrequency(void) {
    return 44100;
}
int32_t GetBitrate(void) {
    return 128;
}
int32_t GetLayer(void) {
    return 3;
}
int32_t GetPlayerMode(void) {
    return 0;
}
void ResetPlayerMode(void) {}
#ifndef FAKE_OMIT_SEEK
void Seek(int32_t) {}
#endif

}  // extern "C"
