// One drive, one reader: a rip's claim on a drive stops the players of that drive only, and no
// player registers while a claim is held.

#include "platform/drive_use.h"

#include <gtest/gtest.h>

namespace kestra::platform::drive_use {
namespace {

TEST(DriveUseTest, AClaimStopsThePlayersOfItsDriveOnly) {
    int stoppedA = 0;
    int stoppedB = 0;
    auto a = RegisterPlayer("/dev/sr0", [&] { ++stoppedA; });
    auto b = RegisterPlayer("/dev/sr1", [&] { ++stoppedB; });
    ASSERT_TRUE(a && b);
    {
        RipClaim claim("/dev/sr0");
        EXPECT_EQ(stoppedA, 1);
        EXPECT_EQ(stoppedB, 0);
        EXPECT_TRUE(IsBusy("/dev/sr0"));
        EXPECT_FALSE(IsBusy("/dev/sr1"));
        EXPECT_FALSE(RegisterPlayer("/dev/sr0", [] {}));
    }
    EXPECT_FALSE(IsBusy("/dev/sr0"));
    // The stopped player was unregistered with its stop: a second claim does not stop it again.
    { RipClaim again("/dev/sr0"); }
    EXPECT_EQ(stoppedA, 1);
    UnregisterPlayer(*b);
    UnregisterPlayer(*a);
}

TEST(DriveUseTest, OverlappingClaimsHoldTheDriveUntilTheLastGoes) {
    auto first = std::make_unique<RipClaim>("disc.cue");
    auto second = std::make_unique<RipClaim>("disc.cue");
    first.reset();
    EXPECT_TRUE(IsBusy("disc.cue"));
    second.reset();
    EXPECT_FALSE(IsBusy("disc.cue"));
    auto player = RegisterPlayer("disc.cue", [] {});
    EXPECT_TRUE(player);
    UnregisterPlayer(*player);
}

TEST(DriveUseTest, AnUnregisteredPlayerIsNotStopped) {
    int stopped = 0;
    auto id = RegisterPlayer("disc.cue", [&] { ++stopped; });
    UnregisterPlayer(*id);
    RipClaim claim("disc.cue");
    EXPECT_EQ(stopped, 0);
}

}  // namespace
}  // namespace kestra::platform::drive_use
