#pragma once

// One out123 output for 16-bit signed PCM: the user's sound output or a headerless PCM file. Every
// sound path of the program goes through here, so that $KESTRA_AUDIO can send it to a file or to
// out123's silent `test` module on a machine with no sound card.
//
// No output is opened quiet (OUT123_QUIET): out123's ALSA module then makes a function of its own
// ALSA's error handler for the whole process and leaves it there when the module is unloaded after a
// failed open, so the next ALSA error (the next open of a missing card) jumps into freed code.
// out123 writes its reasons to stderr instead; Error() gives them to the caller.

#include <cstddef>
#include <memory>
#include <string>

struct out123_struct;

namespace kestra::platform {

// An out123 module and its device; an empty device is the module's default.
struct AudioTarget {
    std::string module;
    std::string device;
};

// "wav:/tmp/x.wav" -> {"wav", "/tmp/x.wav"}; "test" -> {"test", ""}; empty or unset -> {"", ""}
// (out123's own choice of sound output). The split is at the first colon, so a device may hold more.
AudioTarget ParseAudioTarget(const char* text);

// The sound servers and devices of a Linux desktop, in out123's own order of preference. out123's
// built-in default list goes on to modules (OpenAL among them) that open without any sound card and
// then block for ever on the first write; a machine without sound must fail instead.
inline constexpr const char* kDesktopSoundModules = "pulse,alsa,oss";

class SoundOutput {
public:
    SoundOutput();
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // The output named by $KESTRA_AUDIO, else the default sound output.
    bool OpenDefault();
    // Headerless PCM (out123's `raw` module) into `path`, replacing it.
    bool OpenRawFile(const std::string& path);
    bool OpenTarget(const AudioTarget& target);

    // Starts a stream of 16-bit signed native-endian samples.
    bool Start(long rate, int channels);
    // All of `bytes` or false (the output failed; Error() says why).
    bool Play(const void* data, std::size_t bytes);
    // Bytes handed to Play that the output still holds, not yet heard.
    std::size_t Buffered();
    void Pause();
    void Continue();
    // Waits until what was played has been heard, then ends the stream (a file output is complete).
    void Drain();
    // Throws away what the output still holds.
    void Drop();
    void Stop();

    const std::string& Error() const { return error_; }
    // A headerless PCM file (out123's `raw` module) takes samples of any format one after another,
    // so a change of format needs no new Start; every other output is started again for it.
    bool TakesAnyFormat() const { return rawFile_; }

private:
    struct Delete {
        void operator()(out123_struct* handle) const;
    };
    bool Fail(const std::string& doing);

    std::unique_ptr<out123_struct, Delete> handle_;
    std::string error_;
    bool started_ = false;
    bool rawFile_ = false;
};

}  // namespace kestra::platform
