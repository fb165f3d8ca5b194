// EncodeFiles: which bytes of a file become audio, the events, Cancel and every failure.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <map>
#include <thread>

#include "encode/LameCoder.h"
#include "tests/encode/encode_audio.h"
#include "tests/encode/fake_lame.h"

namespace kestra {
namespace {

using testing::FakeLame;
using testing::ReadAll;
using testing::WavHeader;
using testing::WriteAll;

// Deterministic bytes that are not a WAV header.
std::string Pattern(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    return bytes;
}

class EncodeFilesTest : public ::testing::Test {
protected:
    std::string Path(const QString& name) const { return dir_.filePath(name).toStdString(); }
    QString Q(const std::string& path) const { return QString::fromStdString(path); }

    QTemporaryDir dir_;
    FakeLame fake_;
};

// With SamplesPerChunk = 8: a stereo WAV (block align 4) reads 32-byte chunks, a raw file 16 bytes
// in stereo modes and 8 in mono.
struct LayoutCase {
    const char* name;
    std::function<std::string()> file;
    int mode;
    std::size_t audioFrom;              // first byte encoded as audio
    std::vector<std::uint32_t> counts;  // values per encode call
};

TEST_F(EncodeFilesTest, EncodesTheBytesEachLayoutHoldsInChunks) {
    const std::string pcm100 = Pattern(100);
    const LayoutCase cases[] = {
        {"canonical WAV", [&] { return WavHeader(100, 2, 44100) + pcm100; }, STEREO, 44, {16, 16, 16, 2}},
        // The data chunk's body alone is audio, wherever a longer header puts it.
        {"WAV with an 18-byte format chunk",
         [&] { return WavHeader(100, 2, 44100, 2) + pcm100; },
         STEREO,
         46,
         {16, 16, 16, 2}},
        {"raw PCM, stereo", [&] { return pcm100; }, STEREO, 0, {8, 8, 8, 8, 8, 8, 2}},
        {"raw PCM, mono", [&] { return pcm100; }, MONO, 0, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2}},
        {"44-byte WAV", [&] { return WavHeader(0, 2, 44100); }, STEREO, 44, {}},
        // An odd length leaves the last byte out of the count.
        {"odd data length",
         [&] { return WavHeader(37, 2, 44100) + pcm100.substr(0, 37); },
         STEREO,
         44,
         {16, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ = FakeLame{};
        TLameCoder coder(nullptr, fake_);
        coder.SetMode(c.mode);
        const std::string bytes = c.file();
        WriteAll(Path("in.wav"), bytes);
        coder.SetInputFiles({dir_.filePath("in.wav")});
        coder.EncodeFiles();
        EXPECT_EQ(fake_.counts, c.counts);
        std::string expected;
        const std::string audio = bytes.substr(c.audioFrom);
        std::size_t at = 0;
        for (std::uint32_t count : c.counts) {
            expected += audio.substr(at, count * 2);
            at += std::min<std::size_t>(audio.size() - at, 2 * c.counts.front());
        }
        EXPECT_EQ(fake_.received, expected);
        // Every chunk's frames, then the flushed end.
        EXPECT_EQ(ReadAll(Path("in.mp3")), std::string(3 * c.counts.size(), 'E') + std::string(5, 'F'));
        EXPECT_TRUE(fake_.open.empty());
    }
}

TEST_F(EncodeFilesTest, RealLameOutputDecodesToTheWavsLength) {
    const std::uint32_t frames = 44100 + 333;
    const auto pcm = testing::Tone(frames, 2, 44100);
    WriteAll(Path("tone.wav"), WavHeader(frames * 4, 2, 44100) + testing::Bytes(pcm));
    WriteAll(Path("tone.raw"), testing::Bytes(pcm));
    TLameCoder coder(nullptr, RealLameLibrary());
    coder.SetInputFiles({dir_.filePath("tone.wav"), dir_.filePath("tone.raw")});
    ASSERT_EQ(coder.OutputFiles(), QStringList({dir_.filePath("tone.mp3"), dir_.filePath("tone.mp3")}));
    coder.SetOutputFiles({dir_.filePath("wav.mp3"), dir_.filePath("raw.mp3")});
    coder.EncodeFiles();
    for (const char* name : {"wav.mp3", "raw.mp3"}) {
        const auto decoded = testing::DecodeMp3(Path(name), Path("back.wav"));
        ASSERT_TRUE(decoded.ok) << name;
        EXPECT_EQ(decoded.channels, 2);
        EXPECT_EQ(decoded.rate, 44100u);
        EXPECT_GE(decoded.Frames(), frames);
        EXPECT_LT(decoded.Frames(), frames + 3 * 1152);
    }
    // The WAV's header is not audio: both files hold only the tone.
    EXPECT_TRUE(ReadAll(Path("wav.mp3")) == ReadAll(Path("raw.mp3")));
}

TEST_F(EncodeFilesTest, EventsInOrderWithFullProgressAfterEachFile) {
    WriteAll(Path("a.wav"), WavHeader(64, 2, 44100) + Pattern(64));  // two chunks
    WriteAll(Path("b.raw"), Pattern(40));                            // 16 + 16 + 8 bytes
    TLameCoder coder(nullptr, fake_);
    std::vector<std::string> log;
    coder.OnBeginProcess = [&](QObject* s) { log.push_back(s == &coder ? "begin" : "?"); };
    coder.OnBeginFile = [&](QObject*, std::uint16_t n, const QString& f) {
        log.push_back("file " + std::to_string(n) + " " + QFileInfo(f).fileName().toStdString());
    };
    coder.OnProgress = [&](QObject*, std::uint16_t p) { log.push_back(std::to_string(p)); };
    coder.OnEndFile = [&](QObject*, std::uint16_t n, const QString& f) {
        log.push_back("end " + std::to_string(n) + " " + QFileInfo(f).fileName().toStdString());
    };
    coder.OnEndProcess = [&](QObject*) { log.push_back("done"); };
    coder.SetInputFiles({dir_.filePath("a.wav"), dir_.filePath("b.raw")});
    coder.EncodeFiles();
    const std::vector<std::string> expected = {"begin",       "file 0 a.wav", "50",  "100",
                                               "end 0 a.mp3", "file 1 b.raw", "40",  "80",
                                               "100",         "end 1 b.mp3",  "done"};
    EXPECT_EQ(log, expected);

    log.clear();
    coder.SetInputFiles({});
    coder.EncodeFiles();
    EXPECT_EQ(log, std::vector<std::string>({"begin", "done"}));
}

TEST_F(EncodeFilesTest, CancelCutsTheFileAndTheNextRunWorks) {
    WriteAll(Path("a.raw"), Pattern(160));  // ten chunks
    WriteAll(Path("b.raw"), Pattern(16));
    TLameCoder coder(nullptr, fake_);
    std::vector<std::string> log;
    int progress = 0;
    coder.OnProgress = [&](QObject*, std::uint16_t) {
        // The request comes from another thread, as a Stop click on the window's thread would
        // while the encoder works beside it.
        if (++progress == 2)
            std::thread([&] { coder.Cancel(); }).join();
    };
    coder.OnEndFile = [&](QObject*, std::uint16_t n, const QString&) {
        log.push_back("end " + std::to_string(n));
    };
    coder.OnEndProcess = [&](QObject*) { log.push_back("done"); };
    coder.SetInputFiles({dir_.filePath("a.raw"), dir_.filePath("b.raw")});
    coder.EncodeFiles();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ReadAll(Path("a.mp3")), std::string(6, 'E'));  // two chunks, no flushed end
    EXPECT_FALSE(QFile::exists(dir_.filePath("b.mp3")));
    EXPECT_TRUE(fake_.open.empty());

    // A request made while idle is forgotten when the next run starts.
    progress = 100;
    coder.Cancel();
    coder.EncodeFiles();
    EXPECT_EQ(log, std::vector<std::string>({"end 0", "end 1", "done"}));
    EXPECT_EQ(ReadAll(Path("a.mp3")), std::string(30, 'E') + std::string(5, 'F'));
}

// Each case works in a folder of its own.
class EncodeFailuresTest : public EncodeFilesTest {
public:
    std::string Path(const char* name) const { return (folder_ + name).toStdString(); }
    QString At(const char* name) const { return folder_ + name; }
    void Put(const char* name, const std::string& bytes) { WriteAll(Path(name), bytes); }
    // Every file of the case's folder with its bytes.
    std::map<QString, std::string> Folder() const {
        std::map<QString, std::string> files;
        for (const QString& name : QDir(folder_).entryList(QDir::Files))
            files[name] = ReadAll((folder_ + name).toStdString());
        return files;
    }
    void NextFolder() {
        folder_ = dir_.filePath(QString::number(++cases_)) + "/";
        QDir().mkpath(folder_);
    }

protected:
    void SetUp() override { NextFolder(); }

private:
    QString folder_;
    int cases_ = 0;
};

struct FailureCase {
    const char* name;
    std::function<void(EncodeFailuresTest&, FakeLame&, TLameCoder&)> setup;
    std::function<std::string(EncodeFailuresTest&)> message;
    // A failure after audio went out leaves the cut-off MP3; any other leaves the folder as it was:
    // no empty MP3 that looks like a result, and an input that would be its own output untouched.
    bool partialOutput = false;
    bool realLibrary = false;  // libmp3lame itself, for a refusal the fake only imitates
};

TEST_F(EncodeFailuresTest, EachFailureRaisesItsMessageAndReleasesTheFile) {
    using T = EncodeFailuresTest;
    const FailureCase cases[] = {
        {"WAVE tag in a file shorter than a header",
         [](T& t, FakeLame&, TLameCoder& c) {
             t.Put("in.wav", std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
             c.SetInputFiles({t.At("in.wav")});
         },
         [](T& t) { return "Unsupported WAV file \"" + t.Path("in.wav") + "\": no format chunk"; }},
        {"library fails a chunk",
         [](T& t, FakeLame& f, TLameCoder& c) {
             t.Put("in.raw", Pattern(64));
             f.failEncodeAtCall = 2;
             f.encodeFailure = 7;
             c.SetInputFiles({t.At("in.raw")});
         },
         [](T&) { return std::string("beEncodeChunk failed 7"); }, true},
        // A full disk part way is EncodeInputsTest's real tmpfs; a device is never written at all.
        {"a device at the output name",
         [](T& t, FakeLame&, TLameCoder& c) {
             t.Put("in.raw", Pattern(64));
             c.SetInputFiles({t.At("in.raw")});
             c.SetOutputFiles({"/dev/full"});
         },
         [](T&) { return std::string("Cannot create file \"/dev/full\". It is not a regular file"); }},
        {"input missing", [](T& t, FakeLame&, TLameCoder& c) { c.SetInputFiles({t.At("gone.wav")}); },
         [](T& t) { return "Cannot open file \"" + t.Path("gone.wav") + "\". No such file or directory"; }},
        {"output folder missing",
         [](T& t, FakeLame&, TLameCoder& c) {
             t.Put("in.raw", Pattern(64));
             c.SetInputFiles({t.At("in.raw")});
             c.SetOutputFiles({t.At("no/out.mp3")});
         },
         [](T& t) {
             return "Cannot create file \"" + t.Path("no/out.mp3") + "\". No such file or directory";
         }},
        {"no output name for the second file",
         [](T& t, FakeLame&, TLameCoder& c) {
             t.Put("in.raw", Pattern(64));
             c.SetInputFiles({t.At("in.raw")});
             c.SetOutputFiles({});
         },
         [](T&) { return std::string("List index out of bounds (0)"); }},
        {"library refuses the settings",
         [](T& t, FakeLame& f, TLameCoder& c) {
             t.Put("in.raw", Pattern(64));
             f.initResult = 2;
             c.SetInputFiles({t.At("in.raw")});
         },
         [](T&) { return std::string("beInitStream failed 2"); }},
        {"libmp3lame refuses the settings",
         [](T& t, FakeLame&, TLameCoder& c) {
             t.Put("in.raw", Pattern(64));
             c.SetSampleRate(0);
             c.SetInputFiles({t.At("in.raw")});
         },
         [](T&) { return std::string("beInitStream failed 2"); }, false, true},
        {"WAV block align 0",
         [](T& t, FakeLame&, TLameCoder& c) {
             t.Put("in.wav",
                   WavHeader(64, 2, 44100, 0, 0).replace(32, 2, std::string(2, '\0')) + Pattern(64));
             c.SetInputFiles({t.At("in.wav")});
         },
         [](T& t) { return "Unsupported WAV file \"" + t.Path("in.wav") + "\": block align 0"; }},
        {"output is the input",
         [](T& t, FakeLame&, TLameCoder& c) {
             t.Put("in.mp3", Pattern(64));
             c.SetInputFiles({t.At("in.mp3")});
         },
         [](T& t) { return "Cannot create file \"" + t.Path("in.mp3") + "\". It is the input file"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextFolder();
        fake_ = FakeLame{};
        TLameCoder coder(nullptr, c.realLibrary ? RealLameLibrary() : static_cast<ILameLibrary&>(fake_));
        int ends = 0;
        coder.OnEndFile = [&](QObject*, std::uint16_t, const QString&) { ++ends; };
        coder.OnEndProcess = [&](QObject*) { ++ends; };
        c.setup(*this, fake_, coder);
        const auto before = Folder();
        try {
            coder.EncodeFiles();
            ADD_FAILURE() << "no error";
        } catch (const ELameError& e) {
            EXPECT_EQ(e.what(), c.message(*this));
        }
        EXPECT_EQ(ends, 0);
        EXPECT_TRUE(fake_.open.empty());
        EXPECT_FALSE(coder.StreamOpen());
        if (!c.partialOutput) {
            EXPECT_EQ(Folder(), before);
        }
    }
    // The device is neither written nor taken away.
    EXPECT_TRUE(QFileInfo::exists("/dev/full"));
}

}  // namespace
}  // namespace kestra

namespace kestra {
namespace {

// The lame front end with the settings each preset stands for must give the very same frames:
// CRC on (-p) and the original bit off (-o) are the component's defaults. The whole file matches,
// the Info frame included (without replay-gain analysis, which the component does not run).
struct PresetCase {
    MPEG_QUALITY quality;
    int mode;
    QStringList lameArgs;
};

TEST_F(EncodeFilesTest, MatchesTheLameFrontEndForEachPreset) {
    const std::uint32_t frames = 44100 * 2 + 500;
    const PresetCase cases[] = {
        {NORMAL_QUALITY, STEREO, {"-m", "s", "-q", "3"}},
        {LOW_QUALITY, JSTEREO, {"-m", "j", "-q", "7"}},
        {HIGH_QUALITY, STEREO, {"-m", "s", "-q", "2"}},
        {VOICE_QUALITY, MONO, {"-m", "m", "-q", "3", "--lowpass", "12"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const int channels = c.mode == MONO ? 1 : 2;
        const auto pcm = testing::Tone(frames, channels, 44100);
        WriteAll(Path("in.wav"), WavHeader(frames * 2 * channels, channels, 44100) + testing::Bytes(pcm));
        TLameCoder coder(nullptr, RealLameLibrary());
        coder.SetMode(c.mode);
        coder.SetQuality(c.quality);
        coder.SetBitrate(c.mode == MONO ? 64 : 128);
        coder.SetInputFiles({dir_.filePath("in.wav")});
        coder.EncodeFiles();
        QProcess lame;
        lame.start(
            "lame",
            QStringList({"--quiet", "--noreplaygain", "-b", c.mode == MONO ? "64" : "128", "-p", "-o"}) +
                c.lameArgs + QStringList({dir_.filePath("in.wav"), dir_.filePath("lame.mp3")}));
        ASSERT_TRUE(lame.waitForFinished(60000));
        ASSERT_EQ(lame.exitCode(), 0);
        const std::string ours = ReadAll(Path("in.mp3"));
        EXPECT_GT(ours.size(), 1000u);
        EXPECT_TRUE(ours == ReadAll(Path("lame.mp3")));
    }
}

}  // namespace
}  // namespace kestra

#include "tests/fixtures/mp3_checks.h"

namespace kestra {
namespace {

struct OddLengthCase {
    std::uint32_t frames;
    int channels;
    std::uint32_t rate;
};

// The Info frame makes mpg123 trim the encoder's delay and padding: a WAV of any length decodes to
// exactly its samples, the very samples of lame's file of it.
TEST_F(EncodeFilesTest, WavsOfOddLengthsDecodeToExactlyTheirSamplesAsLamesFilesDo) {
    const OddLengthCase cases[] = {
        {1, 2, 44100},    {1, 1, 11025},     {577, 2, 22050},   {1151, 1, 44100},
        {1153, 2, 11025}, {44101, 2, 44100}, {22051, 1, 22050}, {11027, 1, 11025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.rate) + " Hz");
        const std::string pcm = testing::Bytes(testing::Tone(c.frames, c.channels, c.rate));
        WriteAll(Path("odd.wav"),
                 WavHeader(static_cast<std::uint32_t>(pcm.size()), c.channels, c.rate) + pcm);
        TLameCoder coder(nullptr, RealLameLibrary());
        coder.SetInputFiles({dir_.filePath("odd.wav")});
        coder.EncodeFiles();
        const std::string ours = testing::Mpg123Pcm(Path("odd.mp3"), Path("ours.wav"));
        EXPECT_EQ(ours.size(), pcm.size());
        ASSERT_TRUE(testing::LameEncode(Path("odd.wav"), Path("lame.mp3"), c.channels));
        EXPECT_TRUE(ours == testing::Mpg123Pcm(Path("lame.mp3"), Path("lame.wav")));
    }
}

// With a variable bit rate the reserved frame becomes a Xing header: a player knows the true
// duration without reading the whole file, and mpg123 still trims to the exact samples.
TEST_F(EncodeFilesTest, VbrFileCarriesAXingHeaderWithItsTrueDuration) {
    const std::uint32_t frames = 44100 * 3 + 1;
    const std::string pcm = testing::Bytes(testing::Tone(frames, 2, 44100));
    WriteAll(Path("vbr.wav"), WavHeader(static_cast<std::uint32_t>(pcm.size()), 2, 44100) + pcm);
    TLameCoder coder(nullptr, RealLameLibrary());
    coder.SetEnableVBR(true);
    coder.SetBitrate(32);
    coder.SetInputFiles({dir_.filePath("vbr.wav")});
    coder.EncodeFiles();
    const std::string mp3 = ReadAll(Path("vbr.mp3"));
    EXPECT_NE(mp3.substr(0, 200).find("Xing"), std::string::npos);
    EXPECT_EQ(testing::Mpg123Pcm(Path("vbr.mp3"), Path("vbr-back.wav")).size(), pcm.size());
    TagLib::MPEG::File file(Path("vbr.mp3").c_str());
    ASSERT_TRUE(file.audioProperties());
    // TagLib counts the header's frames and leaves the encoder's delay and padding in (two frames at
    // most, 52 ms); without the header it would guess from the first frame's bit rate.
    EXPECT_NEAR(file.audioProperties()->lengthInMilliseconds(), 3000, 60);
}

}  // namespace
}  // namespace kestra
