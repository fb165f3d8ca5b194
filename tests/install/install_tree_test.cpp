// The installed program, as `cmake --install` lays it out under a prefix of a temporary folder:
// every file where the desktop and the program look for it, and the installed kestra-cli finds its
// decoder library and keeps its data in the user's config folder, writing nothing beside itself.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/file_text.h"
#include "tests/fixtures/run_cli.h"
#include "tests/player/mp3_files.h"
#include "tools/disc_image.h"

namespace kestra {
namespace {

namespace fs = std::filesystem;
using testing::FolderEntries;

using ProgramRun = testing::CliRun;

class InstallTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const ProgramRun install = Start(KESTRA_CMAKE_COMMAND, {"--install", KESTRA_BUILD_DIR, "--prefix",
                                                                QString::fromStdString(Prefix())});
        ASSERT_EQ(install.status, 0) << install.err.toStdString();
    }

    std::string Root() const { return dir_.path().toStdString() + "/"; }
    std::string Prefix() const { return Root() + "prefix/"; }

    // The installed kestra-cli as a user's session runs it: no KESTRA_HOME, config and home folders
    // of the test's own.
    ProgramRun Cli(const QStringList& args) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("KESTRA_HOME");
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(Root() + "config"));
        env.insert("HOME", QString::fromStdString(Root() + "home"));
        return Start(QString::fromStdString(Prefix() + "bin/kestra-cli"), args, env);
    }

    static ProgramRun Start(const QString& program, const QStringList& args,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        return testing::RunProgram(program, args, env, {}, 120000);
    }

private:
    QTemporaryDir dir_;
};

TEST_F(InstallTreeTest, EachFileIsWhereTheDesktopAndTheProgramLookForIt) {
    for (const char* file : {
             "bin/kestra",
             "bin/kestra-cli",
             "lib/kestra/mpegdll.so",
             "share/doc/kestra/manual.html",  // "Help" looks in ../share/doc/kestra from bin
             "share/doc/kestra/about.html",
             "share/doc/kestra/copyright",
             "share/doc/kestra/changelog.gz",
             "share/applications/org.kestra.Kestra.desktop",
             "share/metainfo/org.kestra.Kestra.metainfo.xml",
             "share/icons/hicolor/scalable/apps/kestra.svg",
             "share/icons/hicolor/16x16/apps/kestra.png",
             "share/icons/hicolor/48x48/apps/kestra.png",
             "share/icons/hicolor/256x256/apps/kestra.png",
             "share/man/man1/kestra.1.gz",
             "share/man/man1/kestra-cli.1.gz",
         }) {
        EXPECT_TRUE(fs::is_regular_file(Prefix() + file)) << file;
    }
    // The decoder library is found in lib/kestra, not beside the programs.
    EXPECT_EQ(FolderEntries(Prefix() + "bin"), (std::vector<std::string>{"kestra", "kestra-cli"}));
    EXPECT_EQ(FolderEntries(Prefix() + "lib/kestra"), (std::vector<std::string>{"mpegdll.so"}));
}

TEST_F(InstallTreeTest, HelpAndVersionAnswerOnStandardOutput) {
    const ProgramRun version = Cli({"--version"});
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.startsWith("kestra-cli " KESTRA_PROJECT_VERSION "\nQt "))
        << version.out.toStdString();
    const ProgramRun help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* line :
         {"\n  drives\n", "\n  toc DRIVE\n", "\n  play FILE OUT.raw\n", "\n  --version\n"}) {
        EXPECT_TRUE(help.out.contains(line)) << line;
    }
    EXPECT_EQ(help.err, "");
}

TEST_F(InstallTreeTest, PlaysThroughTheInstalledDecoderLibrary) {
    const std::string mp3 = testing::MakeMp3(Root(), "tone", 30000);
    const ProgramRun play =
        Cli({"play", QString::fromStdString(mp3), QString::fromStdString(Root() + "out.raw")});
    EXPECT_EQ(play.status, 0) << play.err.toStdString();
    EXPECT_TRUE(testing::SameBytes(testing::ReadAll(Root() + "out.raw"), testing::Mpg123Raw(mp3)));
}

TEST_F(InstallTreeTest, KeepsItsDataInTheConfigFolderAndWritesNothingBesideItself) {
    const std::vector<std::string> before = FolderEntries(Prefix() + "bin");
    const std::string discs = Root() + "config/kestra/discs/";
    fs::create_directories(discs);
    discimage::WriteCueBin(discs, "installed", {{150, discimage::Content::Tone}});

    const ProgramRun drives = Cli({"drives"});
    EXPECT_EQ(drives.status, 0) << drives.err.toStdString();
    EXPECT_TRUE(drives.out.contains("installed")) << drives.out.toStdString();
    const ProgramRun rip = Cli({"rip", QString::fromStdString(discs + "installed.cue"), "1",
                                QString::fromStdString(Root() + "track.wav")});
    EXPECT_EQ(rip.status, 0) << rip.err.toStdString();
    EXPECT_TRUE(fs::is_regular_file(Root() + "track.wav"));

    EXPECT_EQ(FolderEntries(Prefix() + "bin"), before);
    EXPECT_EQ(FolderEntries(Prefix()), (std::vector<std::string>{"bin", "lib", "share"}));
}

}  // namespace
}  // namespace kestra
