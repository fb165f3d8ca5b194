/*
 * Drives one out123 handle, which is created with the object, through open, start, play and end.
 * started_ records that a stream runs, so Drain, Drop, Stop, Buffered and the destructor act only
 * on a started stream. Every failure goes through Fail, which keeps out123's reason in error_ and
 * returns false.
 */
#include "platform/sound_output.h"

#include <out123.h>

#include <cstdlib>

namespace kestra::platform {

AudioTarget ParseAudioTarget(const char* text) {
    AudioTarget target;
    if (text == nullptr)
        return target;
    const std::string value(text);
    const std::size_t colon = value.find(':');
    // With no colon, npos keeps the whole text as the module. "alsa:hw:0,0" splits into "alsa" and
    // "hw:0,0".
    target.module = value.substr(0, colon);
    if (colon != std::string::npos)
        target.device = value.substr(colon + 1);
    return target;
}

void SoundOutput::Delete::operator()(out123_struct* handle) const {
    out123_del(handle);
}

SoundOutput::SoundOutput() : handle_(out123_new()) {
    if (!handle_)
        error_ = "cannot create an audio output";
}

SoundOutput::~SoundOutput() {
    // A file output is complete only once its stream has been ended.
    if (handle_ && started_)
        out123_drain(handle_.get());
}

bool SoundOutput::Fail(const std::string& doing) {
    // With no handle there is nothing to ask out123_strerror, so the creation failure is given
    // again.
    error_ = handle_ ? doing + ": " + out123_strerror(handle_.get()) : "cannot create an audio output";
    return false;
}

bool SoundOutput::OpenDefault() {
    return OpenTarget(ParseAudioTarget(std::getenv("KESTRA_AUDIO")));
}

bool SoundOutput::OpenRawFile(const std::string& path) {
    return OpenTarget({"raw", path});
}

bool SoundOutput::OpenTarget(const AudioTarget& target) {
    if (!handle_)
        return false;
    // An empty module tries the desktop list rather than out123's wider default. A null device
    // lets the module choose its own.
    const char* module = target.module.empty() ? kDesktopSoundModules : target.module.c_str();
    const char* device = target.device.empty() ? nullptr : target.device.c_str();
    if (out123_open(handle_.get(), module, device) != OUT123_OK) {
        return Fail(target.device.empty() ? module : std::string(module) + ":" + target.device);
    }
    rawFile_ = target.module == "raw";
    return true;
}

bool SoundOutput::Start(long rate, int channels) {
    if (out123_start(handle_.get(), rate, channels, MPG123_ENC_SIGNED_16) != OUT123_OK)
        return Fail("cannot play " + std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
    started_ = true;
    return true;
}

// Anything less than all of bytes counts as a failure, so a caller never resends a remainder.
bool SoundOutput::Play(const void* data, std::size_t bytes) {
    // out123_play takes a non-const buffer but does not write to it.
    if (out123_play(handle_.get(), const_cast<void*>(data), bytes) != bytes)
        return Fail("playing failed");
    return true;
}

std::size_t SoundOutput::Buffered() {
    return started_ ? out123_buffered(handle_.get()) : 0;
}

void SoundOutput::Pause() {
    out123_pause(handle_.get());
}

void SoundOutput::Continue() {
    out123_continue(handle_.get());
}

void SoundOutput::Drain() {
    if (started_)
        out123_drain(handle_.get());
}

void SoundOutput::Drop() {
    if (started_)
        out123_drop(handle_.get());
}

void SoundOutput::Stop() {
    if (started_)
        out123_stop(handle_.get());
    // started_ is cleared even when no stream ran, so later Drain and Drop calls and the
    // destructor leave the handle alone until the next Start.
    started_ = false;
}

}  // namespace kestra::platform
