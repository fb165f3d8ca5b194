// TMPEGPlayer's own rules, over a scripted decoder library (tests/player_fakes) that logs each call
// and answers with the codes a test sets: error codes the real library gives rarely, a library that
// lacks an export, the timer's position reports and the end of a play.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>

#include "player/MPEGPlay.h"

namespace kestra {
namespace {

// The fake's build folder; the player joins it with "mpegdll.so", the same file FakeLibrary opens,
// so both bind one module and the script set through FakeLibrary is what the player's calls see.
constexpr char kFakeFolder[] = KESTRA_FAKE_MPEGDLL_DIR "/full";

// Runs the event loop (the players' timers need it) until `done` holds; false after 30 s.
bool WaitUntil(const std::function<bool()>& done) {
    // Events are processed between polls of `done`, so the player's position timer fires while a
    // test waits; a timeout returns false, which the callers turn into an assertion failure
    // instead of a hang.
    return QTest::qWaitFor(done, 30000);
}

// The fake's script, reached through the same loaded module the player binds.
class FakeLibrary {
public:
    FakeLibrary() : module_(dlopen(KESTRA_FAKE_MPEGDLL_DIR "/full/mpegdll.so", RTLD_NOW)) {
        Get<void (*)()>("FakeReset")();
    }
    // This drops only FakeLibrary's reference; a player that still holds the module keeps it
    // loaded.
    ~FakeLibrary() { dlclose(module_); }
    void Script(const char* call, std::int32_t code) {
        Get<void (*)(const char*, std::int32_t)>("FakeScript")(call, code);
    }
    // The log is every call the fake received, each as "name(args);", concatenated in call order,
    // which is why tests compare it with whole strings or search it for a run of calls.
    std::string Log() { return Get<const char* (*)()>("FakeLog")(); }
    void SetPosition(std::int32_t pos, std::int32_t len) {
        Get<void (*)(std::int32_t, std::int32_t)>("FakeSetPosition")(pos, len);
    }
    void SetPlayResult(std::int32_t result) { Get<void (*)(std::int32_t)>("FakeSetPlayResult")(result); }
    void ReachEnd() { Get<void (*)()>("FakeReachEnd")(); }

private:
    // The export is looked up by name and cast to F, so F must match the fake's signature for that
    // name exactly.
    template <typename F>
    F Get(const char* name) {
        return reinterpret_cast<F>(dlsym(module_, name));
    }
    void* module_;
};

// The error a call raises; "" when it raises none.
std::string ErrorOf(const std::function<void()>& call, int* code = nullptr) {
    // Only TMPEGError is caught; any other exception escapes and fails the test. `code` is written
    // only when a pointer is passed and an error was raised.
    try {
        call();
    } catch (const TMPEGError& e) {
        if (code != nullptr)
            *code = e.ErrorCode();
        return e.what();
    }
    return "";
}

// Each test starts with the fake loaded (log "init();") and "/music/a.mp3" named but not opened.
class MpegPlayerRules : public ::testing::Test {
protected:
    void SetUp() override {
        player_.SetPathToDLL(kFakeFolder);
        player_.SetStreamName("/music/a.mp3");
        player_.LoadDecoder();
    }
    // Declared before player_, so the module is opened and reset before the player is built and
    // closed only after the player is destroyed.
    FakeLibrary fake_;
    TMPEGPlayer player_{nullptr};
};

// A separator is added only when the folder is non-empty and does not already end in "/": "" gives
// the bare name and "/" gives "/mpegdll.so", not "//mpegdll.so".
TEST(MpegLibraryPath, FolderAndNameAreJoinedByOneSlash) {
    const struct {
        const char* folder;
        const char* path;
    } cases[] = {
        {"", "mpegdll.so"},
        {"/opt/kestra", "/opt/kestra/mpegdll.so"},
        {"/opt/kestra/", "/opt/kestra/mpegdll.so"},
        {"/", "/mpegdll.so"},
        {"lib", "lib/mpegdll.so"},
        {"/a b/c:", "/a b/c:/mpegdll.so"},  // a colon means nothing special here
    };
    for (const auto& c : cases)
        EXPECT_EQ(MpegLibraryPath(c.folder), QString(c.path)) << c.folder;
}

// Loading calls only init in the library, hence the log is exactly "init();" with nothing else.
TEST(MpegLibraryLoading, AFolderEndingInASlashLoadsTheLibrary) {
    FakeLibrary fake;
    TMPEGPlayer player(nullptr);
    player.SetPathToDLL(QString(kFakeFolder) + "/");
    player.LoadDecoder();
    EXPECT_TRUE(player.Loaded());
    EXPECT_EQ(fake.Log(), "init();");
}

// RTLD_NOLOAD makes dlopen return null unless the module is still resident, so the last check
// proves the player closed its handle after refusing the library. Code 0 means the error did not
// come from the library.
TEST(MpegLibraryLoading, ALibraryMissingAnExportIsRefusedAndReleased) {
    TMPEGPlayer player(nullptr);
    player.SetPathToDLL(KESTRA_FAKE_MPEGDLL_DIR "/noseek");
    int code = -1;
    EXPECT_EQ(ErrorOf([&] { player.LoadDecoder(); }, &code), "MPEG library not loaded");
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(player.Loaded());
    // Released: nothing of it is left in the process.
    EXPECT_EQ(dlopen(KESTRA_FAKE_MPEGDLL_DIR "/noseek/mpegdll.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// init answering 5 gives that code's text; Timer() staying null shows no position timer is made
// when loading fails.
TEST(MpegLibraryLoading, AFailedInitRaisesItsCodeAndLeavesNothingLoaded) {
    FakeLibrary fake;
    fake.Script("init", 5);
    TMPEGPlayer player(nullptr);
    player.SetPathToDLL(kFakeFolder);
    int code = -1;
    EXPECT_EQ(ErrorOf([&] { player.LoadDecoder(); }, &code), "Output device failure");
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(player.Loaded());
    EXPECT_EQ(player.Timer(), nullptr);
}

// The player is reused across cases: because a failed Open leaves it loaded and closed, each
// StartPlay tries Open again and meets the next scripted code. 77 has no text of its own, so the
// number is put into a generic message.
TEST_F(MpegPlayerRules, EveryLibraryCodeRaisesItsTextAndCode) {
    const struct {
        std::int32_t code;
        const char* text;
    } cases[] = {{1, "Internal decoder error"}, {2, "Incorrect mode"},
                 {3, "Input stream error"},     {4, "Input stream is non-seekable"},
                 {5, "Output device failure"},  {77, "MPEG library error 77"}};
    for (const auto& c : cases) {
        fake_.Script("Open", c.code);
        int code = -1;
        EXPECT_EQ(ErrorOf([&] { player_.StartPlay(); }, &code), c.text);
        // ErrorCode is compared through its low byte; every case here is below 256, so, for
        // example, 77 stays 77, while LastErrorCode keeps the library's code as given.
        EXPECT_EQ(code, static_cast<std::uint8_t>(c.code));
        EXPECT_EQ(player_.LastErrorCode(), c.code);
        // A failed open leaves the player loaded and closed.
        EXPECT_TRUE(player_.Loaded());
        EXPECT_FALSE(player_.Opened());
        EXPECT_FALSE(player_.Playing());
    }
}

// Open succeeds in every case, so the player ends opened with PlayedXTimes at 1, between 0 for
// closed and 2 for playing. The last case shows that a code of 0 falls back to the not-loaded text
// with code 0.
TEST_F(MpegPlayerRules, ErrorsOfEachStepOfAPlay) {
    const struct {
        const char* call;
        std::int32_t code;
        std::int32_t playResult;
        const char* text;
        int expectedCode;
    } cases[] = {
        {"SetPriority", 2, 0, "Incorrect mode", 2},
        {"SetOutputDevice", 5, 0, "Output device failure", 5},
        {"Play", 3, 0, "Input stream error", 3},
        {"Play", 4, 9, "Input stream is non-seekable", 4},
        // A refusal without a code.
        {"Play", 0, 9, "MPEG library not loaded", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Closing first makes each StartPlay run the whole sequence from Open, so the scripted
        // step is reached again.
        player_.CloseInput();
        fake_.Script(c.call, c.code);
        fake_.SetPlayResult(c.playResult);
        int code = -1;
        EXPECT_EQ(ErrorOf([&] { player_.StartPlay(); }, &code), c.text);
        EXPECT_EQ(code, c.expectedCode);
        EXPECT_TRUE(player_.Opened());
        EXPECT_FALSE(player_.Playing());
        EXPECT_EQ(player_.PlayedXTimes(), 1);
        // The play result is put back so the next case does not inherit it.
        fake_.SetPlayResult(0);
    }
}

// The log fixes the order of a play: Open, then GetLength, SetPriority, SetOutputDevice, and Play
// with the start and end positions as set, 1500 and 9000 here. The length 4321 comes from
// GetLength.
TEST_F(MpegPlayerRules, StartPlayOpensAndPlaysWithTheSettingsOfThatMoment) {
    player_.SetStartPos(1500);
    player_.SetEndPos(9000);
    fake_.SetPosition(0, 4321);
    player_.StartPlay();
    EXPECT_EQ(fake_.Log(),
              "init();Open(/music/a.mp3,0);GetLength();SetPriority(0);SetOutputDevice(0,);Play(1500,9000);");
    EXPECT_EQ(player_.InputLength(), 4321);
    EXPECT_EQ(player_.PlayedXTimes(), 2);
    EXPECT_TRUE(player_.Playing());
    // Playing already: nothing more reaches the library.
    player_.StartPlay();
    EXPECT_EQ(player_.PlayedXTimes(), 2);
    // A search from one past the first "Play(" finds nothing, so Play reached the library only
    // once.
    EXPECT_EQ(fake_.Log().find("Play(", fake_.Log().find("Play(") + 1), std::string::npos);
}

// With auto-play on, OpenInput alone goes on to play, reaching the same count of 2 that StartPlay
// gives.
TEST_F(MpegPlayerRules, AutoPlayStartsAsSoonAsTheInputOpens) {
    player_.SetAutoPlay(true);
    player_.OpenInput();
    EXPECT_TRUE(player_.Playing());
    EXPECT_EQ(player_.PlayedXTimes(), 2);
}

// The levels map to -15, -2, -1, 0, 1, 2 and 15; a loaded player sends each at once, and only the
// log grown since `before` is compared, so each level yields exactly one call.
TEST_F(MpegPlayerRules, PriorityLevelsReachTheLibraryAsThreadPriorities) {
    const struct {
        TPlayPriority level;
        const char* call;
    } cases[] = {
        {TPlayPriority::Idle, "SetPriority(-15);"},        {TPlayPriority::Lowest, "SetPriority(-2);"},
        {TPlayPriority::BelowNormal, "SetPriority(-1);"},  {TPlayPriority::Normal, "SetPriority(0);"},
        {TPlayPriority::AboveNormal, "SetPriority(1);"},   {TPlayPriority::Highest, "SetPriority(2);"},
        {TPlayPriority::TimeCritical, "SetPriority(15);"},
    };
    for (const auto& c : cases) {
        const std::size_t before = fake_.Log().size();
        player_.SetPlayerPriority(c.level);
        EXPECT_EQ(fake_.Log().substr(before), c.call);
        EXPECT_EQ(player_.PlayerPriority(), c.level);
    }
    // Set while not loaded: stored, sent with the next play.
    TMPEGPlayer idle(nullptr);
    idle.SetPlayerPriority(TPlayPriority::Highest);
    EXPECT_EQ(idle.PlayerPriority(), TPlayPriority::Highest);
}

// Choosing pcmfile needs a name already set: with "/tmp/o.raw" set first, device 2 goes out with
// it; with an empty name, or a name given only afterwards, the device stays wavemapper (0), though
// the later name still travels with it.
TEST_F(MpegPlayerRules, PcmFileNeedsAnOutputNameAtTheMomentItIsChosen) {
    const struct {
        const char* name;
        bool nameFirst;
        TOutputDevice reads;
        const char* call;
    } cases[] = {
        {"/tmp/o.raw", true, TOutputDevice::pcmfile, "SetOutputDevice(2,/tmp/o.raw);"},
        {"", true, TOutputDevice::wavemapper, "SetOutputDevice(0,);"},
        {"/tmp/late.raw", false, TOutputDevice::wavemapper, "SetOutputDevice(0,/tmp/late.raw);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The reset closes the input, clears the name and selects wavemapper, so each case chooses
        // pcmfile from the same starting point and its StartPlay sends a fresh SetOutputDevice.
        player_.CloseInput();
        player_.SetOutFilename("");
        player_.SetOutputDevice(TOutputDevice::wavemapper);
        if (c.nameFirst)
            player_.SetOutFilename(c.name);
        player_.SetOutputDevice(TOutputDevice::pcmfile);
        if (!c.nameFirst)
            player_.SetOutFilename(c.name);
        EXPECT_EQ(player_.OutputDevice(), c.reads);
        player_.StartPlay();
        EXPECT_NE(fake_.Log().find(c.call), std::string::npos) << fake_.Log();
    }
}

// Un-pausing with nothing playing is silent, while pausing then raises code 2. The log must show
// the two Pause calls back to back, in that order.
TEST_F(MpegPlayerRules, PauseNeedsAPlayAndResumingIsAlwaysQuiet) {
    EXPECT_EQ(ErrorOf([&] { player_.PausePlay(false); }), "");
    int code = -1;
    EXPECT_EQ(ErrorOf([&] { player_.PausePlay(true); }, &code), "Incorrect mode");
    EXPECT_EQ(code, 2);
    player_.StartPlay();
    player_.PausePlay(true);
    EXPECT_TRUE(player_.Paused());
    player_.StartPlay();  // resumes
    EXPECT_FALSE(player_.Paused());
    EXPECT_NE(fake_.Log().find("Pause(0);Pause(1);"), std::string::npos);
    // At the end nothing is left to pause.
    fake_.ReachEnd();
    EXPECT_EQ(ErrorOf([&] { player_.PausePlay(true); }), "Incorrect mode");
    EXPECT_FALSE(player_.Paused());
}

// RestartPlay before any input is open raises code 2; after OpenInput it plays, reaching the count
// of 2.
TEST_F(MpegPlayerRules, RestartNeedsAnOpenInput) {
    int code = -1;
    EXPECT_EQ(ErrorOf([&] { player_.RestartPlay(); }, &code), "Incorrect mode");
    EXPECT_EQ(code, 2);
    player_.OpenInput();
    player_.RestartPlay();
    EXPECT_TRUE(player_.Playing());
    EXPECT_EQ(player_.PlayedXTimes(), 2);
}

// Renaming while playing closes the input and resets the count to 0; the next StartPlay logs Close
// before opening the new name, and Play(0,0) shows the default start and end positions.
TEST_F(MpegPlayerRules, ANewStreamNameClosesTheInputAndTheNextPlayOpensIt) {
    player_.StartPlay();
    player_.SetStreamName("/music/b.mp3");
    EXPECT_FALSE(player_.Opened());
    EXPECT_FALSE(player_.Playing());
    EXPECT_EQ(player_.PlayedXTimes(), 0);
    player_.StartPlay();
    EXPECT_NE(fake_.Log().find(
                  "Close();Open(/music/b.mp3,0);GetLength();SetPriority(0);SetOutputDevice(0,);Play(0,0);"),
              std::string::npos)
        << fake_.Log();
    // Without a name there is nothing to open.
    player_.SetStreamName("");
    int code = -1;
    // An empty name is refused before the library is asked, with the player's own code 254.
    EXPECT_EQ(ErrorOf([&] { player_.StartPlay(); }, &code), "Can't play non-specified stream");
    EXPECT_EQ(code, 254);
}

// The timer settings are made between an unload and a load so that they apply to the timer created
// at load time.
TEST_F(MpegPlayerRules, TimerReportsPositionsAndTheEndThenPlayStartsOver) {
    player_.UnloadDecoder();
    player_.SetTimerFreq(2);
    player_.SetUseTimer(true);
    player_.LoadDecoder();
    std::vector<std::pair<std::int32_t, std::int32_t>> reports;
    int ends = 0;
    player_.OnPosUpdate = [&](std::int32_t pos, std::int32_t len) { reports.emplace_back(pos, len); };
    player_.OnPlayEnd = [&](QObject* sender) {
        EXPECT_EQ(sender, &player_);
        ++ends;
    };
    // Position 5000 against length 3000 is reported as (0, 3000), and that first report comes from
    // StartPlay itself, not from the timer.
    fake_.SetPosition(5000, 3000);  // beyond the length: reported as 0
    player_.StartPlay();
    ASSERT_FALSE(reports.empty());  // one report at once
    EXPECT_EQ(reports.front(), std::make_pair(0, 3000));
    fake_.SetPosition(1200, 3000);
    ASSERT_TRUE(WaitUntil([&] { return reports.back().first == 1200; }));
    // After the end the timer reports it once, with the player as sender; Playing and EndReached
    // are both cleared and the timer stops. The next StartPlay then sends Restart, brings the
    // count to 3 and starts the timer again.
    fake_.ReachEnd();
    ASSERT_TRUE(WaitUntil([&] { return ends == 1; }));
    EXPECT_FALSE(player_.Playing());
    EXPECT_FALSE(player_.EndReached());
    EXPECT_FALSE(player_.Timer()->isActive());
    player_.StartPlay();
    EXPECT_NE(fake_.Log().find("Restart();"), std::string::npos);
    EXPECT_EQ(player_.PlayedXTimes(), 3);
    EXPECT_TRUE(player_.Timer()->isActive());
}

// The fixture never turns the timer on, so the end the fake reaches is never seen: no callbacks
// run and Playing stays true.
TEST_F(MpegPlayerRules, WithoutTheTimerNoReportsAndNoEndEverCome) {
    int calls = 0;
    player_.OnPosUpdate = [&](std::int32_t, std::int32_t) { ++calls; };
    player_.OnPlayEnd = [&](QObject*) { ++calls; };
    player_.StartPlay();
    fake_.ReachEnd();
    QCoreApplication::processEvents();
    EXPECT_FALSE(player_.Timer()->isActive());
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(player_.Playing());
}

// Frequency 0 turns the timer off even though it was switched on just before, and a later
// frequency of 40 does not turn it back on.
TEST_F(MpegPlayerRules, TimerFreqZeroSwitchesTheTimerOff) {
    player_.SetUseTimer(true);
    player_.SetTimerFreq(0);
    EXPECT_FALSE(player_.UseTimer());
    player_.SetTimerFreq(40);
    EXPECT_FALSE(player_.UseTimer());
    // A timer already made keeps its interval.
    EXPECT_EQ(player_.Timer()->interval(), 0);
}

// The log must end with Close and then deinit, so the input is closed before the library is
// released.
TEST_F(MpegPlayerRules, UnloadClosesTheInputThenReleasesTheLibrary) {
    player_.StartPlay();
    player_.UnloadDecoder();
    EXPECT_FALSE(player_.Loaded());
    EXPECT_FALSE(player_.Opened());
    const std::string log = fake_.Log();
    EXPECT_EQ(log.substr(log.size() - std::string("Close();deinit();").size()), "Close();deinit();");
}

}  // namespace
}  // namespace kestra
