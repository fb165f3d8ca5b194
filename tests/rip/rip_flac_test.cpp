// FLAC rips of generated images, checked by the reference tools: flac(1) decodes each file to the
// image's very samples and `flac -t` accepts it; metaflac and TagLib read the comments back; a full
// disk, a read-only folder and a stopped rip leave what the user may rely on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "rip/CDRIP.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/flac_files.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using discimage::Content;
using discimage::TrackSpec;
using testing::FlacPcm;
using testing::FlacTestPasses;
using testing::Metaflac;
using testing::TempHome;

constexpr int kSectorBytes = 2352;
// One sector of 2352 bytes holds 588 stereo frames of 4 bytes each, so the total sample count that
// metaflac reports is the track's sectors times 588.
constexpr int kSectorSamples = 588;  // a channel's samples in one CD sector

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A FLAC ripper over the real ripping layer.
class FlacRipper {
public:
    // The wrapper switches FLAC output on once; operator-> hands the TCDRIP through for its other
    // setters and callbacks.
    FlacRipper() : rip_(nullptr, std::make_shared<TRealCdRipLibrary>()) { rip_.SetWriteFLAC(true); }
    TCDRIP* operator->() { return &rip_; }

    // The level is set before each track, so one ripper can write the same track at several levels
    // in turn. The name passed in ends in .wav, and the outcome gives the .flac name that was
    // actually written.
    TRipOutcome Rip(int track, const std::string& name, int level = TFlacSettings::kDefaultLevel) {
        TFlacSettings settings;
        settings.level = level;
        rip_.SetFlacSettings(settings);
        return rip_.RipTrack(track, QString::fromStdString(name));
    }

private:
    TCDRIP rip_;
};

// Lists the dot-files left in the folder, so a test can check that no hidden file is left behind
// after a rip.
QStringList Hidden(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).entryList(QStringList{".*"}, QDir::Files | QDir::Hidden);
}

// ---- Exact samples at every length and level ----

struct LengthCase {
    const char* name;
    // The track number is 1-based, so it indexes kLengthDisc and ReadTrackBytes as track - 1.
    int track;  // in kLengthDisc
    std::vector<int> levels;
};

// The shortest tracks a rip can get, an odd count of sectors, and ten minutes (one level only: it
// is the seek table's and the long stream's case, not the levels').
const std::vector<TrackSpec> kLengthDisc = {
    {1, Content::Noise}, {2, Content::Tone}, {151, Content::Music}, {45000, Content::Music}};

TEST(RipFlacTest, EveryLengthAndLevelDecodesToTheImageSamplesAndPassesFlacTest) {
    TempHome home;
    const discimage::Image image = home.AddDisc("lengths", kLengthDisc);
    const LengthCase cases[] = {
        {"one sector", 1, {0, 5, 8}},
        {"two sectors", 2, {0, 5, 8}},
        {"an odd count of sectors", 3, {0, 5, 8}},
        {"ten minutes", 4, {5}},
    };
    FlacRipper ripper;
    for (const LengthCase& c : cases) {
        const std::vector<std::uint8_t> disc = discimage::ReadTrackBytes(image, c.track - 1);
        for (int level : c.levels) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            const std::string name = home.File("t" + std::to_string(c.track) + "-" + std::to_string(level));
            const TRipOutcome outcome = ripper.Rip(c.track, name + ".wav", level);
            ASSERT_EQ(outcome.result, TRipResult::Completed);
            const std::string flac = name + ".flac";
            // The written name is the requested one with .wav replaced by .flac.
            ASSERT_EQ(Utf8(outcome.fileName), flac) << "the MP3's name rule with .flac";
            EXPECT_TRUE(FlacTestPasses(flac));
            EXPECT_TRUE(FlacPcm(flac, home.File("decoded.raw")) == disc) << "decoded by flac -d";
            EXPECT_EQ(Metaflac(flac, "--show-total-samples"),
                      std::to_string(kLengthDisc[c.track - 1].sectors * kSectorSamples) + "\n");
            // A STREAMINFO MD5 of all zeros would mean that no MD5 was stored.
            EXPECT_NE(Metaflac(flac, "--show-md5sum"), std::string(32, '0') + "\n") << "STREAMINFO MD5 set";
        }
    }
    // A point every 10 seconds of the ten minutes: 0, 10 s, …, 590 s.
    const std::string seekTable = Metaflac(home.File("t4-5.flac"), "--list --block-type=SEEKTABLE");
    // 45000 sectors at 75 a second are 600 s. A point every 10 s, from 0 to 590 s, makes 60
    // points.
    EXPECT_NE(seekTable.find("seek points: 60"), std::string::npos) << seekTable;
    EXPECT_EQ(seekTable.find("PLACEHOLDER"), std::string::npos) << seekTable;
    // No hidden file is left in the home folder after any of the rips.
    EXPECT_EQ(Hidden(home.Path()), QStringList());
}

// ---- Comments ----

class RipFlacCommentTest : public ::testing::Test {
protected:
    // Track 2 of this disc, 20 sectors of noise, is its last track.
    void SetUp() override { home_.AddDisc("tags", {{75, Content::Chord}, {20, Content::Noise}}); }
    TempHome home_;
};

TEST_F(RipFlacCommentTest, CommentsReadBackWithTagLibAndMetaflac) {
    FlacRipper ripper;
    const QString unicode = QString::fromUtf8("Café 東京 ♫");
    // By the expected comments below, the values go to TITLE, ARTIST, ALBUM, DATE, GENRE,
    // TRACKNUMBER and TRACKTOTAL in that order.
    ripper->SetTagValues({unicode, "Artist", "Album", "1999", "Rock", 2, 12});
    const TRipOutcome outcome = ripper.Rip(2, home_.File("tagged.wav"));
    ASSERT_EQ(outcome.result, TRipResult::Completed);
    ASSERT_TRUE(outcome.checksums);
    const std::string flac = Utf8(outcome.fileName);
    const QString discId = ripper->AccurateRipDiscId();
    EXPECT_TRUE(QRegularExpression("^002-[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}$").match(discId).hasMatch())
        << Utf8(discId);
    // The CRC is formatted as eight uppercase hex digits padded with zeros, so 0x1a2b is written
    // as 00001A2B.
    const std::string crc =
        Utf8(QStringLiteral("%1").arg(outcome.checksums->crc32, 8, 16, QChar('0')).toUpper());

    // TagLib writes the fields in the order of their names.
    EXPECT_EQ(Metaflac(flac, "--export-tags-to=-"),
              "ACCURATERIPDISCID=" + Utf8(discId) + "\nALBUM=Album\nARTIST=Artist\nCRC32=" + crc +
                  "\nDATE=1999\nGENRE=Rock\nTITLE=" + Utf8(unicode) + "\nTRACKNUMBER=2\nTRACKTOTAL=12\n");

    TagLib::FLAC::File file(flac.c_str());
    ASSERT_TRUE(file.isValid());
    const TagLib::Ogg::FieldListMap fields = file.xiphComment()->fieldListMap();
    // to8Bit(true) gives UTF-8; without the argument, the non-Latin characters of the title would
    // not come back intact.
    EXPECT_EQ(fields["TITLE"].front().to8Bit(true), Utf8(unicode));
    EXPECT_EQ(fields["TRACKNUMBER"].front().to8Bit(), "2");
    EXPECT_EQ(fields["TRACKTOTAL"].front().to8Bit(), "12");
    EXPECT_EQ(fields["CRC32"].front().to8Bit(), crc);
    EXPECT_TRUE(FlacTestPasses(flac)) << "the comments left the audio alone";
}

// With no tag values set, only ACCURATERIPDISCID and CRC32 are written. The ID has 30 characters,
// from 3 + 1 + 8 + 1 + 8 + 1 + 8.
TEST_F(RipFlacCommentTest, EmptyValuesWriteOnlyTheProofAndTheRoomKeepsTheAudioInPlace) {
    FlacRipper ripper;
    const TRipOutcome outcome = ripper.Rip(1, home_.File("plain.wav"));
    const std::string flac = Utf8(outcome.fileName);
    const std::string tags = Metaflac(flac, "--export-tags-to=-");
    EXPECT_TRUE(QRegularExpression("^ACCURATERIPDISCID=[-0-9a-f]{30}\nCRC32=[0-9A-F]{8}\n$")
                    .match(QString::fromStdString(tags))
                    .hasMatch())
        << tags;
    // The comments took the padding the encoder left: a PADDING block remains, none was added.
    const std::string padding = Metaflac(flac, "--list --block-type=PADDING");
    EXPECT_NE(padding.find("type: 1 (PADDING)"), std::string::npos) << padding;
}

// ---- A stopped rip ----

TEST(RipFlacStopTest, StoppedRipIsAValidFlacOfWhatWasReadWithATrueStreamInfo) {
    TempHome home;
    const discimage::Image image = home.AddDisc("stop", {{3000, Content::Music}});
    FlacRipper ripper;
    int chunks = 0;
    ripper->OnProgress = [&](QObject*, std::uint16_t) {
        // The rip is stopped on the third progress callback, partway into its 3000 sectors.
        if (++chunks == 3) {
            ripper->StopRip();
        }
    };
    const TRipOutcome outcome = ripper.Rip(1, home.File("stopped.wav"));
    ASSERT_EQ(outcome.result, TRipResult::Stopped);
    const std::string flac = Utf8(outcome.fileName);
    EXPECT_TRUE(FlacTestPasses(flac)) << "the MD5 and every frame hold";
    const std::vector<std::uint8_t> decoded = FlacPcm(flac, home.File("decoded.raw"));
    const std::vector<std::uint8_t> disc = discimage::ReadTrackBytes(image, 0);
    ASSERT_GT(decoded.size(), 0u);
    // The decoded audio is shorter than the track but not empty, so the file holds a part of the
    // track.
    ASSERT_LT(decoded.size(), disc.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), disc.begin())) << "the start of the track";
    // The total in STREAMINFO matches the frames actually written, at 4 bytes a frame, and not the
    // track's full length.
    EXPECT_EQ(Metaflac(flac, "--show-total-samples"), std::to_string(decoded.size() / 4) + "\n");
    EXPECT_EQ(Metaflac(flac, "--export-tags-to=-").find("CRC32="), std::string::npos)
        << "no checksum of a track not read whole";
}

// ---- Failing disks ----

// A disk that fills up once a file holds `room` bytes, as tests/rip/rip_output_test.cpp's.
struct FullDisk : IOutputWrites {
    explicit FullDisk(std::size_t room) : room(room) {}
    std::size_t room;
    // The file's current position counts the bytes it holds so far. For example, with room 20 and
    // 16 bytes held, a write of 10 writes 4, and the next write fails with ENOSPC.
    long Write(int fd, const void* data, std::size_t size) override {
        const auto held = static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR));
        const std::size_t left = room - std::min(room, held);
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, std::min(size, left));
    }
    // Positioned writes are not limited; only the growth of the file through Write fills the disk.
    long WriteAt(int fd, const void* data, std::size_t size, long long offset) override {
        return ::pwrite(fd, data, size, static_cast<off_t>(offset));
    }
    int Close(int fd) override { return ::close(fd); }
};

TEST_F(RipFlacCommentTest, FullDiskFailsTheTrackNamingTheFileAndLeavesNothing) {
    struct Case {
        const char* name;
        std::size_t room;
    };
    // 20 bytes run out while the metadata is written, and 4000 bytes run out among the audio
    // frames, so both paths are tested.
    for (const Case c : {Case{"in the metadata", 20}, Case{"in the frames", 4000}}) {
        SCOPED_TRACE(c.name);
        FlacRipper ripper;
        ripper->SetOutputWrites(std::make_shared<FullDisk>(c.room));
        const std::string flac = home_.File("full.flac");
        try {
            ripper.Rip(1, home_.File("full.wav"));
            FAIL() << "a full disk was reported as success";
        } catch (const ECDRIPError& e) {
            // The message names the .flac path, not the .wav path, and ends with the system's text
            // for ENOSPC.
            EXPECT_EQ(std::string(e.what()), "Write error \"" + flac + "\". No space left on device");
        }
        // After the failure, neither the partial file nor a hidden file remains.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(flac)));
        EXPECT_EQ(Hidden(home_.Path()), QStringList());
    }
}

bool SetImmutable(const std::string& path, bool on) {
    // Opens the folder to read and change its inode flags. It returns false if the open or either
    // ioctl fails, for example on a file system without the flag or without the rights to set it.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!fd.IsOpen() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
}

TEST_F(RipFlacCommentTest, ReadOnlyFolderRefusesTheFileWithItsNameAndReason) {
    const std::string folder = home_.File("locked");
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0555);
    // Mode 0555 stops everyone but root; root is stopped by the immutable flag.
    const bool locked = ::geteuid() != 0 || SetImmutable(folder, true);
    if (!locked) {
        ::chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "this file system takes no immutable flag, and root writes into a 0555 folder";
    }
    FlacRipper ripper;
    const std::string flac = folder + "/track.flac";
    try {
        ripper.Rip(1, folder + "/track.wav");
        ADD_FAILURE() << "a read-only folder was reported as success";
    } catch (const EKestraError& e) {
        // Only the prefix is checked, because the reason that follows depends on which check
        // refused the file.
        const std::string prefix = "Cannot create file \"" + flac + "\". ";
        EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
    }
    // The flag must be cleared before chmod and before cleanup; an immutable folder takes neither
    // change.
    SetImmutable(folder, false);
    ::chmod(folder.c_str(), 0755);
    // Nothing was created in the locked folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace kestra
