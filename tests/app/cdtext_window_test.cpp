// A disc's own CD-Text names the rows and, through them and the disc's details, the tags of a rip.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Frm_Main.h"
#include "app/TrackListView.h"
#include "tests/fixtures/cue_cdtext.h"
#include "tests/fixtures/mp3_checks.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/rip_job_wait.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;

using testing::AddCdText;

// A single test, so the window, home and output folder are set up inline rather than in a fixture.
TEST(CdTextWindowTest, TheDiscsOwnNamesReachTheRowsAndTheTags) {
    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    QTemporaryDir out;
    const discimage::Image image = home.AddDisc("text", {{150, Content::Music}, {75, Content::Tone}});
    // Adds disc-level CD-Text lines and one TITLE block per track to the image's cue sheet. The
    // disc PERFORMER is expected as each row's master name, each track TITLE as its sub name, and
    // the disc TITLE as the album tag.
    AddCdText(image.cuePath, "PERFORMER \"The Band\"\nTITLE \"The Album\"\nREM GENRE Rock\n",
              {"    TITLE \"Opening\"\n", "    TITLE \"Closing\"\n"});
    auto urls = std::make_shared<std::vector<std::string>>();
    // The window lives on the stack and is destroyed when the test ends.
    TFrmMain window(std::make_unique<testing::RecordingWebOpener>(urls), testing::StoppedDiscMci());
    window.FormCreate();
    window.show();
    ASSERT_EQ(window.ListView1->topLevelItemCount(), 2);
    QTreeWidgetItem* row = window.ListView1->topLevelItem(0);
    EXPECT_EQ(row->text(kColMasterName), "The Band");
    EXPECT_EQ(row->text(kColSubName), "Opening");

    window.CboDir->setEditText(out.path());
    const QRect cell = window.ListView1->visualItemRect(row);
    // Clicking 8 pixels in from the row's left edge marks the row, so the rip takes only the first
    // track.
    QTest::mouseClick(window.ListView1->viewport(), Qt::LeftButton, {},
                      QPoint(cell.left() + 8, cell.center().y()));
    QTest::mouseClick(window.BtnToMP3, Qt::LeftButton);
    // Stops if the rip job never finishes, so no tag is read from a missing file.
    ASSERT_TRUE(testing::WaitForRipJob(window));

    const testing::ReadTag tag = testing::TagLibTag(out.filePath("The Band Opening.mp3").toStdString());
    // at() throws if a frame is absent, which fails the test instead of comparing an empty value.
    EXPECT_EQ(tag.frames.at("TIT2"), "Opening");
    EXPECT_EQ(tag.frames.at("TPE1"), "The Band");
    EXPECT_EQ(tag.frames.at("TALB"), "The Album");
}

}  // namespace
}  // namespace kestra
