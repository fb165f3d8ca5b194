// Ripped MP3s as a player sees them: the ID3v2.4 tag read back by TagLib and by mutagen, and the
// exact samples of the track through the Info frame, checked with mpg123 against the lame front end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>

#include "platform/unique_fd.h"
#include "rip/CDRIP.h"
#include "tests/fixtures/mp3_checks.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::LameEncode;
using testing::Mpg123Pcm;
using testing::ReadAll;
using testing::TagFrames;
using testing::TempHome;

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A ripper over the real layers for one disc, ripping into the data folder.
class Ripper {
public:
    Ripper() : coder_(nullptr, RealLameLibrary()), rip_(nullptr, std::make_shared<TRealCdRipLibrary>()) {
        rip_.SetCoder(&coder_);
    }
    TCDRIP& operator*() { return rip_; }
    TCDRIP* operator->() { return &rip_; }

    // Track `track` in `format`, as MP3 or WAV; the file's name.
    std::string Rip(int track, TOutputFormat format, bool mp3, const std::string& name) {
        rip_.SetOutputFormat(format);
        rip_.SetEncode(mp3);
        rip_.SetWriteWAV(!mp3);
        return rip_.RipTrack(track, QString::fromStdString(name)).fileName.toStdString();
    }

private:
    TLameCoder coder_;
    TCDRIP rip_;
};

// ---- The tag ----

struct TagCase {
    const char* name;
    TTagValues values;
    TagFrames expected;
};

class RipTagTest : public ::testing::Test {
protected:
    void SetUp() override { home_.AddDisc("tags", {{12, Content::Chord}, {5, Content::Noise}}); }
    TempHome home_;
};

TEST_F(RipTagTest, EveryFrameReadsBackAsWrittenWithTagLibAndMutagen) {
    const QString unicode = QString::fromUtf8("Café 東京 ♫");
    const QString longTitle = QString(999, QChar('x')) + QString::fromUtf8("é");
    const TagCase cases[] = {
        {"every value",
         {"Title", "Artist", "Album", "1999", "Rock", 2, 12},
         {{"TIT2", "Title"},
          {"TPE1", "Artist"},
          {"TALB", "Album"},
          {"TDRC", "1999"},
          {"TCON", "Rock"},
          {"TRCK", "2/12"}}},
        {"Unicode names",
         {unicode, unicode, unicode, "", "", 1, 2},
         {{"TIT2", Utf8(unicode)}, {"TPE1", Utf8(unicode)}, {"TALB", Utf8(unicode)}, {"TRCK", "1/2"}}},
        // Empty names write no frame at all, not an empty one.
        {"empty names", {"", "", "", "", "", 3, 0}, {{"TRCK", "3"}}},
        {"1,000-character title",
         {longTitle, "A", "", "", "", 1, 1},
         {{"TIT2", Utf8(longTitle)}, {"TPE1", "A"}, {"TRCK", "1/1"}}},
    };
    Ripper plain;
    const std::vector<std::uint8_t> untagged =
        testing::FileBytes(plain.Rip(1, STEREO44100, true, home_.File("plain.wav")));
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ripper ripper;
        ripper->SetTagValues(c.values);
        const std::string mp3 = ripper.Rip(1, STEREO44100, true, home_.File("tagged.wav"));
        for (const auto& read : {testing::TagLibTag(mp3), testing::MutagenTag(mp3)}) {
            ASSERT_TRUE(read.present);
            EXPECT_EQ(read.majorVersion, 4);
            EXPECT_EQ(read.frames, c.expected);
        }
        // The tag sits in front of the very bytes an untagged rip writes: writing it moved nothing.
        const std::vector<std::uint8_t> tagged = testing::FileBytes(mp3);
        ASSERT_GT(tagged.size(), untagged.size());
        EXPECT_TRUE(std::equal(untagged.begin(), untagged.end(), tagged.end() - untagged.size()));
    }
}

// Two consecutive tracks played one after the other make exactly the disc's samples: no gap of
// encoder delay or padding between them.
TEST_F(RipTagTest, ConsecutiveTracksPlayBackToBackWithoutAGap) {
    Ripper ripper;
    ripper->SetTagValues({"One", "Artist", "", "", "", 1, 2});
    const std::string first = ripper.Rip(1, STEREO44100, true, home_.File("one.wav"));
    ripper->SetTagValues({"Two", "Artist", "", "", "", 2, 2});
    const std::string second = ripper.Rip(2, STEREO44100, true, home_.File("two.wav"));
    QProcess mpg123;
    mpg123.start("mpg123", {"-q", "-s", QString::fromStdString(first), QString::fromStdString(second)});
    ASSERT_TRUE(mpg123.waitForFinished(60000));
    EXPECT_EQ(mpg123.readAllStandardOutput().size(), (12 + 5) * 2352);
}

// Closes the MP3 for real, then makes it unwritable, as another program or a remount might between
// the audio and the tag. Mode 0444 stops everyone but root; root is stopped by the immutable flag.
class ReadOnlyAfterClose : public IOutputWrites {
public:
    explicit ReadOnlyAfterClose(std::string path) : path_(std::move(path)) {}
    ~ReadOnlyAfterClose() override { SetImmutable(false); }

    long Write(int fd, const void* data, std::size_t size) override { return ::write(fd, data, size); }
    long WriteAt(int fd, const void* data, std::size_t size, long long offset) override {
        return ::pwrite(fd, data, size, static_cast<off_t>(offset));
    }
    int Close(int fd) override {
        const int result = ::close(fd);
        ::chmod(path_.c_str(), 0444);
        madeReadOnly_ = ::geteuid() != 0 || SetImmutable(true);
        audio_ = ReadAll(path_);
        return result;
    }

    bool madeReadOnly_ = false;
    std::string audio_;  // the file as the audio left it

private:
    bool SetImmutable(bool on) {
        platform::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        int flags = 0;
        if (!fd.IsOpen() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        return ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
    }

    std::string path_;
};

TEST_F(RipTagTest, ReadOnlyFileAfterTheAudioReportsTheTagFailureAndKeepsTheAudio) {
    const std::string mp3 = home_.File("locked.mp3");
    auto writes = std::make_shared<ReadOnlyAfterClose>(mp3);
    Ripper ripper;
    ripper->SetOutputWrites(writes);
    ripper->SetTagValues({"Title", "Artist", "", "", "", 1, 2});
    try {
        ripper.Rip(1, STEREO44100, true, home_.File("locked.wav"));
        if (!writes->madeReadOnly_)
            GTEST_SKIP() << "this file system takes no immutable flag, and root writes a 0444 file";
        FAIL() << "the tag was written into a read-only file";
    } catch (const ECDRIPError& e) {
        ASSERT_TRUE(writes->madeReadOnly_);
        const std::string prefix = "Write error \"" + mp3 + "\". ";
        EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
        EXPECT_GT(std::string(e.what()).size(), prefix.size());
    }
    EXPECT_EQ(ReadAll(mp3), writes->audio_);
    // Whole audio with its Info frame: the track's 12 sectors exactly.
    EXPECT_EQ(Mpg123Pcm(mp3, home_.File("locked-back.wav")).size(), 12u * 2352u);
}

// ---- The samples ----

struct LengthCase {
    int track;  // of kLengths
    TOutputFormat format;
    bool againstLame = true;
};

// 1 and 2 sectors are the shortest tracks, 151 an odd number of sectors, 45,000 ten minutes (of
// noise, which the image generator makes quickest).
const std::vector<discimage::TrackSpec> kLengths = {
    {1, Content::Noise}, {2, Content::Tone}, {151, Content::Music}, {45000, Content::Noise}};

// Each case on a disc of its track alone: under ctest every case runs in a process of its own, and
// only the ten-minute cases should pay for writing a ten-minute image.
class RipLengthTest : public ::testing::TestWithParam<LengthCase> {
protected:
    void SetUp() override { home_.AddDisc("lengths", {kLengths[GetParam().track - 1]}); }
    TempHome home_;
};

// mpg123 honours the Info frame: it decodes exactly the track's samples in the output's rate, and
// they are the samples of lame's own file (with its Info frame) of the PCM the ripper encoded.
TEST_P(RipLengthTest, DecodesToExactlyTheTracksSamplesAsLamesFileDoes) {
    const LengthCase c = GetParam();
    const std::string stem = home_.File("f" + std::to_string(c.format));
    Ripper ripper;
    ripper->SetTagValues({"Title", "Artist", "", "", "", 1, 1});
    const std::string mp3 = ripper.Rip(1, c.format, true, stem + ".wav");
    const std::string ours = Mpg123Pcm(mp3, stem + "-ours.wav");
    const std::size_t sectors = static_cast<std::size_t>(kLengths[c.track - 1].sectors);
    EXPECT_EQ(ours.size(), sectors * static_cast<std::size_t>(TCDRIP::BytesPerSector(c.format)));
    const std::string wav = ripper.Rip(1, c.format, false, stem + ".wav");
    const std::string lameMp3 = stem + "-lame.mp3";
    if (c.againstLame) {
        ASSERT_TRUE(LameEncode(wav, lameMp3, TCDRIP::Channels(c.format)));
        EXPECT_TRUE(ours == Mpg123Pcm(lameMp3, stem + "-lame.wav"));
    }
    for (const std::string& f : {wav, lameMp3, stem + "-ours.wav", stem + "-lame.wav"})
        QFile::remove(QString::fromStdString(f));
}

std::vector<LengthCase> LengthCases() {
    std::vector<LengthCase> cases;
    for (int track : {1, 2, 3}) {
        for (TOutputFormat f : {STEREO44100, MONO44100, STEREO22050, MONO22050, STEREO11025, MONO11025})
            cases.push_back({track, f});
    }
    // Ten minutes in the heaviest format and the lightest: each of the others adds seconds of
    // encoding and shows nothing the short tracks do not. In the heaviest, lame's half of the
    // comparison would double the slowest case of the suite; its length alone is checked.
    cases.push_back({4, STEREO44100, false});
    cases.push_back({4, MONO11025});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TracksAndFormats, RipLengthTest, ::testing::ValuesIn(LengthCases()),
                         [](const auto& info) {
                             return "Track" + std::to_string(info.param.track) + "Format" +
                                    std::to_string(info.param.format);
                         });

// A stopped rip keeps what was read: tagged, and decoding to exactly those samples.
TEST(RipStopped, StoppedMp3IsTaggedAndDecodesToWhatWasRipped) {
    TempHome home;
    home.AddDisc("stop", {{600, Content::Music}});
    auto ripStopped = [&](bool mp3, const std::string& name) {
        Ripper ripper;
        ripper->SetTagValues({"Stopped", "Artist", "", "", "", 1, 1});
        int chunks = 0;
        ripper->OnProgress = [&](QObject*, std::uint16_t) {
            if (++chunks == 3)
                ripper->StopRip();
        };
        ripper->SetOutputFormat(STEREO44100);
        ripper->SetEncode(mp3);
        ripper->SetWriteWAV(!mp3);
        const TRipOutcome outcome = ripper->RipTrack(1, QString::fromStdString(name));
        EXPECT_EQ(outcome.result, TRipResult::Stopped);
        return outcome.fileName.toStdString();
    };
    const std::string mp3 = ripStopped(true, home.File("stop.wav"));
    const std::string wav = ripStopped(false, home.File("stop.wav"));
    const testing::WavFile ripped = testing::ReadWav(wav);
    ASSERT_GT(ripped.data.size(), 0u);
    ASSERT_LT(ripped.data.size(), 600u * 2352u);

    EXPECT_EQ(testing::TagLibTag(mp3).frames.at("TIT2"), "Stopped");
    const std::string ours = Mpg123Pcm(mp3, home.File("ours.wav"));
    EXPECT_EQ(ours.size(), ripped.data.size());
    ASSERT_TRUE(LameEncode(wav, home.File("lame.mp3"), 2));
    EXPECT_TRUE(ours == Mpg123Pcm(home.File("lame.mp3"), home.File("lame.wav")));
}

}  // namespace
}  // namespace kestra
