// The main window tells the user what happens: a control that cannot act now says why, a job's end
// reaches a user who looks elsewhere, the keyboard reaches every command, and the window shows
// the program's icon. Driven with real clicks, keys and a real minimise.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "app/Frm_History.h"
#include "app/Frm_Main.h"
#include "app/HistoryPlayers.h"
#include "app/TrackListView.h"
#include "disc/TrackRows.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "rip/RipJob.h"
#include "tests/disc/scripted_cddb.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_notifier.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/rip_job_wait.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"
#include "ui/program_icon.h"

namespace kestra {
namespace {

using discimage::Content;

class FeedbackWindowTest : public ::testing::Test {
protected:
    void Open() {
        window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls), mci);
        window->FormCreate();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->CboDir->setEditText(out.path());
        mci->commands.clear();
    }

    // Two drives: a long disc that a job takes a while to read, and a short one.
    void OpenTwoDiscs() {
        home.AddDisc("a", {{9000, Content::Music}, {150, Content::Music}});
        home.AddDisc("b", {{75, Content::Tone}});
        mci->StoppedDisc(2);
        Open();
        ASSERT_EQ(window->ListView1->topLevelItemCount(), 2);
    }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    void ClickRow(int row) {
        const QRect cell = window->ListView1->visualItemRect(window->ListView1->topLevelItem(row));
        QTest::mouseClick(window->ListView1->viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + 40, cell.center().y()));
    }

    void MarkRow(int row) {
        const QRect cell = window->ListView1->visualItemRect(window->ListView1->topLevelItem(row));
        QTest::mouseClick(window->ListView1->viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + 8, cell.center().y()));
    }

    // The commands a user's clicks sent; the timer's status queries come and go at any time.
    QStringList Sent() const {
        QStringList sent;
        for (const QString& command : mci->commands) {
            if (!command.startsWith("status ")) {
                sent << command;
            }
        }
        return sent;
    }

    QStringList Messages() const {
        QStringList texts;
        for (const auto& shown : dialogs.shown) {
            texts << shown.text;
        }
        return texts;
    }

    bool Running() const { return window->RipJob1 && window->RipJob1->Running(); }

    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    testing::RecordingNotifier notifier;
    QTemporaryDir out;
    std::shared_ptr<std::vector<std::string>> urls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<testing::ScriptedMci> mci = std::make_shared<testing::ScriptedMci>();
    std::unique_ptr<TFrmMain> window;
};

// While a job reads the drive, the commands that would read it too, take the disc out or empty the
// track list under the job are refused, each saying why; the job rips what was marked.
TEST_F(FeedbackWindowTest, CommandsOnTheDriveBeingRippedAreRefusedWithTheReason) {
    OpenTwoDiscs();
    MarkRow(0);
    MarkRow(1);
    Click(window->BtnToWAV);
    struct Case {
        const char* name;
        std::function<void()> act;
        std::string status;
    };
    const Case cases[] = {
        {"Play", [&] { Click(window->BtnPlay); }, "Cannot play: the drive is being ripped"},
        {"Enter on a row", [&] { QTest::keyClick(window->ListView1, Qt::Key_Return); },
         "Cannot play: the drive is being ripped"},
        {"Eject", [&] { Click(window->BtnEject); }, "Cannot eject: the drive is being ripped"},
        {"CDDB", [&] { Click(window->BtnCDDB); }, "Cannot look the disc up: the drive is being ripped"},
        {"another drive",
         [&] {
             window->CDROMList->setFocus();
             QTest::keyClick(window->CDROMList, Qt::Key_Down);
         },
         "Cannot change the drive: it is being ripped"},
        {"a later start naming another drive",
         [&] { window->LaterStart(QString::fromStdString(home.Discs()) + "b.cue"); },
         "Cannot change to " + home.Discs() + "b.cue: the drive is being ripped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->LblCD->clear();
        ASSERT_TRUE(Running());
        c.act();
        EXPECT_EQ(window->LblCD->text().toStdString(), c.status);
    }
    EXPECT_EQ(Sent(), QStringList());  // nothing reached the drive
    EXPECT_EQ(window->CDROMList->currentIndex(), 0);
    EXPECT_EQ(window->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(window->BtnEject->text(), "Eject");
    EXPECT_TRUE(Messages().isEmpty());

    ASSERT_TRUE(testing::WaitForRipJob(*window));
    EXPECT_TRUE(QFile::exists(out.filePath("Track 01.wav")));
    EXPECT_TRUE(QFile::exists(out.filePath("Track 02.wav")));
    // Once the job has ended the polls show the disc again, and Play plays.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->LblCD->text().startsWith("Cannot"); }, 10000))
        << window->LblCD->text().toStdString();
    Click(window->BtnPlay);
    EXPECT_EQ(Sent(), QStringList({"play cdaudio from 2"}));  // the row clicked last
}

TEST_F(FeedbackWindowTest, CddbWithoutADriveSaysSoAndLeavesTheBarAtZero) {
    platform::OverrideDriveList(std::vector<platform::DriveInfo>{});
    mci->Always("status cdaudio media present", "false");
    Open();
    platform::OverrideDriveList(std::nullopt);
    window->PBarCDDB->setValue(30);
    Click(window->BtnCDDB);
    EXPECT_EQ(Messages(), QStringList{"No CD drive: there is no disc to look up."});
    EXPECT_EQ(window->PBarCDDB->value(), 0);
}

// The drive is listed, but its disc cannot be opened any more (the image's data went).
TEST_F(FeedbackWindowTest, CddbWithoutADiscSaysSoAndLeavesTheBarAtZero) {
    const discimage::Image image = home.AddDisc("gone", {{150, Content::Tone}});
    mci->StoppedDisc(1);
    Open();
    ASSERT_EQ(window->ListView1->topLevelItemCount(), 1);
    // The server is a script: should the drive open after all, no lookup reaches the network.
    auto server = std::make_shared<testing::ScriptedCddb>();
    server->drive = std::make_shared<TRealAkrip>();
    window->SetCddbLibrary(server);
    std::filesystem::remove(home.Discs() + "gone.bin");
    Click(window->BtnCDDB);
    EXPECT_EQ(Messages(), QStringList{"No disc in the drive: there is nothing to look up."});
    EXPECT_EQ(window->PBarCDDB->value(), 0);
}

TEST_F(FeedbackWindowTest, WithNoDriveTheDriveBoxNamesTheFolderForDiscImages) {
    std::filesystem::remove_all(home.Discs());
    platform::OverrideDriveList(std::vector<platform::DriveInfo>{});
    mci->Always("status cdaudio media present", "false");
    Open();
    platform::OverrideDriveList(std::nullopt);
    const QString discs = QString::fromStdString(platform::DataFolder()) + "discs/";
    const QString text = "No CD drive found \u2014 put disc images (.cue/.toc) into " + discs;
    EXPECT_EQ(window->CDROMList->placeholderText(), text);
    EXPECT_EQ(window->CDROMList->toolTip(), text);
    EXPECT_TRUE(QFileInfo(discs).isDir());  // made at start, ready for the user's images
    // The polls say "no disc" on their own; the line keeps the more useful text.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return mci->commands.contains("status cdaudio media present"); }, 10000));
    EXPECT_EQ(window->LblCD->text(), text);
}

TEST_F(FeedbackWindowTest, TheKeyboardReachesTheMenusHelpQuitAndPlay) {
    home.AddDisc("k", {{75, Content::Tone}, {75, Content::Tone}, {75, Content::Tone}});
    mci->StoppedDisc(3);
    Open();

    // Alt+F opens "File", Escape closes it again.
    QMenu* file = window->menuBar()->actions().at(0)->menu();
    QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 5000));
    QTest::keyClick(file, Qt::Key_Escape);
    QTest::keyClick(window->menuBar(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // Enter on the selected row plays that track; the arrow keys chose it, not a click.
    window->ListView1->setFocus();
    QTest::keyClick(window->ListView1, Qt::Key_Down);
    QTest::keyClick(window->ListView1, Qt::Key_Down);
    QTest::keyClick(window->ListView1, Qt::Key_Return);
    EXPECT_EQ(Sent(), QStringList{"play cdaudio from 3"});

    QTest::keyClick(window.get(), Qt::Key_F1);
    EXPECT_EQ(*urls, std::vector<std::string>{HelpPageUrl().toStdString()});

    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FeedbackWindowTest, EveryWindowShowsTheProgramsIcon) {
    mci->StoppedDisc(1);
    Open();
    const QImage icon = ui::ProgramIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(icon.isNull());
    auto same = [&](const QWidget* w) { return w->windowIcon().pixmap(32, 32).toImage() == icon; };
    EXPECT_TRUE(same(window.get()));

    // The modal windows as the buttons open them; each is looked at, then closed.
    QStringList seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            seen << modal->objectName() + (same(modal) ? " icon" : " no icon");
            modal->close();
        }
    });
    look.start(20);
    Click(window->BtnHistory);
    Click(window->BtnOption);
    window->About1->trigger();
    look.stop();
    ASSERT_EQ(seen.size(), 3) << seen.join(", ").toStdString();
    for (const QString& one : seen) {
        EXPECT_TRUE(one.endsWith(" icon") && !one.endsWith("no icon")) << one.toStdString();
    }
}

// The user who minimised the window hears of the job's end from the desktop; one who watches the
// window does not get a second word.
TEST_F(FeedbackWindowTest, AJobThatEndsWhileTheWindowIsMinimisedIsNotified) {
    home.AddDisc("n", {{150, Content::Music}, {150, Content::Music}});
    mci->StoppedDisc(2);
    Open();
    MarkRow(0);
    Click(window->BtnToWAV);
    ASSERT_TRUE(testing::WaitForRipJob(*window));
    EXPECT_TRUE(notifier.shown.empty());

    MarkRow(1);
    window->showMinimized();
    QCoreApplication::processEvents();
    Click(window->BtnToWAV);
    ASSERT_TRUE(testing::WaitForRipJob(*window));
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].summary, "The rip is done");
    EXPECT_EQ(notifier.shown[0].body, window->LblMSG->text());
    EXPECT_FALSE(notifier.shown[0].body.isEmpty());
}

TEST_F(FeedbackWindowTest, AJobThatFailsWhileTheWindowIsMinimisedIsNotifiedWithTheReason) {
    home.AddDisc("f", {{150, Content::Music}});
    mci->StoppedDisc(1);
    Open();
    MarkRow(0);
    window->showMinimized();
    QCoreApplication::processEvents();
    std::filesystem::remove(home.Discs() + "f.bin");  // the disc goes before the job reads it
    Click(window->BtnToWAV);
    ASSERT_TRUE(testing::WaitForRipJob(*window));
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].summary, "The rip failed");
    EXPECT_EQ(notifier.shown[0].body, window->LblMSG->text());
}

// A "Save To:" folder that is not there yet is made, with its parents, when the job starts.
TEST_F(FeedbackWindowTest, ARipIntoAFolderThatDoesNotExistMakesIt) {
    home.AddDisc("s", {{75, Content::Tone}});
    mci->StoppedDisc(1);
    Open();
    const QString folder = out.path() + "/new/deeper";
    window->CboDir->setEditText(folder);
    MarkRow(0);
    Click(window->BtnToWAV);
    ASSERT_TRUE(testing::WaitForRipJob(*window));
    EXPECT_TRUE(QFile::exists(folder + "/Track 01.wav"));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(FeedbackWindowTest, AFolderThatCannotBeMadeIsNamedWithTheReasonAndNothingIsRead) {
    home.AddDisc("s", {{75, Content::Tone}});
    mci->StoppedDisc(1);
    Open();
    testing::WriteAll(out.filePath("taken").toStdString(), "a file where a folder should go");
    const QString folder = out.path() + "/taken/rips";
    window->CboDir->setEditText(folder);
    MarkRow(0);
    Click(window->BtnToWAV);
    ASSERT_TRUE(testing::WaitForRipJob(*window));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "error");
    EXPECT_TRUE(dialogs.shown[0].text.startsWith("Cannot make the folder " + folder + " ("))
        << dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.contains("Not a directory")) << dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(window->LblMSG->text().startsWith("Cannot make the folder"))
        << window->LblMSG->text().toStdString();
    EXPECT_TRUE(window->BtnToWAV->isEnabled());
    EXPECT_FALSE(window->BtnStop->isEnabled());
    EXPECT_TRUE(IsMarked(window->ListView1->topLevelItem(0)));
}

// The file list tells a file's type by its name: reading a file to guess its type froze the window
// for good on a special file that never answers (/proc/kmsg as root).
TEST_F(FeedbackWindowTest, TheFileListNamesTypesWithoutReadingTheFiles) {
    mci->StoppedDisc(1);
    Open();
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    testing::WriteAll(out.filePath("cover").toStdString(), png.toStdString());
    testing::WriteAll(out.filePath("notes.txt").toStdString(), png.toStdString());
    QLineEdit* box = window->CboDir->lineEdit();
    box->selectAll();
    QTest::keyClicks(box, out.path());
    QTest::keyClick(box, Qt::Key_Return);
    auto* files = static_cast<QFileSystemModel*>(window->ShellLV->model());
    auto typeOf = [&](const QString& name) {
        return files->index(out.filePath(name)).siblingAtColumn(2).data().toString();
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !typeOf("cover").isEmpty() && !typeOf("notes.txt").isEmpty(); }, 10000));
    const QMimeDatabase types;
    EXPECT_NE(typeOf("cover"), types.mimeTypeForName("image/png").comment());  // what reading would say
    EXPECT_EQ(typeOf("cover"), types.mimeTypeForName("application/octet-stream").comment());
    EXPECT_EQ(typeOf("notes.txt"), types.mimeTypeForName("text/plain").comment());
}

// With no "Save To:" folder known the tree opens at the user's home folder, in view. The tree reads
// each folder in the background and sorts what it read a moment later; before, the home folder was
// scrolled to once read, and the sort then moved it out of view, leaving the user looking at "/".
TEST_F(FeedbackWindowTest, TheFolderTreeOpensAtTheHomeFolder) {
    QTemporaryDir users;
    // Neighbours on both sides, so that the sort moves the home folder's row.
    for (const char* name : {"zeta", "alpha", "omega", "beta", "kappa", "delta", "sigma", "gamma", "user"}) {
        QDir(users.path()).mkpath(name);
    }
    const QString user = users.path() + "/user";
    for (const char* name : {"Music", "Documents", "Pictures"}) {
        QDir(user).mkpath(name);
    }
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", user.toUtf8());
    mci->StoppedDisc(1);
    window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls), mci);
    QTreeView* tree = window->ShellTV;
    auto* folders = static_cast<QFileSystemModel*>(tree->model());
    // What the tree read comes to the window's thread as events: nothing is missed by listening now.
    bool parentRead = false;
    bool sortedSince = false;
    QObject::connect(folders, &QFileSystemModel::directoryLoaded,
                     [&](const QString& path) { parentRead = parentRead || path == users.path(); });
    QObject::connect(folders, &QAbstractItemModel::layoutChanged, [&] { sortedSince = parentRead; });
    window->FormCreate();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(folders->filePath(tree->currentIndex()), user);
    EXPECT_EQ(window->CboDir->currentText(), user);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sortedSince; }, 10000));
    QTest::qWait(100);  // what the window does once the sort is over
    const QRect home = tree->visualRect(tree->currentIndex());
    EXPECT_FALSE(home.isEmpty());
    EXPECT_TRUE(tree->viewport()->rect().contains(home)) << home.y();
    EXPECT_TRUE(tree->isExpanded(tree->currentIndex()));
    qputenv("HOME", previousHome);
}

}  // namespace
}  // namespace kestra
