#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "app/Frm_Main.h"
#include "app/TrackListView.h"
#include "history/HistoryStore.h"
#include "platform/profile.h"
#include "rip/CDRIP.h"
#include "rip/OutputPath.h"
#include "tests/encode/encode_audio.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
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

TEST(TrackOutputPath, ShortensNamesTooLongForTheFileSystemKeepingTheExtension) {
    const QString longName(400, QChar(0x00e9));  // two bytes each in UTF-8
    QString name = TrackFileName(longName, "01", ".mp3");
    EXPECT_TRUE(name.endsWith(".mp3"));
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_GE(name.toUtf8().size(), 250);
    QTemporaryDir dir;
    QFile file(dir.path() + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
}

class RipJobTest : public ::testing::Test {
protected:
    void Open(const std::vector<discimage::TrackSpec>& tracks) {
        image = home.AddDisc("job", tracks);
        window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls));
        window->FormCreate();
        window->show();
        ASSERT_EQ(window->ListView1->topLevelItemCount(), static_cast<int>(tracks.size()));
        window->CboDir->setEditText(out.path());
    }

    QTreeWidgetItem* Row(int i) { return window->ListView1->topLevelItem(i); }
    void Mark(std::initializer_list<int> rows) {
        for (int i : rows) {
            SetMarked(Row(i), true);
        }
    }
    QString OutFile(const char* name) { return out.path() + "/" + name; }
    bool HasDoneIcon(int i) { return Row(i)->icon(kColId).cacheKey() == ui::TrackIcon(1).cacheKey(); }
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
};

const std::vector<discimage::TrackSpec> kFourTracks = {
    {150, Content::Music}, {80, Content::Noise}, {226, Content::Chord}, {75, Content::Tone}};

TEST_F(RipJobTest, ToMp3RipsTheMarkedRowsRecordsThemAndRemembersTheFolder) {
    Open(kFourTracks);
    window->CBoCategory->setEditText(" Pop ");
    Mark({0, 2});
    window->BtnToMP3->click();

    EXPECT_TRUE(dialogs.shown.empty());
    for (int track : {0, 2}) {
        QString path = OutFile(track == 0 ? "Track 01.mp3" : "Track 03.mp3");
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        auto decoded = testing::DecodeMp3(path.toStdString(), out.filePath("decoded.wav").toStdString());
        ASSERT_TRUE(decoded.ok);
        // Without a VBR header nothing tells mpg123 the encoder's delay and padding, so the decoded
        // audio is the track plus at most about two MP3 frames (1152 samples each).
        const std::size_t trackFrames = kFourTracks[track].sectors * 588u;
        EXPECT_GE(decoded.Frames(), trackFrames);
        EXPECT_LE(decoded.Frames(), trackFrames + 3 * 1152u);
        EXPECT_FALSE(IsMarked(Row(track)));
        EXPECT_TRUE(HasDoneIcon(track));
    }
    EXPECT_FALSE(QFile::exists(OutFile("Track 02.mp3")));
    EXPECT_FALSE(HasDoneIcon(1));
    EXPECT_EQ(window->LblMSG->text(), "End ripping Track3");
    ExpectIdle();

    THistoryStore history;
    ASSERT_EQ(history.ListHistoryKeys(), QStringList({OutFile("Track 01.mp3"), OutFile("Track 03.mp3")}));
    HistoryRecord record = history.ReadHistoryRecord(OutFile("Track 03.mp3"));
    EXPECT_FALSE(record.date.isEmpty());
    EXPECT_EQ(record.c, "Pop");
    EXPECT_EQ(ListSaveToFolders(), QStringList({out.path()}));
    EXPECT_EQ(window->CboDir->count(), 1);
    EXPECT_EQ(window->CboDir->currentText(), out.path());
}

TEST_F(RipJobTest, ToWavWritesTheImagesBytes) {
    Open(kFourTracks);
    Mark({1, 3});
    window->BtnToWAV->click();
    for (int track : {1, 3}) {
        auto wav = testing::ReadWav(OutFile(track == 1 ? "Track 02.wav" : "Track 04.wav").toStdString());
        EXPECT_EQ(wav.data, discimage::ReadTrackBytes(image, track));
        EXPECT_EQ(wav.dataSize, wav.data.size());
    }
    EXPECT_EQ(THistoryStore().ListHistoryKeys().size(), 2);
}

TEST_F(RipJobTest, NoMarkedRowStillRemembersTheFolder) {
    Open(kFourTracks);
    window->BtnToMP3->click();
    EXPECT_TRUE(THistoryStore().ListHistoryKeys().isEmpty());
    EXPECT_EQ(ListSaveToFolders(), QStringList({out.path()}));
}

TEST_F(RipJobTest, StopDuringTheSecondOfThreeKeepsWhatWasWritten) {
    Open({{150, Content::Music}, {900, Content::Music}, {150, Content::Music}});
    Mark({0, 1, 2});
    auto progress = window->CDRIP1->OnProgress;
    bool stopped = false;
    window->CDRIP1->OnProgress = [&](QObject* sender, std::uint16_t percent) {
        progress(sender, percent);
        if (!stopped && window->LblMSG->text() == "Begin ripping Track2" && percent >= 20) {
            stopped = true;
            window->BtnStop->click();
        }
    };
    window->BtnToWAV->click();
    ASSERT_TRUE(stopped);

    auto second = testing::ReadWav(OutFile("Track 02.wav").toStdString());
    EXPECT_GT(second.data.size(), 0u);
    EXPECT_LT(second.data.size(), 900u * 2352);
    EXPECT_EQ(second.dataSize, second.data.size());
    EXPECT_FALSE(QFile::exists(OutFile("Track 03.wav")));
    EXPECT_FALSE(IsMarked(Row(0)));
    EXPECT_FALSE(IsMarked(Row(1)));
    EXPECT_TRUE(IsMarked(Row(2)));
    EXPECT_EQ(THistoryStore().ListHistoryKeys(), QStringList({OutFile("Track 01.wav"), OutFile("Track 02.wav")}));
    ExpectIdle();
}

TEST_F(RipJobTest, ClosingTheWindowStopsTheRip) {
    Open({{900, Content::Music}, {150, Content::Music}});
    Mark({0, 1});
    auto progress = window->CDRIP1->OnProgress;
    bool closed = false;
    window->CDRIP1->OnProgress = [&](QObject* sender, std::uint16_t percent) {
        progress(sender, percent);
        if (!closed && percent >= 20) {
            closed = true;
            window->close();
        }
    };
    window->BtnToWAV->click();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(window->isVisible());
    EXPECT_LT(testing::ReadWav(OutFile("Track 01.wav").toStdString()).data.size(), 900u * 2352);
    EXPECT_FALSE(QFile::exists(OutFile("Track 02.wav")));
}

TEST_F(RipJobTest, AnErrorEndsTheJobShowsItAndKeepsTheMark) {
    Open(kFourTracks);
    QFile blocker(out.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    window->CboDir->setEditText(blocker.fileName());  // a file where a folder should be
    Mark({1, 2});
    window->BtnToMP3->click();

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "error");
    EXPECT_EQ(dialogs.shown[0].caption, "Kestra");
    EXPECT_TRUE(IsMarked(Row(1)));
    EXPECT_TRUE(IsMarked(Row(2)));
    EXPECT_TRUE(window->LblMSG->text().startsWith("Track2 failed"));
    EXPECT_TRUE(THistoryStore().ListHistoryKeys().isEmpty());
    EXPECT_TRUE(ListSaveToFolders().isEmpty());
    ExpectIdle();
}

TEST_F(RipJobTest, ATrackTheLibraryCannotOpenIsReportedUnrecordedAndKeepsItsMark) {
    Open(kFourTracks);
    Mark({1});
    // The disc goes away after the table was read: the library refuses to open the track.
    auto begin = window->CDRIP1->OnBeginTrack;
    window->CDRIP1->OnBeginTrack = [&](QObject* sender, std::uint16_t track) {
        begin(sender, track);
        QFile::remove(QString::fromStdString(image.binPath));
        QFile::remove(QString::fromStdString(image.cuePath));
    };
    window->BtnToMP3->click();

    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(window->LblMSG->text(), "Track2 could not be read");
    EXPECT_FALSE(QFile::exists(OutFile("Track 02.mp3")));
    EXPECT_TRUE(IsMarked(Row(1)));
    EXPECT_FALSE(HasDoneIcon(1));
    EXPECT_TRUE(THistoryStore().ListHistoryKeys().isEmpty());
    ExpectIdle();
}

TEST_F(RipJobTest, NamesWithSlashesStayInTheChosenFolder) {
    Open(kFourTracks);
    window->ListView1->setCurrentItem(Row(0));
    window->EdtMasterName->setText("AC/DC");
    window->EdtSubName->setText("../escape");
    Mark({0});
    window->BtnToWAV->click();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(QFile::exists(OutFile("AC-DC ..-escape.wav")));
    EXPECT_EQ(Row(0)->text(kColSubName), "../escape");
}

TEST_F(RipJobTest, CategoriesAreAddedOnceIgnoringSurroundingBlanks) {
    Open(kFourTracks);
    dialogs.inputs = {"Pop", " Pop ", "pop"};
    for (int i = 0; i < 3; ++i) {
        window->BtnAddC->click();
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
