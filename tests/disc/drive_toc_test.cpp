/*
 * Checks how TDriveToc lists drives and then opens, reads and closes one. It runs first against a
 * scripted library that logs each call, then against the real library over two disc images pinned
 * by DriveListOverride. Each new LoadDiscToc closes the handle it holds before opening the next. A
 * refused open leaves the handle at 0, and CloseDrive closes the handle but keeps reporting it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/DriveToc.h"
#include "tests/disc/drive_override.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::DriveListOverride;
using testing::TempHome;

// The CD-access library as a script: two drives, handles from 7 up (0 when refused), and a log of
// the calls in order.
class ScriptedAkrip final : public IAkrip {
public:
    bool refuseOpen = false;
    std::int32_t readResult = 1;
    std::vector<std::string> calls;

    // Only drive 1 gets a target, 5; the log shows drive 0 opened with target 0.
    std::int32_t GetCDList(DriveListRecord* list) override {
        list->count = 2;
        list->drives[1].target = 5;
        return 2;
    }
    // A refused open returns 0 and uses no number, so successful opens get 7, 8 and so on.
    std::uint32_t GetCDHandle(HandleRequest* request) override {
        calls.push_back("open " + std::to_string(request->target));
        return refuseOpen ? 0 : next_++;
    }
    std::int32_t ModifyCDParms(std::uint32_t handle, std::int32_t param, std::uint32_t value) override {
        calls.push_back("parms " + std::to_string(handle) + " " + std::to_string(param) + " " +
                        std::to_string(value));
        return 1;
    }
    // Byte 3 of entries[1]'s address, set to 75, gives the single row its 75-sector length,
    // 00:01,00.
    std::int32_t ReadTOC(std::uint32_t handle, TocRecord* toc) override {
        calls.push_back("read " + std::to_string(handle));
        toc->firstTrack = 1;
        toc->lastTrack = 1;
        toc->entries[1].address[3] = 75;
        return readResult;
    }
    std::int32_t CloseCDHandle(std::uint32_t handle) override {
        calls.push_back("close " + std::to_string(handle));
        return 1;
    }

private:
    std::uint32_t next_ = 7;
};

TEST(DriveTocTest, OpensByTheListedTargetAndReadsSectorNumbersThroughTheLibrary) {
    auto akrip = std::make_shared<ScriptedAkrip>();
    TDriveToc toc(akrip);
    ASSERT_EQ(toc.LoadDriveList().size(), 2);

    // Trace of the log: drive 1 opens target 5 as handle 7. The next call closes 7, opens target 0
    // as 8 and reads it, but readResult 0 leaves no rows. The last call closes 8 and is refused.
    auto first = toc.LoadDiscToc(1);
    EXPECT_TRUE(first.opened && first.tocRead);
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0].length, "00:01,00");

    akrip->readResult = 0;
    auto second = toc.LoadDiscToc(0);
    EXPECT_TRUE(second.opened);
    EXPECT_FALSE(second.tocRead);
    EXPECT_TRUE(second.rows.empty());

    akrip->refuseOpen = true;
    EXPECT_FALSE(toc.LoadDiscToc(0).opened);
    EXPECT_EQ(toc.DriveHandle(), 0u);
    // After each open and before each read, ModifyCDParms is called with 36 and 0.
    EXPECT_EQ(akrip->calls, (std::vector<std::string>{"open 5", "parms 7 36 0", "read 7", "close 7", "open 0",
                                                      "parms 8 36 0", "read 8", "close 8", "open 0"}));
}

TEST(DriveTocTest, NoDriveListsNothingAndOpensNothing) {
    DriveListOverride none({});
    TDriveToc drives(std::make_shared<TRealAkrip>());
    // Asking for index -1 before any list is loaded must open nothing.
    auto result = drives.LoadDiscToc(-1);
    EXPECT_FALSE(result.opened);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(drives.DriveHandle(), 0u);
    EXPECT_TRUE(drives.LoadDriveList().isEmpty());
    EXPECT_EQ(drives.CurrentDriveIndex(), -1) << "an empty list leaves the index alone";
    EXPECT_FALSE(drives.LoadDiscToc(0).opened) << "index outside the list";
    EXPECT_EQ(drives.DriveHandle(), 0u);
}

TEST(DriveTocTest, ReadsTheChosenDiscAndReplacesTheOpenHandle) {
    // The C locale makes the size column use a decimal point, as in 0.17.
    QLocale::setDefault(QLocale::c());
    TempHome home;
    auto first = home.AddDisc("a", {{20000, Content::Silence}, {75, Content::Silence}});
    auto second = home.AddDisc("b", {{4500, Content::Silence}});
    DriveListOverride drives({first.cuePath, second.cuePath});
    auto akrip = std::make_shared<TRealAkrip>();
    TDriveToc toc(akrip);
    EXPECT_EQ(toc.LoadDriveList(), (QStringList{"Disc image a.cue", "Disc image b.cue"}));
    // Loading a non-empty list selects its first drive.
    EXPECT_EQ(toc.CurrentDriveIndex(), 0);

    auto a = toc.LoadDiscToc(0);
    ASSERT_TRUE(a.opened && a.tocRead);
    ASSERT_EQ(a.rows.size(), 2u);
    EXPECT_EQ(a.rows[0].length, "04:26,50");
    EXPECT_EQ(a.rows[1].fileSize, "    0.17 M");
    quint32 handleA = toc.DriveHandle();

    auto b = toc.LoadDiscToc(1);
    ASSERT_TRUE(b.tocRead);
    EXPECT_EQ(toc.CurrentDriveIndex(), 1);
    EXPECT_EQ(toc.Request().size, 12);
    // The request for the second listed image uses target 1, its index in the list.
    EXPECT_EQ(toc.Request().target, 1);
    ASSERT_EQ(b.rows.size(), 1u);
    EXPECT_EQ(b.rows[0].length, "01:00,00");
    EXPECT_EQ(toc.Toc().lastTrack, 1);
    EXPECT_NE(toc.DriveHandle(), handleA);
    // Closing handleA again returns 0, which shows that LoadDiscToc(1) already closed it.
    EXPECT_EQ(akrip->CloseCDHandle(handleA), 0) << "the former handle was not closed";

    quint32 handleB = toc.DriveHandle();
    toc.CloseDrive();
    // CloseDrive closes the handle but DriveHandle still reports it, so a second close returns 0.
    EXPECT_EQ(toc.DriveHandle(), handleB);
    EXPECT_EQ(akrip->CloseCDHandle(handleB), 0);
}

}  // namespace
}  // namespace kestra
