// TCDRIP through a scripted ripping library and a recording encoder library: construction, the
// drive change, the setters, and every step and failure of RipTrack.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <memory>

#include "rip/CDRIP.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/fake_cdrip_library.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using testing::FakeCdRipLibrary;
using testing::FileBytes;
using testing::Pcm;
using testing::ReadWav;
using testing::RecordingLame;
using testing::ScriptedChunk;
using testing::TempHome;

// Builds a drive record with the given format and speed and jitter correction off. The drive-table
// bytes are filled with tableSeed, tableSeed+1 and so on, so each table field reads a known value.
// With seed 7, the construction test reads DriveType 7, EnableMode 11 and Density 0x0f0e0d0c.
DriveParameters RecordWith(std::uint8_t format, std::int32_t speed, std::uint8_t tableSeed) {
    DriveParameters record{};
    record.outputFormat = format;
    record.speed = speed;
    record.jitterCorrection = 0;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
    for (std::size_t i = 0; i < kDriveTableBytes; ++i) {
        // The uint8_t sum wraps, so a seed near 255 continues from 0.
        bytes[kDriveTableOffset + i] = static_cast<std::uint8_t>(tableSeed + i);
    }
    return record;
}

class CdripComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared record is reached through the class, not an object, so it is zeroed before
        // each test; otherwise one test's writes would reach the next.
        TCDRIP::SharedDriveParameters() = DriveParameters{};
        lib_->driveRecord = RecordWith(STEREO44100, 24, 1);
    }

    // Each component gets the fixture's fake library and records its begin and end events and its
    // progress values in events_ and progress_.
    std::unique_ptr<TCDRIP> Make() {
        auto rip = std::make_unique<TCDRIP>(nullptr, lib_);
        rip->OnBeginTrack = [this](QObject*, std::uint16_t n) {
            events_.push_back("begin " + std::to_string(n));
        };
        rip->OnEndTrack = [this](QObject*, std::uint16_t n) {
            events_.push_back("end " + std::to_string(n));
        };
        rip->OnProgress = [this](QObject*, std::uint16_t p) { progress_.push_back(p); };
        return rip;
    }
    QString Out(const std::string& name) const { return QString::fromStdString(home_.File(name)); }
    bool Exists(const std::string& name) const { return QFile::exists(Out(name)); }

    TempHome home_;
    // Held by shared pointer, so a test can change what the fake answers after the component has
    // been built.
    std::shared_ptr<FakeCdRipLibrary> lib_ = std::make_shared<FakeCdRipLibrary>();
    // The recording encoder library: it keeps the count of each encode call, the bytes received,
    // the closes and the last stream settings.
    RecordingLame lame_;
    std::vector<std::string> events_;
    std::vector<std::uint16_t> progress_;
};

// ---- construction, drive change, setters ----

TEST_F(CdripComponentTest, ConstructionReadsVersionDriveAndTwelveTrackTable) {
    lib_->activeDrive = 2;
    lib_->driveRecord = RecordWith(MONO22050, 40, 7);
    // Thirteen start sectors give twelve tracks, each ending one sector before the next start; the
    // last start only closes track 12.
    lib_->tocStarts = {0, 100, 250, 400, 401, 900, 1000, 1500, 1700, 2000, 2222, 3000, 4500};
    auto rip = Make();

    EXPECT_EQ(rip->Version(), "111");
    EXPECT_EQ(rip->CDRomNum(), 2);
    EXPECT_EQ(rip->OutputFormat(), MONO22050);
    EXPECT_EQ(rip->Speed(), 40);
    // The record came with correction 0, yet the component reports it on and writes -1, all bits
    // set, into the shared record.
    EXPECT_TRUE(rip->JitterCorrect());
    EXPECT_EQ(TCDRIP::SharedDriveParameters().jitterCorrection, -1);
    EXPECT_EQ(rip->DriveTable().DriveType(), 7);
    EXPECT_EQ(rip->DriveTable().EnableMode(), 11);
    EXPECT_EQ(rip->DriveTable().Density(), 0x0f0e0d0c);
    EXPECT_TRUE(rip->DriveTable().Atapi());
    EXPECT_EQ(rip->JitterErrorCount(), 0);

    ASSERT_EQ(rip->TocEntryCount(), 12);
    ASSERT_EQ(rip->TrackTable().Count(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(rip->TrackTable().At(i).TrackNum, i + 1);
        EXPECT_EQ(rip->TrackTable().At(i).StartSector, lib_->tocStarts[i]);
        EXPECT_EQ(rip->TrackTable().At(i).EndSector, lib_->tocStarts[i + 1] - 1);
    }
    EXPECT_EQ(rip->TrackTable().Name(0), "Track01");
    EXPECT_EQ(rip->TrackTable().Name(11), "Track12");
    EXPECT_EQ(rip->TrackTable().IndexOf("Track09"), 8);
}

TEST_F(CdripComponentTest, FailedInitLeavesAnEmptyComponentWithoutRaising) {
    lib_->initResult = 1;
    auto rip = Make();
    EXPECT_EQ(rip->TrackTable().Count(), 0);
    EXPECT_EQ(rip->CDRomNum(), 0);
    EXPECT_FALSE(rip->JitterCorrect());
    EXPECT_EQ(rip->DriveTable().DriveType(), GENERIC);
    EXPECT_EQ(rip->DriveTable().Density(), 0);
    EXPECT_EQ(rip->Version(), "111");
}

TEST_F(CdripComponentTest, AnExceptionWhileConstructingBecomesInitializationFailure) {
    lib_->throwInReadToc = true;
    try {
        Make();
        FAIL() << "no exception";
    } catch (const ECDRIPError& e) {
        EXPECT_STREQ(e.what(), "Initialization failure");
    }
}

TEST_F(CdripComponentTest, DriveChangeRefreshesMirrorsAndTableButKeepsJitterCorrect) {
    // The records are indexed by drive: drive 0 gets the first and drive 1 the second.
    lib_->recordsByDrive = {RecordWith(STEREO44100, 8, 1), RecordWith(STEREO11025, 16, 30)};
    auto rip = Make();
    // Turned off before the change, to show that the user's choice outlives the new drive's
    // record.
    rip->SetJitterCorrect(false);
    lib_->tocStarts = {0, 300, 600, 900};

    rip->SetCDRomNum(1);
    // activeSet lists each drive the component made active in the library.
    EXPECT_EQ(lib_->activeSet, std::vector<std::int32_t>{1});
    EXPECT_EQ(rip->CDRomNum(), 1);
    EXPECT_EQ(rip->OutputFormat(), STEREO11025);
    EXPECT_EQ(rip->Speed(), 16);
    EXPECT_EQ(rip->DriveTable().DriveType(), 30);
    EXPECT_EQ(rip->TrackTable().Count(), 3);
    // The new drive's record came with correction on; the user's choice is what the rip sends.
    EXPECT_FALSE(rip->JitterCorrect());
    EXPECT_EQ(TCDRIP::SharedDriveParameters().jitterCorrection, 0);

    rip->SetCDRomNum(1);  // the current drive: nothing happens
    EXPECT_EQ(lib_->activeSet.size(), 1u);

    // Reading drive 0's parameters will fail: the component stays on drive 1 but rereads the TOC
    // anyway.
    lib_->getParametersResult = 1;
    lib_->tocStarts = {0, 50};
    rip->SetCDRomNum(0);
    EXPECT_EQ(rip->CDRomNum(), 1) << "a drive whose parameters cannot be read is not taken";
    EXPECT_EQ(rip->TrackTable().Count(), 1) << "the table is rebuilt all the same";

    lib_->throwInReadToc = true;
    // An exception from the library during a drive change surfaces as ECDRIPError.
    EXPECT_THROW(rip->SetCDRomNum(3), ECDRIPError);
}

TEST_F(CdripComponentTest, ReadDriveTableRereadsTheDiscNowInTheDrive) {
    auto rip = Make();
    lib_->tocStarts = {0, 10, 20, 30, 40};
    rip->ReadDriveTable(0);
    EXPECT_EQ(rip->TrackTable().Count(), 4) << "same drive, another disc";
    // A nonzero TOC result is a failed read, and the track table is emptied.
    lib_->readTocResult = 1;
    rip->ReadDriveTable(0);
    EXPECT_EQ(rip->TrackTable().Count(), 0) << "no readable disc: no stale tracks to rip";
    lib_->readTocResult = 0;
    // Counted afresh, so the check below sees only the reads made by the drive change.
    lib_->readTocCalls = 0;
    rip->ReadDriveTable(1);
    EXPECT_EQ(rip->CDRomNum(), 1);
    EXPECT_EQ(rip->TrackTable().Count(), 4);
    EXPECT_EQ(lib_->readTocCalls, 1) << "a drive change reads the disc once";

    lib_->readTocResult = 1;
    rip->ReadDriveTable(2);
    EXPECT_EQ(rip->CDRomNum(), 2);
    EXPECT_EQ(rip->TrackTable().Count(), 0) << "the new drive has no readable disc: no stale tracks";
}

TEST_F(CdripComponentTest, OutputFormatWritesTheRecordOnlyWhenChangedAndLeavesTheCoderAlone) {
    TLameCoder coder(nullptr, lame_);
    coder.SetMode(MONO);
    coder.SetSampleRate(48000);
    auto rip = Make();
    rip->SetCoder(&coder);
    // A real change of format is written into the shared record.
    rip->SetOutputFormat(STEREO11025);
    EXPECT_EQ(TCDRIP::SharedDriveParameters().outputFormat, STEREO11025);

    // The record is changed behind the component; setting the same format again is no change, so
    // nothing is written and 0xEE survives.
    TCDRIP::SharedDriveParameters().outputFormat = 0xEE;
    rip->SetOutputFormat(STEREO11025);
    EXPECT_EQ(TCDRIP::SharedDriveParameters().outputFormat, 0xEE);
    EXPECT_EQ(coder.Mode(), MONO) << "the user's choice";
    EXPECT_EQ(coder.SampleRate(), 48000u);
}

TEST(CdripFormats, EachOutputFormatsPcmAndAnUnknownOrdinalReadsAsCdAudio) {
    struct Row {
        int format;
        int channels;
        int rate;
        int bytesPerSector;
    };
    // Bytes per sector is 2352 halved for mono and scaled by rate/44100; for example, MONO22050
    // gives 2352 / 2 / 2 = 588. Ordinals 6 and 0xEE fall back to stereo at 44100.
    const Row rows[] = {{STEREO44100, 2, 44100, 2352}, {MONO44100, 1, 44100, 1176},
                        {STEREO22050, 2, 22050, 1176}, {MONO22050, 1, 22050, 588},
                        {STEREO11025, 2, 11025, 588},  {MONO11025, 1, 11025, 294},
                        {6, 2, 44100, 2352},           {0xEE, 2, 44100, 2352}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        auto format = static_cast<TOutputFormat>(r.format);
        EXPECT_EQ(TCDRIP::Channels(format), r.channels);
        EXPECT_EQ(TCDRIP::SampleRate(format), r.rate);
        EXPECT_EQ(TCDRIP::BytesPerSector(format), r.bytesPerSector);
    }
}

TEST_F(CdripComponentTest, JitterCorrectWritesAllBitsOrZeroWhenChanged) {
    auto rip = Make();
    rip->SetJitterCorrect(false);
    EXPECT_EQ(TCDRIP::SharedDriveParameters().jitterCorrection, 0);
    // As with the format, a write happens only on a change, so a repeated false leaves the 5.
    TCDRIP::SharedDriveParameters().jitterCorrection = 5;
    rip->SetJitterCorrect(false);
    EXPECT_EQ(TCDRIP::SharedDriveParameters().jitterCorrection, 5);
    // true writes -1, i.e. all bits set.
    rip->SetJitterCorrect(true);
    EXPECT_EQ(TCDRIP::SharedDriveParameters().jitterCorrection, -1);
}

// ---- RipTrack ----

TEST_F(CdripComponentTest, StatusesZeroThreeZeroFourWriteBothChunksAndLogOneJitterLine) {
    auto rip = Make();
    rip->SetWriteWAV(true);
    // 26 sectors of CD audio at 2352 bytes a sector.
    auto a = Pcm(2352 * 26, 1);
    auto b = Pcm(2352 * 10, 2);
    // Each chunk holds a status, its PCM, the progress it reports and, for status 3, two jitter
    // positions. Status 0 writes its PCM, 3 logs a jitter line and writes nothing, and 4 ends the
    // track.
    lib_->chunks = {{0, a, 30}, {3, {}, 31, 130, 140}, {0, b, 80}, {4, {}, 100}};
    lib_->jitterErrors = 1;
    TRipOutcome outcome = rip->RipTrack(1, Out("Track 01.wav"));
    EXPECT_EQ(outcome.result, TRipResult::Completed);
    EXPECT_EQ(outcome.fileName, Out("Track 01.wav"));
    EXPECT_EQ(outcome.jitterErrors, 1);

    testing::WavFile wav = ReadWav(home_.File("Track 01.wav"));
    std::vector<std::uint8_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(wav.data, expected);
    EXPECT_EQ(rip->JitterLog(), QStringList{"130 140"});
    EXPECT_EQ(rip->JitterErrorCount(), 1);
    EXPECT_EQ(progress_, (std::vector<std::uint16_t>{30, 31, 80, 100}));
    EXPECT_EQ(events_, (std::vector<std::string>{"begin 1", "end 1"}));
    // The parameters go to the library once per rip, and the library is closed once.
    EXPECT_EQ(lib_->parametersSet.size(), 1u);
    EXPECT_EQ(lib_->closeCount, 1);
    // The log is saved beside the output: the extension replaced by "jitt", no dot added.
    auto log = FileBytes(home_.File("Track 01jitt"));
    EXPECT_EQ(std::string(log.begin(), log.end()), "130 140\r\n");
}

// The component's JitterLog keeps every line since creation, but the file beside a track holds that
// track's problems only: before, a clean rip after a damaged one got a log of the other track's
// sectors, telling the user of errors it never had.
TEST_F(CdripComponentTest, JitterFileHoldsThisRipsLinesOnlyAndNegativePositionsReadUnsigned) {
    auto rip = Make();
    // The second rip's -1 is written as its 32-bit unsigned value, 4294967295.
    lib_->chunks = {{3, {}, 50, 7, 9}, {4, {}, 100}};
    rip->RipTrack(1, Out("first.raw"));
    lib_->chunks = {{3, {}, 50, -1, 2}, {4, {}, 100}};
    rip->RipTrack(1, Out("second"));
    lib_->chunks = {{4, {}, 100}};
    // A rip with no jitter errors leaves no jitt file at all.
    rip->RipTrack(1, Out("clean.raw"));
    auto first = FileBytes(home_.File("firstjitt"));
    EXPECT_EQ(std::string(first.begin(), first.end()), "7 9\r\n");
    auto second = FileBytes(home_.File("secondjitt"));
    EXPECT_EQ(std::string(second.begin(), second.end()), "4294967295 2\r\n");
    EXPECT_FALSE(Exists("cleanjitt"));
    // The component's log keeps both damaged rips' lines; the clean rip adds none.
    EXPECT_EQ(rip->JitterLog(), (QStringList{"7 9", "4294967295 2"}));
}

TEST_F(CdripComponentTest, WavHeaderCountsTheWholeTrackAndIsPatchedToTheBytesWritten) {
    // Track 1 spans sectors 0..749 (the next starts at 750): 750 sectors, 750 × 2352 bytes.
    auto rip = Make();
    rip->SetWriteWAV(true);
    // 28 chunks of 26 sectors (728) and a last one of 22 make the track's 750 sectors.
    for (int i = 0; i < 28; ++i) {
        lib_->chunks.push_back({0, Pcm(26 * 2352, static_cast<std::uint8_t>(i)), i * 3});
    }
    lib_->chunks.push_back({0, Pcm(22 * 2352, 99), 99});
    rip->RipTrack(1, Out("full.wav"));
    testing::WavFile full = ReadWav(home_.File("full.wav"));
    EXPECT_EQ(full.data.size(), 750u * 2352u);
    EXPECT_EQ(full.dataSize, 750u * 2352u);
    // The RIFF size is the data plus 36: the 44-byte header minus the 8 bytes of the RIFF id and
    // size fields.
    EXPECT_EQ(full.riffSize, 750u * 2352u + 36u);
    EXPECT_EQ(full.channels, 2);
    EXPECT_EQ(full.sampleRate, 44100u);

    // A library that delivers less: the header still describes the file.
    rip->SetOutputFormat(MONO22050);
    lib_->chunks = {{0, Pcm(26 * 588), 50}, {0, Pcm(3 * 588), 90}};
    rip->RipTrack(1, Out("short.wav"));
    testing::WavFile shorter = ReadWav(home_.File("short.wav"));
    EXPECT_EQ(shorter.data.size(), 29u * 588u);
    EXPECT_EQ(shorter.dataSize, 29u * 588u);
    EXPECT_EQ(shorter.channels, 1);
    EXPECT_EQ(shorter.sampleRate, 22050u);
    auto bytes = FileBytes(home_.File("short.wav"));
    // The byte rate is the rate times the block align: 22050 × 2 for 16-bit mono.
    EXPECT_EQ(testing::Le32(bytes, 28), 22050u * 2u);  // byte rate
    EXPECT_EQ(testing::Le16(bytes, 32), 2u);           // block align
    EXPECT_EQ(testing::Le16(bytes, 34), 16u);
}

TEST_F(CdripComponentTest, WithoutWriteWavTheFileIsBarePcm) {
    auto rip = Make();
    auto a = Pcm(1000, 5);
    lib_->chunks = {{0, a, 100}};
    rip->RipTrack(1, Out("bare.pcm"));
    // Without WriteWAV the file holds exactly the delivered bytes, with no header.
    EXPECT_EQ(FileBytes(home_.File("bare.pcm")), a);
}

// One encoder-chunking case: the format, the sizes of the library's PCM deliveries, and the value
// counts the encoder must receive.
struct CarryCase {
    const char* name;
    TOutputFormat format;
    std::vector<std::size_t> deliveries;
    std::vector<std::uint32_t> counts;  // values per encode call
};

class CdripCarryTest : public CdripComponentTest, public ::testing::WithParamInterface<CarryCase> {};

// Whole encoder chunks (SamplesPerChunk × channels bytes) are encoded as the PCM arrives; what is
// left after the last delivery goes in as a shorter last chunk before the flush.
TEST_P(CdripCarryTest, Mp3GetsEveryDeliveredByteInWholeChunksThenTheRemainder) {
    const CarryCase& c = GetParam();
    TLameCoder coder(nullptr, lame_);
    auto rip = Make();
    rip->SetCoder(&coder);
    rip->SetOutputFormat(c.format);
    rip->SetEncode(true);
    rip->SetWriteWAV(true);
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < c.deliveries.size(); ++i) {
        // Each delivery gets its own fill, so the byte order reaching the encoder is checked
        // across deliveries.
        auto pcm = Pcm(c.deliveries[i], static_cast<std::uint8_t>(i * 31));
        all.insert(all.end(), pcm.begin(), pcm.end());
        lib_->chunks.push_back({0, pcm, 10});
    }
    TRipOutcome outcome = rip->RipTrack(1, Out("song.wav"));

    EXPECT_EQ(outcome.result, TRipResult::Completed);
    // Encoding swaps the extension for .mp3 and ignores WriteWAV, so no .wav file is made.
    EXPECT_EQ(outcome.fileName, Out("song.mp3")) << "the file written, not the one asked for";
    EXPECT_FALSE(Exists("song.wav"));
    EXPECT_EQ(lame_.counts, c.counts);
    EXPECT_EQ(lame_.received, all);
    std::vector<std::uint8_t> expected;
    // The fake encoder writes each call's value count as four bytes in host order, and its flush
    // writes END!.
    for (std::uint32_t count : c.counts) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&count);
        expected.insert(expected.end(), p, p + 4);
    }
    expected.insert(expected.end(), {'E', 'N', 'D', '!'});
    EXPECT_EQ(FileBytes(home_.File("song.mp3")), expected) << "no WAV header, the flushed end last";
    EXPECT_EQ(lame_.closes, 1);
}

// Mono: 6000 bytes give two calls of 1152 values (4608 bytes each) and 1392 bytes (696 values)
// left. ExactChunks: 13824 bytes are exactly three chunks, with nothing left. SmallerThanOneChunk:
// 100 mono bytes make a single call of 50 values.
INSTANTIATE_TEST_SUITE_P(
    Carry, CdripCarryTest,
    ::testing::Values(
        // 4608 bytes a chunk: 15000 bytes make three chunks and 1176 bytes (588 values) left.
        CarryCase{"Stereo", STEREO44100, {5000, 3000, 7000}, {2304, 2304, 2304, 588}},
        // Mono: a chunk is SamplesPerChunk bytes, so 1152 values go in per call.
        CarryCase{"Mono", MONO44100, {3000, 3000}, {1152, 1152, 696}},
        CarryCase{"ExactChunks", STEREO22050, {4608, 9216}, {2304, 2304, 2304}},
        CarryCase{"SmallerThanOneChunk", MONO11025, {100}, {50}}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream is told the PCM the output format delivers; the frames keep the user's mode, except
// that one channel in can only give mono frames.
TEST_F(CdripComponentTest, EncoderStreamGetsThePcmAsDeliveredAndTheUsersMode) {
    struct Case {
        TOutputFormat format;
        TLameMode userMode;
        std::uint32_t rate;
        std::uint32_t channels;
        TLameMode frames;
    };
    // The stream's rate and channels follow the output format, never the coder's 48000, and a mono
    // input forces mono frames.
    const Case cases[] = {
        {STEREO22050, JSTEREO, 22050, 2, JSTEREO},
        {STEREO44100, MONO, 44100, 2, MONO},  // mixed down by the encoder, not fed as one channel
        {MONO44100, STEREO, 44100, 1, MONO},
        {MONO11025, DUALCHANNEL, 11025, 1, MONO},
    };
    auto rip = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        TLameCoder coder(nullptr, lame_);
        coder.SetMode(c.userMode);
        coder.SetSampleRate(48000);
        rip->SetCoder(&coder);
        rip->SetOutputFormat(c.format);
        rip->SetEncode(true);
        rip->RipTrack(1, Out("a.mp3"));
        EXPECT_EQ(lame_.lastSampleRate, c.rate);
        EXPECT_EQ(lame_.lastInputChannels, c.channels);
        EXPECT_EQ(lame_.lastMode, static_cast<std::uint32_t>(c.frames));
        // Ripping leaves the coder's own settings untouched.
        EXPECT_EQ(coder.Mode(), c.userMode) << "the settings are the user's";
        EXPECT_EQ(coder.SampleRate(), 48000u);
    }
}

TEST_F(CdripComponentTest, StopRipKeepsWhatWasWrittenWithAMatchingHeader) {
    auto rip = Make();
    rip->SetWriteWAV(true);
    auto a = Pcm(26 * 2352, 3);
    // The stop comes in the second progress callback, the jitter chunk, so the third chunk is
    // never fetched and only two RipChunk calls are made.
    lib_->chunks = {{0, a, 10}, {3, {}, 20, 5, 6}, {0, Pcm(26 * 2352), 30}, {4, {}, 100}};
    lib_->jitterErrors = 9;
    rip->OnProgress = [&](QObject*, std::uint16_t p) {
        progress_.push_back(p);
        if (progress_.size() == 2) {
            rip->StopRip();
        }
    };
    TRipOutcome outcome = rip->RipTrack(1, Out("stopped.wav"));
    EXPECT_EQ(outcome.result, TRipResult::Stopped);
    EXPECT_EQ(outcome.fileName, Out("stopped.wav"));
    // A stopped rip reports 0 jitter errors even though the library holds 9.
    EXPECT_EQ(outcome.jitterErrors, 0) << "the library's count is not read for a stopped rip";

    testing::WavFile wav = ReadWav(home_.File("stopped.wav"));
    EXPECT_EQ(wav.data, a);
    EXPECT_EQ(wav.dataSize, a.size());
    EXPECT_EQ(wav.riffSize, a.size() + 36);
    EXPECT_EQ(events_, std::vector<std::string>{"begin 1"});
    EXPECT_EQ(rip->JitterErrorCount(), 0);
    EXPECT_EQ(rip->JitterLog().size(), 1) << "logged, but not saved";
    EXPECT_FALSE(Exists("stoppedjitt"));
    EXPECT_EQ(lib_->closeCount, 1);
    EXPECT_EQ(lib_->ripChunkCalls, 2);
}

TEST_F(CdripComponentTest, StopRipInMp3FlushesTheEncoderAfterTheRemainder) {
    TLameCoder coder(nullptr, lame_);
    auto rip = Make();
    rip->SetCoder(&coder);
    rip->SetEncode(true);
    lib_->chunks = {{0, Pcm(5000), 10}, {0, Pcm(5000), 20}};
    // The stop comes after the first 5000 bytes: 4608 bytes go in as 2304 values, and the 392 left
    // go in as 196 values before the flush.
    rip->OnProgress = [&](QObject*, std::uint16_t) { rip->StopRip(); };
    TRipOutcome outcome = rip->RipTrack(1, Out("stopped.wav"));
    EXPECT_EQ(outcome.result, TRipResult::Stopped);
    EXPECT_EQ(outcome.fileName, Out("stopped.mp3"));
    EXPECT_EQ(lame_.counts, (std::vector<std::uint32_t>{2304, 196}));
    auto bytes = FileBytes(home_.File("stopped.mp3"));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "END!");
    EXPECT_EQ(lame_.closes, 1);
    EXPECT_TRUE(events_ == std::vector<std::string>{"begin 1"});
}

// The Info frame replaces the stream's first bytes: at the file's start, or right after the room a
// tag is given.
TEST_F(CdripComponentTest, InfoFrameGoesOverTheStreamsFirstBytesAfterTheTagsRoom) {
    struct Case {
        const char* name;
        TTagValues tag;
    };
    // The tagged case reserves tag room at the file's start, which begins with ID3.
    const Case cases[] = {{"no tag", {}}, {"tagged", {"Title", "Artist", "", "", "", 1, 12}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lame_.infoFrame = "INFO";
        TLameCoder coder(nullptr, lame_);
        auto rip = Make();
        rip->SetCoder(&coder);
        rip->SetEncode(true);
        rip->SetTagValues(c.tag);
        lib_->chunks = {{0, Pcm(4608), 10}, {4, {}, 100}};
        rip->RipTrack(1, Out("info.wav"));
        const auto bytes = FileBytes(home_.File("info.mp3"));
        // Mp3TagRoom gives the bytes reserved ahead of the stream for this tag, and none for an
        // empty tag.
        const std::size_t room = static_cast<std::size_t>(Mp3TagRoom(c.tag).size());
        ASSERT_EQ(bytes.size(), room + 8);  // one encoded chunk of 4 bytes and the flush
        EXPECT_EQ(std::string(bytes.begin() + room, bytes.begin() + room + 4), "INFO");
        EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "END!");
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(room, 3)),
                  room == 0 ? "" : "ID3");
    }
}

TEST_F(CdripComponentTest, StopRequestedBeforeTheRipStartsIsCleared) {
    auto rip = Make();
    // A StopRip from OnBeginTrack comes before the loop and is cleared, so the rip still runs to
    // the end.
    rip->OnBeginTrack = [&](QObject*, std::uint16_t) { rip->StopRip(); };
    // Replaced so the log shows the end event alone, without its track number.
    rip->OnEndTrack = [this](QObject*, std::uint16_t) { events_.push_back("end"); };
    lib_->chunks = {{0, Pcm(10), 100}};
    EXPECT_EQ(rip->RipTrack(1, Out("x.raw")).result, TRipResult::Completed);
    EXPECT_EQ(events_, std::vector<std::string>{"end"});
}

TEST_F(CdripComponentTest, RefusedOpenReturnsSilentlyAfterBeginTrack) {
    auto rip = Make();
    // A nonzero open result is a refusal: the outcome is NotOpened, no file is written and nothing
    // is raised.
    lib_->openResult = 1;
    TRipOutcome outcome = rip->RipTrack(1, Out("none.wav"));
    EXPECT_EQ(outcome.result, TRipResult::NotOpened);
    EXPECT_TRUE(outcome.fileName.isEmpty());
    EXPECT_EQ(events_, std::vector<std::string>{"begin 1"});
    EXPECT_FALSE(Exists("none.wav"));
    EXPECT_EQ(lib_->ripChunkCalls, 0);
}

TEST_F(CdripComponentTest, RefusedOrFailingParametersRaiseBeforeBeginTrack) {
    auto rip = Make();
    // A nonzero result from setting the parameters raises before OnBeginTrack and before any open.
    lib_->setParametersResult = 1;
    try {
        rip->RipTrack(1, Out("none.wav"));
        FAIL() << "no exception";
    } catch (const ECDRIPError& e) {
        EXPECT_STREQ(e.what(), "Invalid CD-ROM parameters");
    }
    lib_->setParametersResult = 0;
    // An exception inside the library call becomes an ECDRIPError with its own message.
    lib_->throwInSetParameters = true;
    try {
        rip->RipTrack(1, Out("none.wav"));
        FAIL() << "no exception";
    } catch (const ECDRIPError& e) {
        EXPECT_STREQ(e.what(), "Error setting parameters");
    }
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(Exists("none.wav"));
    EXPECT_EQ(lib_->openCount, 0);
}

TEST_F(CdripComponentTest, TrackOutsideTheTableFailsAfterBeginTrackWithoutAFile) {
    auto rip = Make();
    try {
        // The fake disc has one track, so track 2 is index 1 and outside the table.
        rip->RipTrack(2, Out("none.wav"));
        FAIL() << "no exception";
    } catch (const EKestraError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (1)");
    }
    EXPECT_EQ(events_, std::vector<std::string>{"begin 2"});
    EXPECT_FALSE(Exists("none.wav"));
    EXPECT_EQ(lib_->openCount, 0);
}

// A disk that fills or fails, and a link at the output name: rip_output_test.cpp.

TEST_F(CdripComponentTest, OutputThatCannotBeCreatedRaisesTheFileErrorAndClosesTheRipper) {
    auto rip = Make();
    // The folder does not exist, so creating the output fails.
    EXPECT_THROW(rip->RipTrack(1, Out("no/such/folder/x.wav")), EKestraError);
    // The ripper is still closed when the output cannot be made.
    EXPECT_EQ(lib_->closeCount, 1);
}

TEST_F(CdripComponentTest, EncodingWithoutAWorkingEncoderRaisesWithoutAFile) {
    auto rip = Make();
    // No coder has been set, so asking to encode raises.
    rip->SetEncode(true);
    EXPECT_THROW(rip->RipTrack(1, Out("a.wav")), ECDRIPError);
    TLameCoder coder(nullptr, lame_);
    rip->SetCoder(&coder);
    // A nonzero init result from the encoder library is a failure.
    lame_.initResult = 2;
    try {
        rip->RipTrack(1, Out("a.wav"));
        FAIL() << "no exception";
    } catch (const ECDRIPError& e) {
        EXPECT_STREQ(e.what(), "Encoder initialization failure");
    }
    EXPECT_FALSE(Exists("a.mp3"));
    // Each of the two failed rips closed the library.
    EXPECT_EQ(lib_->closeCount, 2);
}

TEST_F(CdripComponentTest, OtherStatusesWriteNothingAndTheLoopGoesOn) {
    auto rip = Make();
    auto a = Pcm(40, 1);
    auto b = Pcm(60, 2);
    // Statuses 7 and 1 write nothing, even when status 7 carries bytes, and the rip carries on to
    // the last chunk.
    lib_->chunks = {{0, a, 10}, {7, Pcm(99), 20}, {1, {}, 30}, {0, b, 90}};
    rip->RipTrack(1, Out("x.raw"));
    std::vector<std::uint8_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(FileBytes(home_.File("x.raw")), expected);
    EXPECT_EQ(progress_.size(), 5u);
}

}  // namespace
}  // namespace kestra
