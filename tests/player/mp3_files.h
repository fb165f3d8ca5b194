#pragma once

// MP3 files for the player tests, made by the program's own encoder from generated tones, and what
// mpg123 (an independent decoder over the same libmpg123) makes of them.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <string>

#include "encode/LameCoder.h"
#include "tests/encode/encode_audio.h"
#include "tests/fixtures/file_text.h"

namespace kestra::testing {

// A WAV of Tone() at `path`.
inline void WriteToneWav(const std::string& path, std::uint32_t frames, int channels, std::uint32_t rate) {
    const std::string samples = Bytes(Tone(frames, channels, rate));
    WriteAll(path, WavHeader(static_cast<std::uint32_t>(samples.size()), channels, rate) + samples);
}

// `folder`/`name`.mp3 of Tone(): stereo frames for two channels, mono frames for one.
inline std::string MakeMp3(const std::string& folder, const std::string& name, std::uint32_t frames,
                           int channels = 2, std::uint32_t rate = 44100) {
    const std::string wav = folder + name + ".wav";
    WriteToneWav(wav, frames, channels, rate);
    TLameCoder coder(nullptr, RealLameLibrary());
    coder.SetMode(channels == 1 ? MONO : JSTEREO);
    coder.SetInputFiles({QString::fromStdString(wav)});
    coder.EncodeFiles();
    return coder.OutputFiles().front().toStdString();
}

// The headerless samples of `mpg123 -s FILE`; empty when mpg123 fails.
inline std::string Mpg123Raw(const std::string& mp3) {
    QProcess mpg123;
    mpg123.start("mpg123", {"-q", "-s", QString::fromStdString(mp3)});
    if (!mpg123.waitForFinished(60000) || mpg123.exitCode() != 0)
        return {};
    return mpg123.readAllStandardOutput().toStdString();
}

// Equal bytes, or where they part (large PCM buffers are not worth printing).
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                         << " expected, first difference at byte " << at;
}

// Sets $KESTRA_AUDIO for its lifetime.
class AudioTargetScope {
public:
    explicit AudioTargetScope(const std::string& value) {
        if (const char* old = std::getenv("KESTRA_AUDIO")) {
            had_ = true;
            old_ = old;
        }
        ::setenv("KESTRA_AUDIO", value.c_str(), 1);
    }
    ~AudioTargetScope() {
        if (had_)
            ::setenv("KESTRA_AUDIO", old_.c_str(), 1);
        else
            ::unsetenv("KESTRA_AUDIO");
    }
    AudioTargetScope(const AudioTargetScope&) = delete;
    AudioTargetScope& operator=(const AudioTargetScope&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace kestra::testing
