/*
 * Tests the rip from the main window. First come the helpers that build output file names: folder
 * rules, unsafe characters, length limits and numbers for duplicate names. RipJobTest then drives
 * a TFrmMain over a disc image with real clicks, waits until RipJob1 ends, and checks the written
 * WAV and MP3 files, row marks and icons, status text, history records and remembered folders.
 * Hooks on CDRIP1's OnBeginTrack and OnProgress let a test stop, close, minimise or open a modal
 * window at a chosen point of the reading. Dialogs are recorded, not shown, and take their answers
 * from RecordingDialogs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "app/Frm_Main.h"
#include "app/TrackListView.h"
#include "history/HistoryStore.h"
#include "platform/profile.h"
#include "rip/CDRIP.h"
#include "rip/OutputPath.h"
#include "rip/RipJob.h"
#include "tests/encode/encode_audio.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/mp3_checks.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/rip_files.h"
#include "ui/track_icons.h"

namespace kestra {
namespace {

using discimage::Content;

TEST(TrackOutputPath, FollowsTheFolderRules) {
    struct Case {
        const char* folder;
        const char* master;
        const char* sub;
        const char* ext;
        const char* path;
    };
    // A folder that is empty, blank or relative is dropped, which leaves a bare name. A trailing
    // slash is kept, giving "//". The master name is trimmed. A slash inside a name becomes "-"
    // and control characters are removed, so "../.." turns into "..-..".
    for (auto c : std::initializer_list<Case>{
             {"/music", "Track", "01", ".mp3", "/music/Track 01.mp3"},
             {"/", "Track", "01", ".wav", "/Track 01.wav"},
             {"/music/", "Track", "01", ".wav", "/music//Track 01.wav"},
             {"", "Track", "01", ".wav", "Track 01.wav"},
             {"   ", "Track", "01", ".wav", "Track 01.wav"},
             {"music", "Track", "01", ".wav", "Track 01.wav"},
             {"/music", "  Live ", "01", ".mp3", "/music/Live 01.mp3"},
             {"/music", "AC/DC", "Back/In Black", ".mp3", "/music/AC-DC Back-In Black.mp3"},
             {"/music", "Tab\there", "new\nline\x01", ".mp3", "/music/Tabhere newline.mp3"},
             {"/music", "../..", "x", ".mp3", "/music/..-.. x.mp3"},
         }) {
        EXPECT_EQ(TrackOutputPath(c.folder, c.master, c.sub, c.ext), c.path) << c.folder << "|" << c.master;
    }
}

// " (n)" goes before the extension of the last path part only. A leading dot does not start an
// extension.
TEST(NumberedFileName, PutsTheNumberBeforeTheExtensionOfTheFileName) {
    struct Case {
        const char* path;
        int number;
        const char* numbered;
    };
    for (auto c : std::initializer_list<Case>{
             {"/music/Track 01.wav", 2, "/music/Track 01 (2).wav"},
             {"Track 01.mp3", 3, "Track 01 (3).mp3"},
             {"/music/Mr. X 01.mp3", 2, "/music/Mr. X 01 (2).mp3"},
             {"/music.d/Track 01", 2, "/music.d/Track 01 (2)"},  // a dot in the folder is no extension
             {"/music/.hidden", 2, "/music/.hidden (2)"},        // nor one that begins the name
             {"/music//Track 01.wav", 12, "/music//Track 01 (12).wav"},
         }) {
        EXPECT_EQ(NumberedFileName(c.path, c.number), c.numbered) << c.path;
    }
}

TEST(NumberedFileName, AFullLengthNameIsShortenedKeepingNumberAndExtension) {
    // 400 é's would be 800 bytes. The name is cut to 254 bytes because the next whole é would pass
    // 255.
    const QString name = TrackFileName(QString(400, QChar(0x00e9)), "01", ".wav");
    ASSERT_EQ(name.toUtf8().size(), 254);  // é is two bytes; 254 is the most that whole ones reach
    const QString numbered = NumberedFileName("/m/" + name, 2);
    EXPECT_TRUE(numbered.endsWith(QChar(0x00e9) + QStringLiteral(" (2).wav")));
    // mid(3) skips "/m/", so only the file name is measured after " (2)" has taken bytes from the
    // name.
    EXPECT_LE(numbered.mid(3).toUtf8().size(), 255);
}

TEST(NumberedFileName, TheFirstFreeNumberSkipsEveryTakenName) {
    const QStringList taken = {"/m/a (2).wav", "/m/a (3).wav", "/m/a (5).wav"};
    auto isTaken = [&](const QString& name) { return taken.contains(name); };
    // Numbers are tried from 2 upwards. For a, 2 and 3 are taken, so 4 is the answer and 5 is
    // never reached. For b, 2 is free.
    EXPECT_EQ(FirstFreeNumberedFileName("/m/a.wav", isTaken), "/m/a (4).wav");
    EXPECT_EQ(FirstFreeNumberedFileName("/m/b.wav", isTaken), "/m/b (2).wav");
}

TEST(TrackOutputPath, ShortensNamesTooLongForTheFileSystemKeepingTheExtension) {
    const QString longName(400, QChar(0x00e9));  // two bytes each in UTF-8
    QString name = TrackFileName(longName, "01", ".mp3");
    EXPECT_TRUE(name.endsWith(".mp3"));
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_GE(name.toUtf8().size(), 250);
    QTemporaryDir dir;
    QFile file(dir.path() + "/" + name);
    // Opening the file shows the file system accepts a name of that length.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
}

class RipJobTest : public ::testing::Test {
protected:
    // The image is added to the test home, and the window loads it in FormCreate. CboDir points at
    // out, so every file lands there.
    void Open(const std::vector<discimage::TrackSpec>& tracks) {
        image = home.AddDisc("job", tracks);
        window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls),
                                            testing::StoppedDiscMci());
        window->FormCreate();
        window->show();
        ASSERT_EQ(window->ListView1->topLevelItemCount(), static_cast<int>(tracks.size()));
        window->CboDir->setEditText(out.path());
    }

    QTreeWidgetItem* Row(int i) { return window->ListView1->topLevelItem(i); }
    // A click on the row's check box, as the user marks a track.
    void Mark(std::initializer_list<int> rows) {
        for (int i : rows) {
            const QRect cell = window->ListView1->visualItemRect(Row(i));
            // A point 8 px in from the row's left edge hits the check box. IsMarked is asserted
            // after each click.
            QTest::mouseClick(window->ListView1->viewport(), Qt::LeftButton, {},
                              QPoint(cell.left() + 8, cell.center().y()));
            ASSERT_TRUE(IsMarked(Row(i))) << i;
        }
    }
    // A click on the row's number, then the Sub Name typed over.
    void TypeSubName(int i, const QString& name) {
        const QRect cell = window->ListView1->visualItemRect(Row(i));
        // A point 40 px in hits the row's number, which makes the row current for EdtSubName.
        QTest::mouseClick(window->ListView1->viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + 40, cell.center().y()));
        // Ctrl+A selects the old name, so the typed text replaces it.
        QTest::keyClick(window->EdtSubName, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(window->EdtSubName, name);
        ASSERT_EQ(Row(i)->text(kColSubName), name);
    }
    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // A start button clicked, then the window's event loop runs until the job it started has ended.
    void ClickAndWait(QPushButton* button) {
        Click(button);
        // The wait ends when RipJob1 is gone or no longer running, and gives up after 120 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->RipJob1 || !window->RipJob1->Running(); }, 120000));
    }
    void MinimiseAndRestore() {
        window->showMinimized();
        // Events are processed after each state change, so it is handled before the next one.
        QCoreApplication::processEvents();
        window->showNormal();
        QCoreApplication::processEvents();
    }
    // Runs `action` once on the window's thread, as a user's click, when the drive has read track
    // `track` to `percent`; the reading waits until the action is done, so it lands there.
    void AtProgress(int track, int percent, std::function<void()> action) {
        auto reading = std::make_shared<std::atomic<int>>(0);
        auto begin = window->CDRIP1->OnBeginTrack;
        // Each hook calls the window's own handler first, so the window still sees every event.
        window->CDRIP1->OnBeginTrack = [=](QObject* sender, std::uint16_t now) {
            *reading = now;
            begin(sender, now);
        };
        auto progress = window->CDRIP1->OnProgress;
        // done is mutable and captured by value, so the action runs once only. Tracks count from
        // 1: AtProgress(2, 20) acts at 20% of the second track.
        window->CDRIP1->OnProgress = [=, this, done = false](QObject* sender, std::uint16_t now) mutable {
            progress(sender, now);
            if (!done && *reading == track && now >= percent) {
                done = true;
                // The recorded value may be above percent, because progress arrives in steps.
                atPercent = now;
                QSemaphore acted;
                QMetaObject::invokeMethod(
                    window.get(),
                    [&] {
                        action();
                        acted.release();
                    },
                    Qt::QueuedConnection);
                // The reading waits on the semaphore until the queued action has run on the
                // window's thread, so the action lands at that point of the track. After 20 s it
                // goes on anyway.
                acted.tryAcquire(1, 20000);
            }
        };
    }
    QString OutFile(const char* name) { return out.path() + "/" + name; }
    bool HasIcon(int i, int icon) {
        // Icons are compared by the cache key of the picture ui::TrackIcon gives for that number.
        return Row(i)->icon(kColId).cacheKey() == ui::TrackIcon(icon).cacheKey();
    }
    bool HasDoneIcon(int i) { return HasIcon(i, 1); }
    void ExpectIdle() {
        EXPECT_TRUE(window->BtnToMP3->isEnabled());
        EXPECT_TRUE(window->BtnToWAV->isEnabled());
        EXPECT_FALSE(window->BtnStop->isEnabled());
    }

    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    QTemporaryDir out;
    discimage::Image image;
    std::shared_ptr<std::vector<std::string>> urls = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<TFrmMain> window;
    std::atomic<int> atPercent = -1;  // the progress at which AtProgress acted
};

const std::vector<discimage::TrackSpec> kFourTracks = {
    {150, Content::Music}, {80, Content::Noise}, {226, Content::Chord}, {75, Content::Tone}};

TEST_F(RipJobTest, ToMp3RipsTheMarkedRowsRecordsThemAndRemembersTheFolder) {
    Open(kFourTracks);
    window->CBoCategory->setEditText(" Pop ");
    Mark({0, 2});
    ClickAndWait(window->BtnToMP3);

    EXPECT_TRUE(dialogs.shown.empty());
    for (int track : {0, 2}) {
        QString path = OutFile(track == 0 ? "Track 01.mp3" : "Track 03.mp3");
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        auto decoded = testing::DecodeMp3(path.toStdString(), out.filePath("decoded.wav").toStdString());
        ASSERT_TRUE(decoded.ok);
        // The Info frame tells mpg123 the encoder's delay and padding: exactly the track's samples.
        EXPECT_EQ(decoded.Frames(), kFourTracks[track].sectors * 588u);
        // The tag: the row's names, its number of the disc's four.
        const testing::ReadTag tag = testing::TagLibTag(path.toStdString());
        EXPECT_EQ(tag.frames, (testing::TagFrames{{"TIT2", Row(track)->text(kColSubName).toStdString()},
                                                  {"TPE1", Row(track)->text(kColMasterName).toStdString()},
                                                  {"TRCK", std::to_string(track + 1) + "/4"}}));
        EXPECT_FALSE(IsMarked(Row(track)));
        EXPECT_TRUE(HasDoneIcon(track));
    }
    EXPECT_FALSE(QFile::exists(OutFile("Track 02.mp3")));
    EXPECT_FALSE(HasDoneIcon(1));
    // No verification server answers in this test, so the result is reported as not verified.
    EXPECT_EQ(window->LblMSG->text(), "Not verified: no answer from the AccurateRip database");
    ExpectIdle();

    THistoryStore history;
    // History keys come in track order.
    ASSERT_EQ(history.ListHistoryKeys(), QStringList({OutFile("Track 01.mp3"), OutFile("Track 03.mp3")}));
    HistoryRecord record = history.ReadHistoryRecord(OutFile("Track 03.mp3"));
    EXPECT_FALSE(record.date.isEmpty());
    EXPECT_EQ(record.c, "Pop");
    EXPECT_EQ(ListSaveToFolders(), QStringList({out.path()}));
    // The folder is kept once in the list.
    EXPECT_EQ(window->CboDir->count(), 1);
    EXPECT_EQ(window->CboDir->currentText(), out.path());
}

TEST_F(RipJobTest, ToWavWritesTheImagesBytes) {
    Open(kFourTracks);
    Mark({1, 3});
    ClickAndWait(window->BtnToWAV);
    for (int track : {1, 3}) {
        auto wav = testing::ReadWav(OutFile(track == 1 ? "Track 02.wav" : "Track 04.wav").toStdString());
        EXPECT_EQ(wav.data, discimage::ReadTrackBytes(image, track));
        // dataSize in the header must equal the bytes that follow.
        EXPECT_EQ(wav.dataSize, wav.data.size());
    }
    EXPECT_EQ(THistoryStore().ListHistoryKeys().size(), 2);
}

TEST_F(RipJobTest, NoMarkedRowStillRemembersTheFolder) {
    Open(kFourTracks);
    ClickAndWait(window->BtnToMP3);
    // With no marked row there is no history record, yet the folder is still remembered.
    EXPECT_TRUE(THistoryStore().ListHistoryKeys().isEmpty());
    EXPECT_EQ(ListSaveToFolders(), QStringList({out.path()}));
}

TEST_F(RipJobTest, StopDuringTheSecondOfThreeKeepsWhatWasWrittenAndShowsItAsPartial) {
    // The 900-sector middle track leaves time to stop at 20% of it.
    Open({{150, Content::Music}, {900, Content::Music}, {150, Content::Music}});
    Mark({0, 1, 2});
    QString titleDuring;
    AtProgress(2, 20, [&] {
        titleDuring = window->windowTitle();
        Click(window->BtnStop);
    });
    ClickAndWait(window->BtnToWAV);
    ASSERT_GE(atPercent, 20);
    // The task bar shows how far the job got while it runs, and the plain title after it.
    EXPECT_TRUE(QRegularExpression("^\\d+ % \u2013 KESTRA$").match(titleDuring).hasMatch())
        << titleDuring.toStdString();
    EXPECT_EQ(window->windowTitle(), "KESTRA");

    auto second = testing::ReadWav(OutFile("Track 02.wav").toStdString());
    EXPECT_GT(second.data.size(), 0u);
    // The file holds fewer bytes than all 900 × 2352 = 2116800.
    EXPECT_LT(second.data.size(), 900u * 2352);
    EXPECT_EQ(second.dataSize, second.data.size());
    EXPECT_FALSE(QFile::exists(OutFile("Track 03.wav")));
    EXPECT_EQ(THistoryStore().ListHistoryKeys(),
              QStringList({OutFile("Track 01.wav"), OutFile("Track 02.wav")}));

    // The user sees how far the stopped track got, and its row does not pass for a finished one:
    // it keeps its mark, so the next rip takes it again, and shows the partial picture.
    auto stopped = QRegularExpression("^Track2 stopped at (\\d+)%$").match(window->LblMSG->text());
    ASSERT_TRUE(stopped.hasMatch()) << window->LblMSG->text().toStdString();
    // The reported percent is at least the one at which Stop was clicked.
    EXPECT_GE(stopped.captured(1).toInt(), atPercent);
    EXPECT_LT(stopped.captured(1).toInt(), 100);
    // The progress bar goes back to 0.
    EXPECT_EQ(window->ProgressBar1->value(), 0);
    EXPECT_FALSE(IsMarked(Row(0)));
    EXPECT_TRUE(HasDoneIcon(0));
    EXPECT_TRUE(IsMarked(Row(1)));
    EXPECT_TRUE(HasIcon(1, 2));
    EXPECT_TRUE(IsMarked(Row(2)));
    EXPECT_TRUE(HasIcon(2, 0));
    ExpectIdle();
}

TEST_F(RipJobTest, StopDuringAnMp3JobOfFourWorkersShowsTheRowsInTrackOrder) {
    Open({{150, Content::Music}, {900, Content::Music}, {150, Content::Music}});
    Mark({0, 1, 2});
    // Set before the click, so the job starts with four workers.
    window->RipJob1->SetEncoderWorkers(4);
    // The workers encode behind the reading, so the click comes while the drive reads track 2.
    AtProgress(2, 20, [&] { Click(window->BtnStop); });
    ClickAndWait(window->BtnToMP3);

    EXPECT_TRUE(QFile::exists(OutFile("Track 01.mp3")));
    EXPECT_GT(QFileInfo(OutFile("Track 02.mp3")).size(), 0);
    EXPECT_FALSE(QFile::exists(OutFile("Track 03.mp3")));
    EXPECT_EQ(THistoryStore().ListHistoryKeys(),
              QStringList({OutFile("Track 01.mp3"), OutFile("Track 02.mp3")}));
    EXPECT_TRUE(QRegularExpression("^Track2 stopped at \\d+%$").match(window->LblMSG->text()).hasMatch())
        << window->LblMSG->text().toStdString();
    EXPECT_FALSE(IsMarked(Row(0)));
    EXPECT_TRUE(HasDoneIcon(0));
    EXPECT_TRUE(IsMarked(Row(1)));
    EXPECT_TRUE(HasIcon(1, 2));
    EXPECT_TRUE(IsMarked(Row(2)));
    EXPECT_TRUE(HasIcon(2, 0));
    EXPECT_EQ(window->ProgressBar1->value(), 0);
    ExpectIdle();
}

// Before, the job ran inside the click handler: a modal window opened during it held the reading
// until it closed. Now the job goes on behind it and ends with the same files and records.
TEST_F(RipJobTest, TheRipGoesOnWhileAModalWindowIsOpen) {
    for (const char* which : {"History", "Option"}) {
        SCOPED_TRACE(which);
        // Each pass starts from a new window.
        window.reset();
        Open({{9000, Content::Music}, {150, Content::Music}});  // two minutes, then two seconds
        // A folder of its own per pass keeps the files apart, so the second pass is not asked
        // whether to replace the first pass's files.
        const QString folder = out.path() + "/" + which;
        QDir().mkpath(folder);
        window->CboDir->setEditText(folder);
        Mark({0, 1});
        QPushButton* opens = QString(which) == "History" ? window->BtnHistory : window->BtnOption;
        // The hook's action only queues the click and returns, so the reading is released at once.
        // Clicking inside the action would keep the action from returning while the modal window
        // was open.
        AtProgress(1, 5, [&] { QTimer::singleShot(0, window.get(), [&] { Click(opens); }); });
        int atOpen = -1;
        bool endedWhileOpen = false;
        bool grewWhileOpen = false;
        QTimer watch;
        // Every 5 ms the timer checks for a modal window. On first seeing one it notes the
        // progress. It closes the window once the job has ended or progress has grown 20 points,
        // which proves the rip went on behind it.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) {
                return;
            }
            const int now = window->ProgressBar1->value();
            if (atOpen < 0) {
                atOpen = now;
            }
            endedWhileOpen = !window->RipJob1->Running();
            grewWhileOpen = now >= atOpen + 20;
            if (endedWhileOpen || grewWhileOpen) {
                modal->close();
            }
        });
        watch.start(5);
        ClickAndWait(window->BtnToWAV);
        watch.stop();
        ASSERT_GE(atOpen, 0) << "the window was opened";
        EXPECT_TRUE(endedWhileOpen || grewWhileOpen);
        for (int track : {0, 1}) {
            // The number is padded to two digits: track 0 gives "Track 01.wav".
            const QString name = folder + QStringLiteral("/Track %1.wav").arg(track + 1, 2, 10, QChar('0'));
            EXPECT_EQ(testing::ReadWav(name.toStdString()).data, discimage::ReadTrackBytes(image, track));
        }
        EXPECT_EQ(window->LblMSG->text(), "Not verified: no answer from the AccurateRip database");
        ExpectIdle();
    }
}

TEST_F(RipJobTest, MinimisingAndRestoringKeepsTheMarksAndNames) {
    Open(kFourTracks);
    Mark({1, 3});
    TypeSubName(2, "Intro");
    MinimiseAndRestore();
    EXPECT_TRUE(IsMarked(Row(1)));
    EXPECT_TRUE(IsMarked(Row(3)));
    EXPECT_EQ(Row(2)->text(kColSubName), "Intro");
}

TEST_F(RipJobTest, MinimisingAndRestoringDuringARipRipsEveryMarkedTrack) {
    Open({{600, Content::Music}, {75, Content::Noise}, {75, Content::Chord}, {75, Content::Tone}});
    Mark({0, 1, 2, 3});
    // Minimising and restoring happens at 20% of the 600-sector first track.
    AtProgress(1, 20, [&] { MinimiseAndRestore(); });
    ClickAndWait(window->BtnToWAV);
    ASSERT_GE(atPercent, 20);
    for (const char* name : {"Track 01.wav", "Track 02.wav", "Track 03.wav", "Track 04.wav"}) {
        EXPECT_TRUE(QFile::exists(OutFile(name))) << name;
    }
    EXPECT_EQ(THistoryStore().ListHistoryKeys().size(), 4);
}

TEST_F(RipJobTest, ClosingDuringARipAsksAndYesStopsItAndCloses) {
    Open({{900, Content::Music}, {150, Content::Music}});
    Mark({0, 1});
    // The quit question is answered yes.
    dialogs.confirmAnswer = true;
    AtProgress(1, 20, [&] { window->close(); });
    ClickAndWait(window->BtnToWAV);
    ASSERT_GE(atPercent, 20);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "confirm");
    EXPECT_EQ(dialogs.shown[0].text, "A rip is running. Stop it and quit?");
    EXPECT_FALSE(window->isVisible());
    // Track 1 is cut short at fewer than its 900 × 2352 bytes.
    EXPECT_LT(testing::ReadWav(OutFile("Track 01.wav").toStdString()).data.size(), 900u * 2352);
    EXPECT_FALSE(QFile::exists(OutFile("Track 02.wav")));
    EXPECT_TRUE(window->LblMSG->text().startsWith("Track1 stopped at"));
}

TEST_F(RipJobTest, ClosingDuringARipAndAnsweringNoGoesOnRipping) {
    Open({{900, Content::Music}, {150, Content::Music}});
    Mark({0, 1});
    // After a no, the rip runs on to the end with whole files.
    dialogs.confirmAnswer = false;
    AtProgress(1, 20, [&] { window->close(); });
    ClickAndWait(window->BtnToWAV);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "confirm");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(testing::ReadWav(OutFile("Track 01.wav").toStdString()).data,
              discimage::ReadTrackBytes(image, 0));
    EXPECT_EQ(testing::ReadWav(OutFile("Track 02.wav").toStdString()).data,
              discimage::ReadTrackBytes(image, 1));
    EXPECT_EQ(window->LblMSG->text(), "Not verified: no answer from the AccurateRip database");

    // With no rip running, closing asks nothing.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // The count stays 1, so the second close asked nothing.
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(RipJobTest, AnErrorEndsTheJobShowsItAndKeepsTheMark) {
    Open(kFourTracks);
    // The folder is there when the job starts (one that is not is made then) and a file takes its
    // place as the job begins: the job cannot write there.
    const QString folder = out.filePath("gone");
    window->CboDir->setEditText(folder);
    auto begin = window->CDRIP1->OnBeginTrack;
    // Once the folder is gone, a plain file takes its name, so writing into it fails.
    window->CDRIP1->OnBeginTrack = [&, folder](QObject* sender, std::uint16_t track) {
        begin(sender, track);
        if (QDir(folder).removeRecursively()) {
            QFile blocker(folder);
            blocker.open(QIODevice::WriteOnly);
        }
    };
    Mark({1, 2});
    ClickAndWait(window->BtnToMP3);

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "error");
    EXPECT_EQ(dialogs.shown[0].caption, "Kestra");
    EXPECT_TRUE(IsMarked(Row(1)));
    EXPECT_TRUE(IsMarked(Row(2)));
    EXPECT_TRUE(window->LblMSG->text().startsWith("Track2 failed"));
    // After an error nothing is recorded and the folder is not remembered.
    EXPECT_TRUE(THistoryStore().ListHistoryKeys().isEmpty());
    EXPECT_TRUE(ListSaveToFolders().isEmpty());
    ExpectIdle();
}

TEST_F(RipJobTest, ATrackTheLibraryCannotOpenIsAnErrorThatEndsTheJob) {
    Open(kFourTracks);
    Mark({1, 3});
    // The disc goes away after the table was read: the library refuses to open the track.
    auto begin = window->CDRIP1->OnBeginTrack;
    // Both image files are removed once the first marked track begins, so the library refuses to
    // open track 2.
    window->CDRIP1->OnBeginTrack = [&](QObject* sender, std::uint16_t track) {
        begin(sender, track);
        QFile::remove(QString::fromStdString(image.binPath));
        QFile::remove(QString::fromStdString(image.cuePath));
    };
    ClickAndWait(window->BtnToMP3);

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "error");
    EXPECT_EQ(dialogs.shown[0].caption, "Kestra");
    // The dialog's text ends with a full stop, and the label's does not.
    EXPECT_EQ(dialogs.shown[0].text, "Track2 could not be read from the disc.");
    EXPECT_EQ(window->LblMSG->text(), "Track2 could not be read from the disc");
    EXPECT_FALSE(QFile::exists(OutFile("Track 02.mp3")));
    EXPECT_FALSE(QFile::exists(OutFile("Track 04.mp3")));
    EXPECT_TRUE(IsMarked(Row(1)));
    EXPECT_TRUE(IsMarked(Row(3)));
    EXPECT_FALSE(HasDoneIcon(1));
    EXPECT_TRUE(THistoryStore().ListHistoryKeys().isEmpty());
    EXPECT_TRUE(ListSaveToFolders().isEmpty());
    EXPECT_EQ(window->ProgressBar1->value(), 0);
    ExpectIdle();
}

TEST_F(RipJobTest, AFileOfTheSameNameIsReplacedKeptBesideOrSkippedAsTheUserAnswers) {
    // CloseBox is -1, the dialog closed without an answer; like Skip, it leaves the file alone and
    // rips nothing.
    enum { Replace, KeepBoth, Skip, CloseBox = -1 };
    struct Case {
        int answer;
        bool ripped;          // the track's bytes were written
        const char* written;  // where, and under which name it is recorded
    };
    for (auto c : std::initializer_list<Case>{{Replace, true, "Track 01.wav"},
                                              {KeepBoth, true, "Track 01 (2).wav"},
                                              {Skip, false, ""},
                                              {CloseBox, false, ""}}) {
        SCOPED_TRACE(c.answer);
        QTemporaryDir folder;
        const QString mine = folder.filePath("Track 01.wav");
        // The user's own file sits where track 1 would go.
        testing::WriteAll(mine.toStdString(), "the user's own recording");
        window.reset();
        dialogs.shown.clear();
        // The single answer answers the one question the job asks.
        dialogs.choices = {c.answer};
        Open(kFourTracks);
        window->CboDir->setEditText(folder.path());
        Mark({0, 1});
        ClickAndWait(window->BtnToWAV);

        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, "choose");
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(mine + " already exists."));
        EXPECT_TRUE(dialogs.shown[0].text.contains("Track 01 (2).wav"));
        EXPECT_EQ(dialogs.shown[0].answers, QStringList({"Replace", "Keep both", "Skip"}));
        if (c.answer != Replace) {
            EXPECT_EQ(testing::ReadAll(mine.toStdString()), "the user's own recording");
        }
        // Track 2 has no clash, so it is recorded in every case.
        QStringList recorded = {folder.filePath("Track 02.wav")};
        if (c.ripped) {
            const QString path = folder.filePath(c.written);
            EXPECT_EQ(testing::ReadWav(path.toStdString()).data, discimage::ReadTrackBytes(image, 0));
            recorded.prepend(path);
        } else {
            EXPECT_FALSE(QFile::exists(folder.filePath("Track 01 (2).wav")));
        }
        // A skipped track was not ripped, so it stays marked for the next rip.
        EXPECT_EQ(IsMarked(Row(0)), !c.ripped);
        EXPECT_EQ(THistoryStore().ListHistoryKeys(), recorded);
        for (const QString& key : THistoryStore().ListHistoryKeys()) {
            // The history is emptied, so the next pass starts with no keys.
            THistoryStore().EraseHistoryRecord(key);
        }
    }
}

TEST_F(RipJobTest, TwoRowsOfOneJobWithTheSameNameWriteTwoFiles) {
    Open(kFourTracks);
    TypeSubName(0, "Intro");
    TypeSubName(2, "Intro");
    Mark({0, 2});
    ClickAndWait(window->BtnToWAV);
    // The job asks nothing: the second file of the job gets the next free number.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(testing::ReadWav(OutFile("Track Intro.wav").toStdString()).data,
              discimage::ReadTrackBytes(image, 0));
    EXPECT_EQ(testing::ReadWav(OutFile("Track Intro (2).wav").toStdString()).data,
              discimage::ReadTrackBytes(image, 2));
    EXPECT_EQ(THistoryStore().ListHistoryKeys(),
              QStringList({OutFile("Track Intro.wav"), OutFile("Track Intro (2).wav")}));
}

TEST_F(RipJobTest, AHistoryFileThatCannotBeWrittenLeavesTheTrackCompletedAndSaysSo) {
    const QString historyFile = QString::fromStdString(home.File(kHistoryFileName));
    testing::WriteAll(historyFile.toStdString(), "");
    // The history file is read-only, so recording fails while the files themselves are still
    // written.
    ASSERT_TRUE(QFile::setPermissions(historyFile, QFile::ReadOwner | QFile::ReadUser));
    Open(kFourTracks);
    Mark({0, 1});
    ClickAndWait(window->BtnToWAV);

    for (int track : {0, 1}) {
        EXPECT_TRUE(QFile::exists(OutFile(track == 0 ? "Track 01.wav" : "Track 02.wav")));
        EXPECT_FALSE(IsMarked(Row(track)));
        EXPECT_TRUE(HasDoneIcon(track));
    }
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "message");
    const QString text = dialogs.shown[0].text;
    EXPECT_TRUE(text.contains(OutFile("Track 01.wav"))) << text.toStdString();
    EXPECT_TRUE(text.contains(OutFile("Track 02.wav"))) << text.toStdString();
    EXPECT_TRUE(text.contains("not recorded in the history")) << text.toStdString();
    EXPECT_TRUE(text.contains("Unable to write to " + historyFile)) << text.toStdString();
    EXPECT_FALSE(window->LblMSG->text().contains("failed")) << window->LblMSG->text().toStdString();
    EXPECT_EQ(ListSaveToFolders(), QStringList({out.path()}));
    ExpectIdle();
}

TEST_F(RipJobTest, NamesWithSlashesStayInTheChosenFolder) {
    Open(kFourTracks);
    // Row 0 is made current, so both edits go to it. Slashes become dashes in the file name, but
    // the row keeps the text as typed.
    window->ListView1->setCurrentItem(Row(0));
    window->EdtMasterName->setText("AC/DC");
    window->EdtSubName->setText("../escape");
    Mark({0});
    ClickAndWait(window->BtnToWAV);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(QFile::exists(OutFile("AC-DC ..-escape.wav")));
    EXPECT_EQ(Row(0)->text(kColSubName), "../escape");
}

TEST_F(RipJobTest, CategoriesAreAddedOnceIgnoringSurroundingBlanks) {
    Open(kFourTracks);
    // "Pop" is added. " Pop " trims to the same name and brings the error. "pop" differs in case
    // and is added. The four dialogs are three prompts, with the error third at index 2.
    dialogs.inputs = {"Pop", " Pop ", "pop"};
    for (int i = 0; i < 3; ++i) {
        Click(window->BtnAddC);
    }
    EXPECT_EQ(ListCategories(), QStringList({"Pop", "pop"}));
    EXPECT_EQ(window->CBoCategory->currentText(), "pop");
    ASSERT_EQ(dialogs.shown.size(), 4u);
    EXPECT_EQ(dialogs.shown[0].caption, "Input new category");
    EXPECT_EQ(dialogs.shown[0].text, "New category:");
    EXPECT_EQ(dialogs.shown[2].kind, "message");
    EXPECT_EQ(dialogs.shown[2].text, "Input error!");
}

TEST_F(RipJobTest, TheCategoryListLoadsWithAGapAsAnEmptyName) {
    // Keys 1, 2 and 4 are written. Loading gives Pop, Jazz and an empty name for the missing key
    // 3, and Folk at key 4 is not loaded.
    platform::IniFile categories(home.File("90zc.ini"));
    categories.WriteString("c", "1", "Pop");
    categories.WriteString("c", "2", "Jazz");
    categories.WriteString("c", "4", "Folk");
    Open(kFourTracks);
    QStringList items;
    for (int i = 0; i < window->CBoCategory->count(); ++i) {
        items << window->CBoCategory->itemText(i);
    }
    EXPECT_EQ(items, QStringList({"Pop", "Jazz", ""}));
    EXPECT_EQ(window->CBoCategory->currentText(), "");
}

}  // namespace
}  // namespace kestra
