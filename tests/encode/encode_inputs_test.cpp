// Hostile inputs and outputs for EncodeFiles and kestra-cli encode: WAVs as other tools write them,
// formats the encoder cannot take, special files at either end, a disk that fills up. Each case
// states what the user sees: the message naming the file, the files on disk before and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <functional>

#include "encode/LameCoder.h"
#include "tests/encode/encode_audio.h"
#include "tests/encode/fake_lame.h"
#include "tests/encode/wav_files.h"

namespace kestra {
namespace {

using testing::Chunk;
using testing::FakeLame;
using testing::Fmt;
using testing::ReadAll;
using testing::Riff;
using testing::Widen;
using testing::WriteAll;

constexpr std::uint32_t kFrames = 44100 / 2 + 77;

class EncodeInputsTest : public ::testing::Test {
public:
    std::string Path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    QString Q(const std::string& name) const { return QString::fromStdString(Path(name)); }

protected:
    // The MP3 of one file through the real library, or the error's message.
    std::string Encode(const std::string& in, const std::string& out, int mode = STEREO) {
        TLameCoder coder(nullptr, RealLameLibrary());
        coder.SetMode(mode);
        coder.SetInputFiles({Q(in)});
        coder.SetOutputFiles({Q(out)});
        try {
            coder.EncodeFiles();
        } catch (const ELameError& e) {
            return e.what();
        }
        return "";
    }

    QTemporaryDir dir_;
};

// The same tone in every layout a writer may choose must make the very MP3 the canonical 16-bit WAV
// makes: 24 and 32-bit samples hold the 16-bit values shifted up, so libsndfile's conversion gives
// them back exactly; a LIST chunk before the audio is not audio (before, it swapped the channels).
TEST_F(EncodeInputsTest, EveryLayoutOfTheSameAudioGivesTheCanonicalMp3) {
    const auto pcm = testing::Tone(kFrames, 2, 44100);
    const std::string bytes16 = testing::Bytes(pcm);
    WriteAll(Path("canonical.wav"), Riff({Fmt(1, 2, 44100, 16), {"data", bytes16}}));
    ASSERT_EQ(Encode("canonical.wav", "canonical.mp3"), "");
    const std::string canonical = ReadAll(Path("canonical.mp3"));
    ASSERT_GT(canonical.size(), 1000u);

    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"LIST chunk before data",
         Riff({Fmt(1, 2, 44100, 16), {"LIST", "INFOISFT\x0e\0\0\0Lavf58.76.100\0"}, {"data", bytes16}})},
        {"odd-sized chunk before data", Riff({Fmt(1, 2, 44100, 16), {"junk", "abc"}, {"data", bytes16}})},
        {"data before a trailing chunk", Riff({Fmt(1, 2, 44100, 16), {"data", bytes16}, {"id3 ", "TAG"}})},
        {"fact chunk before fmt", Riff({{"fact", "abcd"}, Fmt(1, 2, 44100, 16), {"data", bytes16}})},
        {"24-bit PCM", Riff({Fmt(1, 2, 44100, 24), {"data", Widen(pcm, 24)}})},
        {"32-bit PCM", Riff({Fmt(1, 2, 44100, 32), {"data", Widen(pcm, 32)}})},
        {"extensible 16-bit", Riff({Fmt(1, 2, 44100, 16, 1), {"data", bytes16}})},
        {"extensible 24-bit", Riff({Fmt(1, 2, 44100, 24, 1), {"data", Widen(pcm, 24)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path("in.wav"), c.file);
        ASSERT_EQ(Encode("in.wav", "in.mp3"), "");
        EXPECT_TRUE(ReadAll(Path("in.mp3")) == canonical);
    }
}

// The same tone as 16-bit values (downmixed as the encoder does when `mono`).
std::vector<std::int16_t> AsEncoded(const std::vector<std::int16_t>& pcm, bool mono) {
    if (!mono)
        return pcm;
    std::vector<std::int16_t> out(pcm.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>((pcm[2 * i] + pcm[2 * i + 1]) / 2);
    return out;
}

// Formats that come out at their own rate and channel count: as the canonical 16-bit WAV of the
// same values does, to the byte where the values convert exactly (float at 1/32768 steps, a stereo
// file taken down to mono), and at the same loudness where they do not (8-bit).
TEST_F(EncodeInputsTest, OtherRatesAndSampleFormatsKeepTheirSpeed) {
    const struct {
        const char* name;
        int channels;
        std::uint32_t rate;
        std::function<std::string(const std::vector<std::int16_t>&)> file;
        int mode;
        bool exact;
    } cases[] = {
        {"16-bit mono 22050 Hz", 1, 22050,
         [](const auto& p) {
             return Riff({Fmt(1, 1, 22050, 16), {"data", testing::Bytes(p)}});
         },
         STEREO, true},
        {"16-bit stereo 48000 Hz", 2, 48000,
         [](const auto& p) {
             return Riff({Fmt(1, 2, 48000, 16), {"data", testing::Bytes(p)}});
         },
         STEREO, true},
        {"8-bit stereo 11025 Hz", 2, 11025,
         [](const auto& p) {
             return Riff({Fmt(1, 2, 11025, 8), {"data", Widen(p, 8)}});
         },
         STEREO, false},
        {"float stereo 32000 Hz", 2, 32000,
         [](const auto& p) {
             return Riff({Fmt(3, 2, 32000, 32), {"data", Widen(p, 32, true)}});
         },
         STEREO, true},
        {"extensible float mono 16000 Hz", 1, 16000,
         [](const auto& p) {
             return Riff({Fmt(3, 1, 16000, 32, 3), {"data", Widen(p, 32, true)}});
         },
         STEREO, true},
        // Before, a stereo file in mono mode played at half speed. The encoder mixes it down in
        // floating point, so it matches the integer-averaged reference in loudness, not in bytes.
        {"16-bit stereo in mono mode", 2, 44100,
         [](const auto& p) {
             return Riff({Fmt(1, 2, 44100, 16), {"data", testing::Bytes(p)}});
         },
         MONO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t frames = c.rate / 2 + 77;
        const auto pcm = testing::Tone(frames, c.channels, c.rate);
        const int channelsOut = c.mode == MONO ? 1 : c.channels;
        WriteAll(Path("ref.wav"), Riff({Fmt(1, channelsOut, c.rate, 16),
                                        {"data", testing::Bytes(AsEncoded(pcm, c.mode == MONO))}}));
        ASSERT_EQ(Encode("ref.wav", "ref.mp3", c.mode), "");
        WriteAll(Path("in.wav"), c.file(pcm));
        ASSERT_EQ(Encode("in.wav", "in.mp3", c.mode), "");
        const auto decoded = testing::DecodeMp3(Path("in.mp3"), Path("back.wav"));
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.channels, channelsOut);
        EXPECT_EQ(decoded.rate, c.rate);
        // The decoder adds at most a few frames of padding; never half or twice the length.
        EXPECT_GE(decoded.Frames(), frames);
        EXPECT_LT(decoded.Frames(), frames + 3 * 1152);
        if (c.exact) {
            EXPECT_TRUE(ReadAll(Path("in.mp3")) == ReadAll(Path("ref.mp3")));
        } else {
            const double reference = testing::Rms(testing::DecodeMp3(Path("ref.mp3"), Path("back.wav")).pcm);
            EXPECT_GT(reference, 5000);
            EXPECT_NEAR(testing::Rms(decoded.pcm), reference, reference * 0.05);
        }
    }
}

struct RefusalCase {
    const char* name;
    std::function<void(EncodeInputsTest&, const std::string& in)> make;
    std::string reason;  // after the name; empty: the message is `special`
    std::string special;
};

// Every refusal comes before an output exists, names the file and says why, and leaves the input.
TEST_F(EncodeInputsTest, RefusedInputsNameTheFileAndTheReasonAndCreateNothing) {
    const std::string data(4000, 'a');
    auto wav = [](std::string bytes) {
        return [bytes](EncodeInputsTest&, const std::string& in) { WriteAll(in, bytes); };
    };
    const RefusalCase cases[] = {
        {"96 kHz", wav(Riff({Fmt(1, 2, 96000, 16), {"data", data}})), "96000 Hz", ""},
        {"6 channels", wav(Riff({Fmt(1, 6, 48000, 16), {"data", data}})), "6 channels", ""},
        {"6 extensible channels", wav(Riff({Fmt(1, 6, 48000, 24, 1), {"data", data}})), "6 channels", ""},
        {"0 channels", wav(Riff({Fmt(1, 0, 44100, 16), {"data", data}})), "0 channels", ""},
        {"12-bit PCM", wav(Riff({Fmt(1, 2, 44100, 12), {"data", data}})), "12-bit PCM", ""},
        {"16-bit float", wav(Riff({Fmt(3, 2, 44100, 16), {"data", data}})), "16-bit float", ""},
        {"MP3 in a WAV", wav(Riff({Fmt(0x55, 2, 44100, 0), {"data", data}})), "format 0x0055", ""},
        {"A-law", wav(Riff({Fmt(6, 1, 8000, 8), {"data", data}})), "format 0x0006", ""},
        {"no data chunk", wav(Riff({Fmt(1, 2, 44100, 16), {"LIST", data}})), "no data chunk", ""},
        {"format chunk of 14 bytes",
         wav(Riff({{"fmt ", Fmt(1, 2, 44100, 16).body.substr(0, 14)}, {"data", data}})),
         "format chunk of 14 bytes", ""},
        {"RF64", wav(Riff({Fmt(1, 2, 44100, 16), {"data", data}}, "RF64")), "not a RIFF file", ""},
        {"a folder", [](EncodeInputsTest&, const std::string& in) { ::mkdir(in.c_str(), 0755); }, "",
         "is not a regular file"},
        // Before, the open waited for a writer forever.
        {"a FIFO", [](EncodeInputsTest&, const std::string& in) { ::mkfifo(in.c_str(), 0644); }, "",
         "is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Path(std::string(c.name) + ".wav");
        const std::string out = Path(std::string(c.name) + ".mp3");
        c.make(*this, in);
        const bool regular = QFileInfo(QString::fromStdString(in)).isFile();
        const std::string before = regular ? ReadAll(in) : "";
        const std::string message = Encode(std::string(c.name) + ".wav", std::string(c.name) + ".mp3");
        if (c.reason.empty())
            EXPECT_EQ(message, "\"" + in + "\" " + c.special);
        else
            EXPECT_EQ(message, "Unsupported WAV file \"" + in + "\": " + c.reason);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out)));
        if (regular)
            EXPECT_EQ(ReadAll(in), before);
    }
}

// What reaches the encoder of WAVs whose sizes lie, with chunks of 8 values (FakeLame).
TEST_F(EncodeInputsTest, LyingDataSizesAreCutToTheFile) {
    std::string audio(100, '\0');
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<char>(i);
    const struct {
        const char* name;
        std::string file;
        std::vector<std::uint32_t> counts;
        std::string received;
    } cases[] = {
        {"size past the end", Riff({Fmt(1, 2, 44100, 16), {"data", audio, 100000}}), {16, 16, 16, 2}, audio},
        {"streamed 0xFFFFFFFF",
         Riff({Fmt(1, 2, 44100, 16), {"data", audio, 0xFFFFFFFF}}),
         {16, 16, 16, 2},
         audio},
        // A trailing chunk after a short data chunk is not audio.
        {"size shorter than the bytes",
         Riff({Fmt(1, 2, 44100, 16), {"data", audio.substr(0, 40)}, {"LIST", audio}}),
         {16, 4},
         audio.substr(0, 40)},
        // The cut-off last frame is left out.
        {"half a frame at the end",
         Riff({Fmt(1, 2, 44100, 16), {"data", audio.substr(0, 42)}}),
         {16, 4},
         audio.substr(0, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLame fake;
        TLameCoder coder(nullptr, fake);
        WriteAll(Path("in.wav"), c.file);
        coder.SetInputFiles({Q("in.wav")});
        coder.EncodeFiles();
        EXPECT_EQ(fake.counts, c.counts);
        EXPECT_EQ(fake.received, c.received);
        EXPECT_EQ(fake.lastConfig.dwSampleRate, 44100u);
    }
}

// Outputs that are not plain new files: never written through, never waited on.
TEST_F(EncodeInputsTest, OutputsThatAreLinksOrFifosAreRefusedAndLeftAlone) {
    WriteAll(Path("in.raw"), std::string(64, 'p'));
    WriteAll(Path("target"), "keep me");
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("link.mp3").c_str()), 0);
    ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("dangling.mp3").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("fifo.mp3").c_str(), 0644), 0);
    const struct {
        const char* output;
        std::string reason;
    } cases[] = {
        {"link.mp3", "It is a symbolic link"},
        {"dangling.mp3", "It is a symbolic link"},
        {"fifo.mp3", "It is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        FakeLame fake;
        TLameCoder coder(nullptr, fake);
        coder.SetInputFiles({Q("in.raw")});
        coder.SetOutputFiles({Q(c.output)});
        try {
            coder.EncodeFiles();
            ADD_FAILURE() << "no error";
        } catch (const ELameError& e) {
            EXPECT_EQ(e.what(), "Cannot create file \"" + Path(c.output) + "\". " + c.reason);
        }
        EXPECT_TRUE(fake.counts.empty());
    }
    EXPECT_EQ(ReadAll(Path("target")), "keep me");
    EXPECT_FALSE(QFileInfo::exists(Q("nowhere")));
}

// A 64 KiB tmpfs fills up halfway through: the message names the file and the system's reason, and
// the cut MP3 is gone, while the file finished before it stays whole.
TEST_F(EncodeInputsTest, AFullDiskNamesTheFileAndRemovesTheCutOutput) {
    const std::string mountPoint = Path("tiny");
    QDir().mkpath(QString::fromStdString(mountPoint));
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (" << std::strerror(errno) << ")";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    WriteAll(Path("small.raw"), std::string(4 * 2048, 's'));   // 4 chunks: 16 KiB of "MP3"
    WriteAll(Path("large.raw"), std::string(40 * 2048, 'l'));  // 40 chunks: 160 KiB
    FakeLame fake;
    fake.samplesPerChunk = 1024;
    fake.bytesPerCall = 4096;
    TLameCoder coder(nullptr, fake);
    int ended = 0;
    coder.OnEndFile = [&](QObject*, std::uint16_t, const QString&) { ++ended; };
    coder.SetInputFiles({Q("small.raw"), Q("large.raw")});
    coder.SetOutputFiles({Q("tiny/small.mp3"), Q("tiny/large.mp3")});
    try {
        coder.EncodeFiles();
        ADD_FAILURE() << "no error";
    } catch (const ELameError& e) {
        EXPECT_EQ(e.what(), "Write error \"" + Path("tiny/large.mp3") + "\". No space left on device");
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(QDir(QString::fromStdString(mountPoint)).entryList(QDir::Files), QStringList({"small.mp3"}));
    EXPECT_EQ(QFileInfo(Q("tiny/small.mp3")).size(), 4 * 4096 + fake.flushBytes);
    EXPECT_TRUE(fake.open.empty());
}

// kestra-cli encode as a user runs it: its exit status, what it prints, the files before and after.
class CliEncodeTest : public EncodeInputsTest {
protected:
    struct Run {
        int status = -1;
        std::string err;
    };
    Run Cli(const QStringList& args) {
        QProcess cli;
        cli.start(QString(KESTRA_BIN_DIR) + "/kestra-cli", QStringList{"encode"} + args);
        // A FIFO input used to hang here forever.
        if (!cli.waitForFinished(60000)) {
            cli.kill();
            cli.waitForFinished();
            return {};
        }
        return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
                cli.readAllStandardError().toStdString()};
    }
};

TEST_F(CliEncodeTest, ExistingOutputsNeedForceAndLinksAreNeverWrittenThrough) {
    const auto pcm = testing::Tone(4410, 2, 44100);
    const std::string song = Riff({Fmt(1, 2, 44100, 16), {"data", testing::Bytes(pcm)}});
    struct Case {
        const char* name;
        std::function<void(CliEncodeTest&)> before;  // beside in.wav
        QStringList extraArgs;
        int status;
        std::string err;  // a part of stderr; `IN` and `OUT` stand for the paths
        bool mp3Written;
    };
    const Case cases[] = {
        {"no output yet", [](CliEncodeTest&) {}, {}, 0, "", true},
        {"an existing output",
         [](CliEncodeTest& t) { WriteAll(t.Path("in.mp3"), "old"); },
         {},
         1,
         "kestra-cli encode: \"OUT\" exists; --force replaces it\n",
         false},
        {"an existing output with --force",
         [](CliEncodeTest& t) { WriteAll(t.Path("in.mp3"), "old"); },
         {"--force"},
         0,
         "",
         true},
        {"a link at the output name",
         [](CliEncodeTest& t) { ::symlink(t.Path("target").c_str(), t.Path("in.mp3").c_str()); },
         {},
         1,
         "\"OUT\" exists",
         false},
        {"a link at the output name with --force",
         [](CliEncodeTest& t) { ::symlink(t.Path("target").c_str(), t.Path("in.mp3").c_str()); },
         {"--force"},
         1,
         "kestra-cli encode: Cannot create file \"OUT\". It is a symbolic link\n",
         false},
        {"6 channels",
         [](CliEncodeTest& t) {
             WriteAll(t.Path("in.wav"), Riff({Fmt(1, 6, 48000, 16), {"data", "x"}}));
         },
         {},
         1,
         "kestra-cli encode: Unsupported WAV file \"IN\": 6 channels\n",
         false},
        {"a folder as input",
         [](CliEncodeTest& t) {
             QFile::remove(t.Q("in.wav"));
             QDir().mkdir(t.Q("in.wav"));
         },
         {},
         1,
         "kestra-cli encode: \"IN\" is not a regular file\n",
         false},
        {"a FIFO as input",
         [](CliEncodeTest& t) {
             QFile::remove(t.Q("in.wav"));
             ::mkfifo(t.Path("in.wav").c_str(), 0644);
         },
         {},
         1,
         "kestra-cli encode: \"IN\" is not a regular file\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        WriteAll(Path("in.wav"), song);
        WriteAll(Path("target"), "keep me");
        c.before(*this);
        const std::string mp3Before = ReadAll(Path("in.mp3"));
        const Run run = Cli(c.extraArgs + QStringList{Q("in.wav")});
        EXPECT_EQ(run.status, c.status) << run.err;
        std::string err = c.err;
        for (auto [key, value] :
             {std::pair<std::string, std::string>{"IN", Path("in.wav")}, {"OUT", Path("in.mp3")}}) {
            if (const auto at = err.find(key); at != std::string::npos)
                err.replace(at, key.size(), value);
        }
        if (!err.empty())
            EXPECT_NE(run.err.find(err), std::string::npos) << run.err;
        const std::string mp3After = ReadAll(Path("in.mp3"));
        if (c.mp3Written) {
            EXPECT_GT(mp3After.size(), 1000u);
            EXPECT_EQ(mp3After.find("old"), std::string::npos);
        } else {
            EXPECT_EQ(mp3After, mp3Before);
        }
        EXPECT_EQ(ReadAll(Path("target")), "keep me");
        QFileInfo info(Q("in.mp3"));
        if (mp3Before.empty() && !info.isSymLink())
            EXPECT_EQ(info.exists(), c.mp3Written);
    }
}

}  // namespace
}  // namespace kestra
