#include <gtest/gtest.h>

#include "disc/DriveToc.h"
#include "tests/disc/drive_override.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::DriveListOverride;
using testing::TempHome;

TEST(DriveTocTest, NoDriveListsNothingAndOpensNothing) {
    DriveListOverride none({});
    TDriveToc drives(std::make_shared<TRealAkrip>());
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
    QLocale::setDefault(QLocale::c());
    TempHome home;
    auto first = home.AddDisc("a", {{20000, Content::Silence}, {75, Content::Silence}});
    auto second = home.AddDisc("b", {{4500, Content::Silence}});
    DriveListOverride drives({first.cuePath, second.cuePath});
    auto akrip = std::make_shared<TRealAkrip>();
    TDriveToc toc(akrip);
    EXPECT_EQ(toc.LoadDriveList(), (QStringList{"Disc image a.cue", "Disc image b.cue"}));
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
    EXPECT_EQ(toc.Request().target, 1);
    ASSERT_EQ(b.rows.size(), 1u);
    EXPECT_EQ(b.rows[0].length, "01:00,00");
    EXPECT_EQ(toc.Toc().lastTrack, 1);
    EXPECT_NE(toc.DriveHandle(), handleA);
    EXPECT_EQ(akrip->CloseCDHandle(handleA), 0) << "the former handle was not closed";

    quint32 handleB = toc.DriveHandle();
    toc.CloseDrive();
    EXPECT_EQ(toc.DriveHandle(), handleB);
    EXPECT_EQ(akrip->CloseCDHandle(handleB), 0);
}

}  // namespace
}  // namespace kestra
