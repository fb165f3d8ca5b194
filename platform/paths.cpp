#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace kestra::platform {
namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// The private library folder of an installed layout, when there is one: a path relative to the
// program, so that the same files work under /usr, /usr/local or any other prefix.
std::string InstalledLibraryFolder(const std::string& program) {
    const fs::path folder = (fs::path(program) / "../lib/kestra").lexically_normal();
    std::error_code ec;
    return fs::is_directory(folder, ec) ? WithSlash(folder.string()) : std::string();
}

}  // namespace

std::string ProgramFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return WithSlash(fs::current_path().string());
    }
    return WithSlash(exe.parent_path().string());
}

std::string LibraryFolderFor(const std::string& program) {
    std::string installed = InstalledLibraryFolder(program);
    return installed.empty() ? WithSlash(program) : installed;
}

std::string LibraryFolder() {
    return LibraryFolderFor(ProgramFolder());
}

std::string DataFolderFor(const std::string& program) {
    if (const char* home = std::getenv("KESTRA_HOME"); home && *home) {
        return WithSlash(home);
    }
    // An installed program writes nothing beside itself, even where it could (run as root, or
    // installed under the user's own prefix).
    if (InstalledLibraryFolder(program).empty() && access(program.c_str(), W_OK) == 0) {
        return WithSlash(program);
    }
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        return WithSlash(std::string(xdg) + "/kestra");
    }
    const char* user = std::getenv("HOME");
    return WithSlash(std::string(user ? user : "/tmp") + "/.config/kestra");
}

std::string DataFolder() {
    std::string folder = DataFolderFor(ProgramFolder());
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

std::string DataFile(std::string_view name) {
    return DataFolder() + std::string(name);
}

}  // namespace kestra::platform
