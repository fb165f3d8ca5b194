// The rip job over real images, the real ripping layer and libmp3lame: what a job with encoder
// workers leaves behind (files, records, events) is what the job that encodes as it reads leaves.

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "encode/LameCoder.h"
#include "platform/cdrip.h"
#include "rip/CDRIP.h"
#include "rip/RipJob.h"
#include "rip/TrackFile.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/fault_drive.h"
#include "tests/rip/flac_files.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::FileBytes;
using testing::WriteAll;

int ThreadsOfProcess() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// The ripping layer's read-ahead thread ends on its own once its last read returns, so a job that
// has just ended may still see it for a moment; any other thread left over stays.
bool BackTo(int threads) {
    for (int i = 0; i < 500 && ThreadsOfProcess() > threads; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Fewer than before: a read-ahead thread of the previous job was still ending when counted.
    return ThreadsOfProcess() <= threads;
}

// A file system that refuses every write to one file, as a folder that became read-only does to
// the file the job is writing: root passes permission bits, so the refusal comes through the seam.
// With `after`, the refusal waits until that file has been closed: a later track finished by its
// worker before the error.
class RefusingWrites : public IOutputWrites {
public:
    explicit RefusingWrites(std::string fileName, std::string after = {})
        : fileName_(std::move(fileName)), after_(std::move(after)) {}
    long Write(int fd, const void* data, std::size_t size) override {
        return Refused(fd) ? Fail() : ::write(fd, data, size);
    }
    long WriteAt(int fd, const void* data, std::size_t size, long long offset) override {
        return Refused(fd) ? Fail() : ::pwrite(fd, data, size, static_cast<off_t>(offset));
    }
    int Close(int fd) override {
        const bool after = !after_.empty() && NameOf(fd) == after_;
        const int result = ::close(fd);
        if (after) {
            std::lock_guard lock(mutex_);
            afterClosed_ = true;
            closed_.notify_all();
        }
        return result;
    }

private:
    long Fail() {
        if (!after_.empty()) {
            std::unique_lock lock(mutex_);
            closed_.wait_for(lock, std::chrono::seconds(20), [this] { return afterClosed_; });
        }
        errno = EROFS;
        return -1;
    }
    // The track's name of the file behind `fd`: a file is written under a hidden temporary name,
    // ".NAME.PID.N.tmp", until it is complete.
    static std::string NameOf(int fd) {
        char path[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
        std::string name =
            n > 0 ? std::filesystem::path(std::string(path, static_cast<std::size_t>(n))).filename().string()
                  : std::string();
        if (name.starts_with(".") && name.ends_with(".tmp")) {
            name = name.substr(1, name.size() - 5);  // "NAME.PID.N"
            name = name.substr(0, name.rfind('.'));  // "NAME.PID"
            name = name.substr(0, name.rfind('.'));  // "NAME"
        }
        return name;
    }
    bool Refused(int fd) const { return NameOf(fd) == fileName_; }
    std::string fileName_;
    std::string after_;
    std::mutex mutex_;
    std::condition_variable closed_;
    bool afterClosed_ = false;
};

struct JobResult {
    std::vector<std::string> events;  // consecutive progress reports as one
    QStringList records;
    std::map<QString, std::vector<std::uint8_t>> files;  // every file of the folder but the log, by name
    QString log;                                         // the job's log file
    std::string error;
    int errorTrack = 0;
    QString damaged;
};

class RipJobComponentTest : public ::testing::Test {
protected:
    void Open(const std::vector<discimage::TrackSpec>& tracks) {
        image = home.AddDisc("job", tracks);
        ripper = std::make_unique<TCDRIP>(nullptr, std::make_shared<TRealCdRipLibrary>());
        coder = std::make_unique<TLameCoder>(nullptr, RealLameLibrary());
        ripper->SetCoder(coder.get());
        ripper->SetJitterCorrect(true);
        job = std::make_unique<TRipJob>(nullptr, *ripper);
    }
    void TearDown() override { platform::cdrip::SetReadAudioHook(nullptr); }

    std::vector<TJobTrack> Tracks(const QString& folder, std::initializer_list<int> numbers) {
        std::vector<TJobTrack> tracks;
        for (int n : numbers) {
            tracks.push_back({n, QStringLiteral("%1/Track %2.mp3").arg(folder).arg(n, 2, 10, QChar('0'))});
        }
        return tracks;
    }

    // One job (MP3 unless told) of `workers` over `numbers` into a folder of its own.
    JobResult Run(int workers, std::initializer_list<int> numbers, TJobFormat format = TJobFormat::Mp3) {
        auto folder = std::make_unique<QTemporaryDir>();
        const QString path = folder->path();
        folders.push_back(std::move(folder));
        JobResult result;
        auto add = [&result](std::string event) {
            if (event != "progress" || result.events.empty() || result.events.back() != event) {
                result.events.push_back(std::move(event));
            }
        };
        job->SetEncoderWorkers(workers);
        struct Observer : IRipJobObserver {
            JobResult& result;
            std::function<void(std::string)> add;
            Observer(JobResult& r, std::function<void(std::string)> a) : result(r), add(std::move(a)) {}
            TReplaceAnswer AskReplace(const QString&, const QString&) override {
                return TReplaceAnswer::Skip;
            }
            void Record(const QString& file) override { result.records << QFileInfo(file).fileName(); }
            void BeginTrack(int track) override { add("begin " + std::to_string(track)); }
            void Progress(int) override { add("progress"); }
            void EndTrack(int track) override { add("end " + std::to_string(track)); }
            void TrackFile(int track, const QString& file, TTrackEnd end) override {
                add("file " + std::to_string(track) + " " + QFileInfo(file).fileName().toStdString() +
                    (end == TTrackEnd::Stopped ? " stopped" : ""));
            }
            void Message(const QString& text) override {
                add("message " + QString(text).replace(QRegularExpression("\\d+%"), "N%").toStdString());
            }
        } observer(result, add);
        const TJobEnd end = job->Run(0, Tracks(path, numbers), format, observer);
        if (end.failed) {
            result.error = end.error.toStdString();
            result.errorTrack = job->CurrentTrack();
        }
        result.damaged = end.damaged;
        for (const QFileInfo& file : QDir(path).entryInfoList(QDir::Files)) {
            // The log names the time of the job, so only whether there is one can be compared.
            if (file.suffix() == "log") {
                result.log = file.fileName();
            } else {
                result.files[file.fileName()] = FileBytes(file.filePath());
            }
        }
        return result;
    }

    testing::TempHome home;
    discimage::Image image;
    std::unique_ptr<TCDRIP> ripper;
    std::unique_ptr<TLameCoder> coder;
    std::unique_ptr<TRipJob> job;
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
};

TEST_F(RipJobComponentTest, EveryMp3IsByteIdenticalWhateverTheWorkersAndTheBound) {
    // One and two sectors (less than one MP3 frame), odd lengths, and a minute.
    Open({{1, Content::Music},
          {2, Content::Noise},
          {77, Content::Chord},
          {151, Content::Tone},
          {4500, Content::Music}});
    // The fast preset keeps the audio quick to encode four times; the files still depend on every
    // sample.
    coder->SetQuality(LOW_QUALITY);
    const JobResult oneCore = Run(0, {1, 2, 3, 4, 5});
    ASSERT_EQ(oneCore.error, "");
    ASSERT_EQ(oneCore.files.size(), 5u);
    for (const auto& [name, bytes] : oneCore.files) {
        EXPECT_GT(bytes.size(), 0u) << name.toStdString();
    }
    for (int workers : {1, 2, 4}) {
        SCOPED_TRACE(workers);
        // Over 10 MB of PCM against a bound of 1 MB with two workers: the reader waits for the
        // workers again and again.
        job->SetMaxPcmBytes(workers == 2 ? 1 << 20 : 0);
        const JobResult result = Run(workers, {1, 2, 3, 4, 5});
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.files == oneCore.files);
        EXPECT_EQ(result.records, oneCore.records);
    }
}

TEST_F(RipJobComponentTest, EveryFlacIsTheDiscsSamplesAndByteIdenticalWhateverTheWorkers) {
    Open({{1, Content::Music}, {2, Content::Noise}, {151, Content::Tone}, {4500, Content::Music}});
    const JobResult oneCore = Run(0, {1, 2, 3, 4}, TJobFormat::Flac);
    ASSERT_EQ(oneCore.error, "");
    ASSERT_EQ(oneCore.files.size(), 4u);
    EXPECT_EQ(oneCore.records,
              QStringList({"Track 01.flac", "Track 02.flac", "Track 03.flac", "Track 04.flac"}));
    const std::string copy = home.File("copy.flac");
    for (int track = 1; track <= 4; ++track) {
        SCOPED_TRACE(track);
        const QString name = QStringLiteral("Track %1.flac").arg(track, 2, 10, QChar('0'));
        WriteAll(copy, std::string(oneCore.files.at(name).begin(), oneCore.files.at(name).end()));
        EXPECT_TRUE(testing::FlacTestPasses(copy));
        EXPECT_TRUE(testing::FlacPcm(copy, home.File("decoded.raw")) ==
                    discimage::ReadTrackBytes(image, track - 1));
        EXPECT_NE(testing::Metaflac(copy, "--export-tags-to=-").find("\nCRC32="), std::string::npos);
    }
    for (int workers : {1, 2, 4}) {
        SCOPED_TRACE(workers);
        job->SetMaxPcmBytes(workers == 2 ? 1 << 20 : 0);
        const JobResult result = Run(workers, {1, 2, 3, 4}, TJobFormat::Flac);
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.files == oneCore.files);
        EXPECT_EQ(result.records, oneCore.records);
    }
}

TEST_F(RipJobComponentTest, StoppedFlacJobKeepsAValidFileOfWhatWasRead) {
    Open({{600, Content::Music}, {1500, Content::Chord}, {600, Content::Noise}});
    int reading = 0;
    ripper->OnBeginTrack = [&, begin = ripper->OnBeginTrack](QObject* sender, std::uint16_t track) {
        reading = track;
        begin(sender, track);
    };
    ripper->OnProgress = [&, progress = ripper->OnProgress](QObject* sender, std::uint16_t percent) {
        progress(sender, percent);
        if (reading == 2 && percent >= 20) {
            job->Stop();
        }
    };
    for (int workers : {0, 4}) {
        SCOPED_TRACE(workers);
        const JobResult stopped = Run(workers, {1, 2, 3}, TJobFormat::Flac);
        EXPECT_EQ(stopped.error, "");
        ASSERT_EQ(stopped.files.size(), 2u);
        const std::vector<std::uint8_t>& cut = stopped.files.at("Track 02.flac");
        const std::string copy = home.File("stopped.flac");
        WriteAll(copy, std::string(cut.begin(), cut.end()));
        EXPECT_TRUE(testing::FlacTestPasses(copy));
        const std::vector<std::uint8_t> decoded = testing::FlacPcm(copy, home.File("decoded.raw"));
        const std::vector<std::uint8_t> disc = discimage::ReadTrackBytes(image, 1);
        ASSERT_GT(decoded.size(), 0u);
        ASSERT_LT(decoded.size(), disc.size());
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), disc.begin()));
        EXPECT_EQ(testing::Metaflac(copy, "--show-total-samples"), std::to_string(decoded.size() / 4) + "\n");
    }
}

TEST_F(RipJobComponentTest, FourWorkersGiveTheEventsOfTheOneCoreJobInItsOrder) {
    Open({{300, Content::Music}, {40, Content::Noise}, {600, Content::Chord}, {75, Content::Tone}});
    const JobResult oneCore = Run(0, {1, 2, 3, 4});
    const JobResult four = Run(4, {1, 2, 3, 4});
    ASSERT_EQ(oneCore.error, "");
    const std::vector<std::string> expected = {
        "begin 1", "progress", "end 1", "file 1 Track 01.mp3",  //
        "begin 2", "progress", "end 2", "file 2 Track 02.mp3",  //
        "begin 3", "progress", "end 3", "file 3 Track 03.mp3",  //
        "begin 4", "progress", "end 4", "file 4 Track 04.mp3",  //
        // The tests' database address refuses every connection.
        "message Not verified: no answer from the AccurateRip database"};
    EXPECT_EQ(oneCore.events, expected);
    EXPECT_EQ(four.events, expected);
    EXPECT_EQ(four.log, "rip.log");  // the tracks have no master name to name it after
    EXPECT_EQ(four.records, QStringList({"Track 01.mp3", "Track 02.mp3", "Track 03.mp3", "Track 04.mp3"}));
}

TEST_F(RipJobComponentTest, StopWithFourWorkersFinishesTheTracksReadAndKeepsThePartOfTheOneBeingRead) {
    Open({{600, Content::Music},
          {600, Content::Chord},
          {1500, Content::Music},
          {600, Content::Noise},
          {600, Content::Tone}});
    const JobResult whole = Run(0, {1, 2, 3, 4, 5});
    const int threads = ThreadsOfProcess();
    int reading = 0;
    ripper->OnBeginTrack = [&, begin = ripper->OnBeginTrack](QObject* sender, std::uint16_t track) {
        reading = track;
        begin(sender, track);
    };
    ripper->OnProgress = [&, progress = ripper->OnProgress](QObject* sender, std::uint16_t percent) {
        progress(sender, percent);
        if (reading == 3 && percent >= 20) {
            job->Stop();
        }
    };
    const JobResult stopped = Run(4, {1, 2, 3, 4, 5});

    EXPECT_EQ(stopped.error, "");
    ASSERT_EQ(stopped.files.size(), 3u);
    EXPECT_EQ(stopped.files.at("Track 01.mp3"), whole.files.at("Track 01.mp3"));
    EXPECT_EQ(stopped.files.at("Track 02.mp3"), whole.files.at("Track 02.mp3"));
    EXPECT_GT(stopped.files.at("Track 03.mp3").size(), 0u);
    EXPECT_LT(stopped.files.at("Track 03.mp3").size(), whole.files.at("Track 03.mp3").size() * 9 / 10);
    EXPECT_EQ(stopped.records, QStringList({"Track 01.mp3", "Track 02.mp3", "Track 03.mp3"}));
    const std::vector<std::string> tail = {"begin 3", "progress", "file 3 Track 03.mp3 stopped",
                                           "message Track3 stopped at N%"};
    ASSERT_GE(stopped.events.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(stopped.events.end() - 4, stopped.events.end()), tail);
    EXPECT_TRUE(BackTo(threads));
}

TEST_F(RipJobComponentTest, AnErrorOnTheThirdOfFiveEndsTheJobAsTheOneCoreJobDoes) {
    struct Case {
        const char* what;
        int workers;
        bool discGoes;  // else the third file's writes are refused
        const char* error;
        const char* refusedAfter;  // the refusal waits for this later file to be complete
    };
    for (const Case& c : std::initializer_list<Case>{
             {"read-only, one core", 0, false, "Write error", ""},
             {"read-only, four workers", 4, false, "Write error", ""},
             {"read-only after the fourth is done, four workers", 4, false, "Write error", "Track 04.mp3"},
             {"disc gone, one core", 0, true, "Track3 could not be read from the disc", ""},
             {"disc gone, four workers", 4, true, "Track3 could not be read from the disc", ""},
         }) {
        SCOPED_TRACE(c.what);
        Open({{300, Content::Music},
              {300, Content::Chord},
              {300, Content::Music},
              {300, Content::Noise},
              {300, Content::Tone}});
        const int threads = ThreadsOfProcess();
        if (c.discGoes) {
            ripper->OnBeginTrack = [&, begin = ripper->OnBeginTrack](QObject* sender, std::uint16_t track) {
                begin(sender, track);
                if (track == 3) {
                    QFile::remove(QString::fromStdString(image.binPath));
                    QFile::remove(QString::fromStdString(image.cuePath));
                }
            };
        } else {
            ripper->SetOutputWrites(std::make_shared<RefusingWrites>("Track 03.mp3", c.refusedAfter));
        }
        const JobResult result = Run(c.workers, {1, 2, 3, 4, 5});

        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
        EXPECT_EQ(result.errorTrack, 3);
        // The tracks before keep their files and records; no file of the failed or a later track.
        EXPECT_EQ(result.records, QStringList({"Track 01.mp3", "Track 02.mp3"}));
        ASSERT_EQ(result.files.size(), 2u);
        EXPECT_TRUE(result.files.count("Track 01.mp3") && result.files.count("Track 02.mp3"));
        // The job's progress may still move while the failing track's worker is busy; nothing of a
        // later track may show.
        const auto lastEffect = std::find_if(result.events.rbegin(), result.events.rend(),
                                             [](const std::string& event) { return event != "progress"; });
        ASSERT_NE(lastEffect, result.events.rend());
        EXPECT_EQ(*lastEffect, "begin 3");
        EXPECT_TRUE(BackTo(threads));
    }
}

TEST_F(RipJobComponentTest, ATrackWhoseReadsFailIsDamagedTheSameWayWithWorkers) {
    Open({{60, Content::Music},
          {60, Content::Chord},
          {60, Content::Music},
          {60, Content::Noise},
          {60, Content::Tone}});
    testing::FaultPlan plan;
    plan.badSectors = {image.starts[2] + 20, image.starts[2] + 21};
    platform::cdrip::SetReadAudioHook(std::make_shared<testing::FaultyDrive>(plan, image.starts.back()));
    const JobResult oneCore = Run(0, {1, 2, 3, 4, 5});
    const JobResult four = Run(4, {1, 2, 3, 4, 5});

    EXPECT_EQ(oneCore.error, "");
    EXPECT_TRUE(oneCore.damaged.contains("Track3 (Track 03jitt)")) << oneCore.damaged.toStdString();
    EXPECT_EQ(four.damaged, oneCore.damaged);
    EXPECT_EQ(four.events, oneCore.events);
    EXPECT_TRUE(four.files == oneCore.files);  // the jitter log beside the MP3 included
    EXPECT_TRUE(four.files.count("Track 03jitt"));
}

}  // namespace
}  // namespace kestra
