// The "CDDB" button over a generated disc image, with a scripted server in place of the network.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/Frm_Main.h"
#include "disc/TrackList.h"
#include "tests/disc/scripted_cddb.h"
#include "tests/fixtures/cddb_server.h"
#include "tests/fixtures/mp3_checks.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/rip_job_wait.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"
#include "tools/disc_image.h"

namespace kestra {
namespace {

using discimage::Content;

// Each test gets its own window over a two-track generated image and a device that reports a
// stopped disc. The lookup goes to a ScriptedCddb whose disc-reading side is TRealAkrip on that
// image, so only the server's answer is fixed by the test.
class CddbWindowTest : public ::testing::Test {
protected:
    CddbWindowTest() {
        home.AddDisc("a", {{150, Content::Tone}, {150, Content::Tone}});
        window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls),
                                            testing::StoppedDiscMci());
        window->FormCreate();
        window->show();
        // The drive is the real image; only the server is scripted.
        server->drive = std::make_shared<TRealAkrip>();
        // The reply's DTITLE holds "artist / album". The tests expect "The Band / First" to give
        // "The Band" in every row's master name and "First" as DiscInfo().album. Each TTITLEn
        // names row n, and DYEAR becomes DiscInfo().year.
        server->entry = "DTITLE=The Band / First\r\nTTITLE0=Intro\r\nTTITLE1=Song\r\nDYEAR=2001\r\n";
        // The window has already filled its rows in FormCreate. The scripted library only takes
        // effect at the next click on "CDDB".
        window->SetCddbLibrary(server);
    }

    // Collects one column's text from every top-level row, in row order. A cleared list gives an
    // empty QStringList, which is what the empty-list failure case compares against.
    QStringList Column(int column) const {
        QStringList texts;
        for (int i = 0; i < window->ListView1->topLevelItemCount(); ++i) {
            texts << window->ListView1->topLevelItem(i)->text(column);
        }
        return texts;
    }

    // Gathers the text of every dialog recorded since the last clear. A successful lookup is
    // expected to leave this list empty.
    QStringList Messages() const {
        QStringList texts;
        for (const auto& shown : dialogs.shown) {
            texts << shown.text;
        }
        return texts;
    }

    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    std::shared_ptr<std::vector<std::string>> urls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<testing::ScriptedCddb> server = std::make_shared<testing::ScriptedCddb>();
    std::unique_ptr<TFrmMain> window;
};

TEST_F(CddbWindowTest, ClickingCddbNamesTheRowsOfTheDisc) {
    ASSERT_EQ(window->ListView1->topLevelItemCount(), 2);
    QTest::mouseClick(window->BtnCDDB, Qt::LeftButton);
    EXPECT_EQ(Column(kColMasterName), QStringList({"The Band", "The Band"}));
    EXPECT_EQ(Column(kColSubName), QStringList({"Intro", "Song"}));
    EXPECT_EQ(Column(kColId), QStringList({"01", "02"}));  // the rows are not rebuilt
    EXPECT_EQ(window->PBarCDDB->value(), 100);
    // The name boxes show the selected row's new names at once, not the old ones until a click.
    EXPECT_EQ(window->EdtMasterName->text(), "The Band");
    EXPECT_EQ(window->EdtSubName->text(), "Intro");
    EXPECT_EQ(window->ListView1->currentItem(), window->ListView1->topLevelItem(0));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(window->DiscInfo().album, "First");
    EXPECT_EQ(window->DiscInfo().year, "2001");
}

// The MP3 of a looked-up disc carries what the lookup found beside the row's names.
TEST_F(CddbWindowTest, MarkedRowRippedAfterTheLookupIsTaggedWithTheDisc) {
    // The lookup runs before the rip, so the row's names and the disc's album and year come from
    // the server.
    QTest::mouseClick(window->BtnCDDB, Qt::LeftButton);
    QTemporaryDir out;
    window->CboDir->setEditText(out.path());
    QTreeWidgetItem* row = window->ListView1->topLevelItem(1);
    const QRect cell = window->ListView1->visualItemRect(row);
    // The click lands 8 pixels in from the row's left edge. Per the test's name, this is what
    // marks the row for the rip.
    QTest::mouseClick(window->ListView1->viewport(), Qt::LeftButton, {},
                      QPoint(cell.left() + 8, cell.center().y()));
    QTest::mouseClick(window->BtnToMP3, Qt::LeftButton);
    // Stops here if the rip job does not finish, rather than reading a file that was never
    // written.
    ASSERT_TRUE(testing::WaitForRipJob(*window));
    // The file name is the row's master name and sub name joined by a space.
    const testing::ReadTag tag = testing::TagLibTag(out.filePath("The Band Song.mp3").toStdString());
    EXPECT_EQ(
        tag.frames,
        (testing::TagFrames{
            {"TIT2", "Song"}, {"TPE1", "The Band"}, {"TALB", "First"}, {"TDRC", "2001"}, {"TRCK", "2/2"}}));
}

// Both cases run in turn on the same window. For that reason each case clears the recorded dialogs
// and sets the bar again before clicking.
TEST_F(CddbWindowTest, FailuresShowTheirMessage) {
    struct Case {
        const char* name;
        bool emptyList;
        std::int32_t serverList;
        const char* message;
        int bar;
        QStringList subNames;
    };
    const Case cases[] = {
        {"server list refused", false, 0, "Can't got CDDB server list", 0, {"01", "02"}},
        {"an empty list on a disc with tracks", true, 1, "Get CDDB Error!", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        // With no rows, the lookup has nothing to name. The expected sub-name column is therefore
        // empty.
        if (c.emptyList) {
            window->ListView1->clear();
        }
        // A result of 0 makes the server list fail with "Can't got CDDB server list", and the rows
        // keep their sub names "01" and "02". The second case passes 1 and still fails, because
        // the rows were cleared.
        server->serverListResult = c.serverList;
        // Starting from 100 proves that a failure puts the bar back to 0.
        window->PBarCDDB->setValue(100);  // as an earlier lookup left it
        QTest::mouseClick(window->BtnCDDB, Qt::LeftButton);
        EXPECT_EQ(Messages(), QStringList{c.message});
        EXPECT_EQ(window->PBarCDDB->value(), c.bar);
        EXPECT_EQ(Column(kColSubName), c.subNames);
    }
}

// The whole way a user's click takes: the window, the lookup, the real CDDB client over HTTP and a
// server of the test's own, with nothing scripted but the server's replies.
TEST(CddbWindowOverHttp, TheButtonFillsTheRowsFromARealServer) {
    testing::TempHome home;
    home.AddDisc("h", {{150, Content::Tone}, {150, Content::Tone}});
    testing::CddbTestServer http;
    testing::CddbServerOverride use(http);
    // Each reply is keyed by the command it answers. A multi-line reply ends with a line holding
    // only ".". The site list names one mirror on 127.0.0.1.
    http.Reply(
        "sites",
        "210 OK, site list follows\r\n127.0.0.1 http 80 /~cddb/cddb.cgi N000.00 W000.00 Test\r\n.\r\n");
    http.Reply("cddb query", "200 rock 0a000402 The Band / First\r\n");
    http.Reply("cddb read",
               "210 rock 0a000402\r\nDTITLE=The Band / First\r\nTTITLE0=Intro\r\nTTITLE1=A long\r\n"
               "TTITLE1= song\r\n.\r\n");
    testing::RecordingDialogs dialogs;
    auto urls = std::make_shared<std::vector<std::string>>();
    auto window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls),
                                             testing::StoppedDiscMci());
    window->FormCreate();
    window->show();
    ASSERT_EQ(window->ListView1->topLevelItemCount(), 2);
    QTest::mouseClick(window->BtnCDDB, Qt::LeftButton);
    // No dialog means no step of the HTTP path reported an error.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(window->ListView1->topLevelItem(0)->text(kColSubName), "Intro");
    EXPECT_EQ(window->ListView1->topLevelItem(1)->text(kColSubName), "A long song");
    EXPECT_EQ(window->ListView1->topLevelItem(1)->text(kColMasterName), "The Band");
    EXPECT_EQ(window->PBarCDDB->value(), 100);
}

}  // namespace
}  // namespace kestra
