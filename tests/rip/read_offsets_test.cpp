// The per-drive read offsets of the options file.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/cdrip.h"
#include "rip/ReadOffsets.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using testing::TempHome;

// The file starts with an option line of its own. Both saves must keep it, and they must add a
// [ReadOffset] section beside it, with one key for each drive.
TEST(ReadOffsetsTest, EachDriveKeepsItsOwnOffsetBesideTheOtherOptions) {
    TempHome home;
    { testing::WriteAll(home.File("90zo.ini"), "[option]\nBitRate=3\n"); }
    TReadOffsets::Save("HL-DT-ST DVDRAM GH24NSD1", false, 6);
    TReadOffsets::Save("PLEXTOR DVDR PX-716A", false, -30);
    EXPECT_EQ(TReadOffsets::Load("HL-DT-ST DVDRAM GH24NSD1", false), 6);
    EXPECT_EQ(TReadOffsets::Load("PLEXTOR DVDR PX-716A", false), -30);
    // A drive that was never saved reads as 0, not as the offset of another drive.
    EXPECT_EQ(TReadOffsets::Load("ASUS DRW-24D5MT", false), 0);
    const std::string text = testing::ReadAll(home.File("90zo.ini"));
    EXPECT_NE(text.find("BitRate=3"), std::string::npos) << text;
    EXPECT_NE(text.find("[ReadOffset]"), std::string::npos) << text;
}

TEST(ReadOffsetsTest, ImagesHaveNoOffset) {
    TempHome home;
    // With the second argument true, Save stores nothing and Load gives 0, so the 48 never reaches
    // the file.
    TReadOffsets::Save("demo.cue", true, 48);
    EXPECT_EQ(TReadOffsets::Load("demo.cue", true), 0);
    EXPECT_EQ(TReadOffsets::Load("demo.cue", false), 0);  // nothing was written for it
}

struct KeyCase {
    const char* identification;
    const char* key;
};

class ReadOffsetsKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Characters that would end a key or a section in the file cannot reach it.
TEST_P(ReadOffsetsKeyTest, IdentificationIsAKeyTheFileCanHold) {
    TempHome home;
    // Key trims the outer spaces and turns '=', '[', ']', ';' and a newline into '_', while inner
    // spaces stay. For example, "A=B [x] ;y" becomes "A_B _x_ _y".
    EXPECT_EQ(TReadOffsets::Key(GetParam().identification), GetParam().key);
    // Saving and loading under that key must give back the same offset, here -12.
    TReadOffsets::Save(GetParam().identification, false, -12);
    EXPECT_EQ(TReadOffsets::Load(GetParam().identification, false), -12);
}

INSTANTIATE_TEST_SUITE_P(Keys, ReadOffsetsKeyTest,
                         ::testing::Values(KeyCase{"  TSSTcorp CDDVDW SH-224DB ", "TSSTcorp CDDVDW SH-224DB"},
                                           KeyCase{"A=B [x] ;y", "A_B _x_ _y"},
                                           KeyCase{"two\nlines", "two_lines"}));

TEST(ReadOffsetsTest, AnOffsetBeyondTheRippersLimitInTheFileReadsAsNone) {
    TempHome home;
    {
        // The file is written by hand with one value just past kMaxReadOffset and one at its
        // negative. Load turns the first into 0 and keeps the second, so the bound -kMaxReadOffset
        // itself is accepted.
        std::ofstream(home.File("90zo.ini")) << "[ReadOffset]\nBIG=" << platform::cdrip::kMaxReadOffset + 1
                                             << "\nSMALL=-" << platform::cdrip::kMaxReadOffset << "\n";
    }
    EXPECT_EQ(TReadOffsets::Load("BIG", false), 0);
    EXPECT_EQ(TReadOffsets::Load("SMALL", false), -platform::cdrip::kMaxReadOffset);
}

}  // namespace
}  // namespace kestra
