// A later start of the program, as the desktop's audio-CD handler or a user makes one: the running
// window comes to the front, restored when minimised, and selects the drive the start names; the
// later start itself exits at once. The drive argument works the same at the first start.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/DriveArgument.h"
#include "app/Frm_Main.h"
#include "platform/drives.h"
#include "platform/single_instance.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"
#include "ui/instance_channel.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kestra {
namespace {

using discimage::Content;

// Each case runs DriveArgumentOf on a whole argument list with "/home/u" as the working folder.
// The program name is skipped, and so are Qt's own options and the value after one that takes a
// value, such as -stylesheet. A relative path is resolved against the folder and cleaned of "..".
// Only the first argument left counts.
TEST(DriveArgument, IsTheFirstArgumentThatIsNoOptionOfQts) {
    struct Case {
        const char* name;
        QStringList arguments;
        QString expected;
    };
    const Case cases[] = {
        {"none", {"kestra"}, ""},
        {"a device", {"kestra", "/dev/sr0"}, "/dev/sr0"},
        {"the desktop's address", {"kestra", "cdda://sr0/"}, "cdda://sr0/"},
        {"a relative image", {"kestra", "rips/../album.cue"}, "/home/u/album.cue"},
        {"after Qt's options",
         {"kestra", "-platform", "xcb", "--style=fusion", "-reverse", "/dev/sr1"},
         "/dev/sr1"},
        {"an option's value is not a drive", {"kestra", "-stylesheet", "look.qss"}, ""},
        {"the first of two", {"kestra", "/dev/sr0", "/dev/sr1"}, "/dev/sr0"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags a failure with the case name, because every case fails on the same
        // source line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DriveArgumentOf(c.arguments, "/home/u"), c.expected);
    }
}

TEST(DriveArgument, NamesADeviceOrAFile) {
    struct Case {
        QString argument;
        QString source;
    };
    const Case cases[] = {
        {"cdda://sr0", "/dev/sr0"},      {"cdda://sr1/", "/dev/sr1"},
        {"cdda:///dev/sr0", "/dev/sr0"}, {"file:///home/u/a%20b.cue", "/home/u/a b.cue"},
        {"/dev/sr0", "/dev/sr0"},        {"/home/u/album.cue", "/home/u/album.cue"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriveSourceOf(c.argument), c.source) << c.argument.toStdString();
    }
}

// FindDriveSource returns the index of the entry the argument names, or -1. A symbolic link is
// followed to its target, so the "cdrom" link finds "sr0" at index 1. A file that does not exist
// and an empty argument both give -1.
TEST(DriveArgument, FindsTheEntryByPathOrThroughALink) {
    QTemporaryDir dir;
    const QString real = dir.filePath("sr0");
    // The file has to exist so that the link points at something real; it stays empty.
    QFile(real).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(real, dir.filePath("cdrom")));
    const QStringList sources = {"/dev/sr9", real, dir.filePath("b.cue")};
    EXPECT_EQ(FindDriveSource(sources, real), 1);
    EXPECT_EQ(FindDriveSource(sources, dir.filePath("cdrom")), 1);  // as /dev/cdrom names /dev/sr0
    EXPECT_EQ(FindDriveSource(sources, dir.filePath("b.cue")), 2);
    EXPECT_EQ(FindDriveSource(sources, dir.filePath("c.cue")), -1);
    EXPECT_EQ(FindDriveSource(sources, ""), -1);
}

// What one start says reaches the running copy as it was said, whatever its characters.
TEST(InstanceChannel, CarriesEachStartsArgumentWhole) {
    // The socket lives in a temporary folder, so only the channel made here can answer.
    QTemporaryDir runtime;
    const QString path = runtime.filePath("channel.socket");
    ui::InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(path));
    // The spy records each Started signal with its argument. Its wait() turns the event loop,
    // which lets the channel accept the connection.
    QSignalSpy started(&channel, &ui::InstanceChannel::Started);
    // The list holds an empty string, a newline, a backslash and non-ASCII letters; each must
    // arrive unchanged.
    const QStringList arguments = {"",
                                   "/dev/sr0",
                                   "cdda://sr0/",
                                   "/tmp/two\nlines.cue",
                                   "/tmp/back\\slash.cue",
                                   "/tmp/\u00e9t\u00e9.cue"};
    for (const QString& argument : arguments) {
        EXPECT_TRUE(ui::TellRunningInstance(path, argument));
        ASSERT_TRUE(started.wait(5000)) << argument.toStdString();
        // takeFirst removes the signal it reads, so each pass of the loop compares only its own
        // argument.
        EXPECT_EQ(started.takeFirst().at(0).toString(), argument);
    }
}

TEST(InstanceChannel, ASocketADeadRunLeftIsTakenOverAndNobodyListeningIsNoWait) {
    QTemporaryDir runtime;
    const QString path = runtime.filePath("channel.socket");
    // Nobody listens at the path yet, so telling must fail.
    EXPECT_FALSE(ui::TellRunningInstance(path, "/dev/sr0", 2000));  // nothing there: at once
    {
        // A server that listens and is destroyed at the end of the block stands for a run that has
        // ended.
        QLocalServer dead;
        ASSERT_TRUE(dead.listen(path));
    }
    // A plain file then takes the socket's name, so Listen has to replace what is already there
    // instead of failing.
    QFile(path).open(QIODevice::WriteOnly);  // a name left behind
    ui::InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(path));
    QSignalSpy started(&channel, &ui::InstanceChannel::Started);
    EXPECT_TRUE(ui::TellRunningInstance(path, "/dev/sr1"));
    ASSERT_TRUE(started.wait(5000));
    EXPECT_EQ(started.takeFirst().at(0).toString(), "/dev/sr1");
}

// Lists two disc images, a with three tracks and b with two, so the row count and the list text
// together tell which entry is selected.
class LaterStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each track is 75 sectors of tone, one second of CD audio.
        a = home.AddDisc("a", std::vector<discimage::TrackSpec>(3, {75, Content::Tone}));
        b = home.AddDisc("b", std::vector<discimage::TrackSpec>(2, {75, Content::Tone}));
        window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls),
                                            testing::StoppedDiscMci(3));
        // FormCreate fills the drive list and loads its first entry, image a; the tests start from
        // "3 rows of Disc image a.cue".
        window->FormCreate();
    }
    // Removes any drive-list override, so the next test sees the real list.
    void TearDown() override { platform::OverrideDriveList(std::nullopt); }

    // The program as the running copy: it holds the lock in a runtime folder of the test's own
    // and listens where a later start looks, as main does.
    void RunAsTheRunningCopy() {
        // The variable is set only while the lock and the channel are made, so both land in the
        // test's own folder. StartAgain passes the same folder to the child, which therefore finds
        // them.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ASSERT_TRUE(platform::AcquireSingleInstance("90duzodov3"));
        ASSERT_TRUE(channel.Listen(QString::fromStdString(platform::SingleInstanceChannel("90duzodov3"))));
        // Every argument a later start sends reaches TFrmMain::LaterStart.
        QObject::connect(&channel, &ui::InstanceChannel::Started, window.get(), &TFrmMain::LaterStart);
        // The variable is removed afterwards, not put back to any earlier value.
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // The real program started again; it must be gone at once, with status 0.
    void StartAgain(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // The offscreen platform lets the child start without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess later;
        later.setProcessEnvironment(env);
        // The build's KESTRA_BIN_DIR macro is joined to "/kestra" at compile time.
        later.start(KESTRA_BIN_DIR "/kestra", arguments);
        ASSERT_TRUE(later.waitForStarted());
        // The window's loop runs meanwhile: it answers the later start.
        ASSERT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
    }

    // Joins the row count and the selected entry into one string, so a failure shows both; "1
    // rows" is not put into the singular.
    QString Rows() const {
        return QString::number(window->ListView1->topLevelItemCount()) + " rows of " +
               window->CDROMList->currentText();
    }

    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    QTemporaryDir runtime;
    discimage::Image a, b;
    ui::InstanceChannel channel;
    std::shared_ptr<std::vector<std::string>> urls = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<TFrmMain> window;
};

TEST_F(LaterStartTest, ASecondStartBringsTheMinimisedWindowBackAndExitsAtOnce) {
    RunAsTheRunningCopy();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, 5000));
    StartAgain({});
    // Both conditions are needed, because a window can be restored and still hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isMinimized() && window->isVisible(); }, 5000));
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(Rows(), "3 rows of Disc image a.cue");  // no drive named: the list stays
}

TEST_F(LaterStartTest, ASecondStartWithADriveSelectsItInTheRunningWindow) {
    RunAsTheRunningCopy();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    StartAgain({QString::fromStdString(b.cuePath)});
    // Index 1 is image b. The wait ends once the window has handled the channel's message.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->CDROMList->currentIndex() == 1; }, 5000));
    EXPECT_EQ(Rows(), "2 rows of Disc image b.cue");
}

TEST_F(LaterStartTest, TheDriveArgumentAtStartIsTheDiscTheWindowFirstShows) {
    window->SelectDriveArgument("file://" + QString::fromStdString(b.cuePath));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(Rows(), "2 rows of Disc image b.cue");
}

// A disc image from anywhere, as a file manager's "Open with" passes it, joins the list's end.
TEST_F(LaterStartTest, AnImageFromElsewhereJoinsTheListAndIsShown) {
    // The image is written outside the test home, so it is not one of the two listed entries and
    // has to be appended at index 2.
    QTemporaryDir elsewhere;
    const discimage::Image other =
        discimage::WriteCueBin(elsewhere.path().toStdString() + "/", "other", {{75, Content::Tone}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->LaterStart(QString::fromStdString(other.cuePath));
    EXPECT_EQ(window->CDROMList->count(), 3);
    EXPECT_EQ(window->CDROMList->currentIndex(), 2);
    EXPECT_EQ(Rows(), "1 rows of Disc image other.cue");
}

TEST_F(LaterStartTest, ADriveThatIsNotThereIsNamedAndTheListStays) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A source that matches no entry is named in LblCD, and the selection stays on image a.
    window->LaterStart("/dev/no-such-drive");
    EXPECT_EQ(window->LblCD->text(), "No drive or disc image /dev/no-such-drive");
    EXPECT_EQ(Rows(), "3 rows of Disc image a.cue");
}

}  // namespace
}  // namespace kestra
