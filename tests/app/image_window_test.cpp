// The main window over the images of its data folder as a user meets them: an image added during
// the run, images that cannot be read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <memory>

#include "app/Frm_Main.h"
#include "disc/TrackList.h"
#include "platform/drives.h"
#include "tests/fixtures/rip_job_wait.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"
#include "tools/disc_image.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::TempHome;

class ImageWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<TFrmMain> MakeWindow() {
        auto w = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls),
                                            testing::StoppedDiscMci());
        w->FormCreate();
        w->show();
        return w;
    }
    static void ChooseDrive(TFrmMain& w, Qt::Key key) {
        w.CDROMList->setFocus();
        QTest::keyClick(w.CDROMList, key);
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    TempHome home;
    testing::RecordingDialogs dialogs;
    std::shared_ptr<std::vector<std::string>> urls = std::make_shared<std::vector<std::string>>();
};

TEST_F(ImageWindowTest, AnImageAddedDuringTheRunDoesNotShiftWhatAnEntryOpens) {
    home.AddDisc("b", {{150, Content::Tone}, {150, Content::Tone}});
    home.AddDisc("c", {{150, Content::Tone}, {150, Content::Tone}, {150, Content::Tone}});
    auto w = MakeWindow();
    ASSERT_TRUE(w->CDROMList->currentText().endsWith("b.cue"));
    ChooseDrive(*w, Qt::Key_Down);
    ASSERT_TRUE(w->CDROMList->currentText().endsWith("c.cue"));
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 3);

    // a.cue sorts first: a list taken again would put it where b.cue was.
    discimage::WriteCueBin(home.Discs(), "a", {{75, Content::Tone}});
    ChooseDrive(*w, Qt::Key_Up);
    ASSERT_TRUE(w->CDROMList->currentText().endsWith("b.cue"));
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(w->ListView1->topLevelItem(0)->text(3), "00:02,00");
}

TEST_F(ImageWindowTest, AnImageThatCannotBeReadSaysWhyInTheStatusLine) {
    Write(home.Discs() + "f.cue", "FILE \"f.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    ASSERT_EQ(mkfifo((home.Discs() + "f.bin").c_str(), 0600), 0);
    Write(home.Discs() + "m.cue", "FILE \"m.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    Write(home.Discs() + "x.cue", "FILE \"x.bin\" BINARY\nTRACK 66 AUDIO\nINDEX 01 00:00:00\n");
    Write(home.Discs() + "x.bin", std::string(300 * 2352, '\0'));
    platform::RefreshDriveList();

    // Built at all: a FIFO once blocked the window's construction and the sheet crashed libcdio.
    auto w = MakeWindow();
    ASSERT_TRUE(w->CDROMList->currentText().endsWith("f.cue: f.bin is not a regular file"));
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 0);
    EXPECT_EQ(w->LblMSG->text(), "f.cue: f.bin is not a regular file");

    ChooseDrive(*w, Qt::Key_Down);
    EXPECT_TRUE(w->CDROMList->currentText().endsWith("m.cue: m.bin is missing"));
    EXPECT_EQ(w->LblMSG->text(), "m.cue: m.bin is missing");
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 0);

    ChooseDrive(*w, Qt::Key_Down);
    EXPECT_EQ(w->LblMSG->text(), "x.cue: track 66 follows no track 65");
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 0);
}

// A data file cut short: the list says so when it loads, and a rip of its tracks tells the user
// which files hold sectors that could not be read, not only a log beside them.
TEST_F(ImageWindowTest, ACutImageIsNamedAsCutAndItsDamagedRipsAreReported) {
    // A sheet names no length for its last track, so only data that ends before the last track
    // starts shows as cut.
    discimage::Image image =
        home.AddDisc("cut", {{150, Content::Tone}, {150, Content::Tone}, {150, Content::Tone}});
    ::truncate(image.binPath.c_str(), 200 * 2352);
    platform::RefreshDriveList();
    auto w = MakeWindow();
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 3);
    EXPECT_TRUE(w->LblMSG->text().contains("cut short")) << w->LblMSG->text().toStdString();

    w->CboDir->setEditText(QString::fromStdString(home.Path()));
    for (int i = 0; i < 2; ++i) {
        w->ListView1->topLevelItem(i)->setCheckState(0, Qt::Checked);
    }
    QTest::mouseClick(w->BtnToWAV, Qt::LeftButton);
    ASSERT_TRUE(testing::WaitForRipJob(*w));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.contains("could not be read")) << dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.contains("Track2 (Track 02jitt)"));
    EXPECT_FALSE(dialogs.shown[0].text.contains("Track1 ("));
    // The job's summary names the damage, the damaged row looks different and the log says where.
    EXPECT_EQ(w->LblMSG->text(), "Track 2: 100 unreadable sectors");
    EXPECT_NE(w->ListView1->topLevelItem(1)->foreground(kColMasterName),
              w->ListView1->topLevelItem(0)->foreground(kColMasterName));
    const std::string log = testing::ReadAll(home.Path() + "Track.log");
    EXPECT_NE(log.find("Track 02\n  File:           " + home.Path() + "Track 02.wav"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Unreadable:     0:00.50–0:02.00 of the track (sectors 200–299, 100 sectors)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("1 track with read errors: 2"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestra
