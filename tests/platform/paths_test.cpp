// Where the program looks for its decoder library and keeps its data, for a program in the build
// tree (or a portable copy) and for an installed one.

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <string>

namespace kestra {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable (or unsets it for nullopt) and puts the old value back.
class EnvScope {
public:
    EnvScope(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvScope() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PathsTest, LibraryAndDataFoldersByLayoutAndEnvironment) {
    const struct {
        const char* what;
        bool installed;  // lib/kestra beside bin
        std::optional<std::string> kestraHome, xdg;
        std::string library, data;  // below the temporary root
    } cases[] = {
        {"build tree", false, std::nullopt, "config", "bin/", "bin/"},
        {"installed", true, std::nullopt, "config", "lib/kestra/", "config/kestra/"},
        {"installed, no XDG_CONFIG_HOME", true, std::nullopt, std::nullopt, "lib/kestra/",
         "home/.config/kestra/"},
        {"installed, empty XDG_CONFIG_HOME", true, std::nullopt, "", "lib/kestra/", "home/.config/kestra/"},
        {"build tree, KESTRA_HOME", false, "data", "config", "bin/", "data/"},
        {"installed, KESTRA_HOME", true, "data", "config", "lib/kestra/", "data/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string root = dir.path().toStdString() + "/";
        fs::create_directories(root + "bin");
        if (c.installed)
            fs::create_directories(root + "lib/kestra");
        auto below = [&](const std::optional<std::string>& name) {
            return name && !name->empty() ? std::optional(root + *name) : name;
        };
        EnvScope home("HOME", root + "home");
        EnvScope kestraHome("KESTRA_HOME", below(c.kestraHome));
        EnvScope xdg("XDG_CONFIG_HOME", below(c.xdg));
        for (const std::string program : {root + "bin/", root + "bin"}) {
            EXPECT_EQ(platform::LibraryFolderFor(program), root + c.library) << program;
            EXPECT_EQ(platform::DataFolderFor(program), root + c.data) << program;
        }
        // Only DataFolder() itself makes the folder.
        EXPECT_FALSE(fs::exists(root + "config")) << "made by DataFolderFor";
    }
}

}  // namespace
}  // namespace kestra
