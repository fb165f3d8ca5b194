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

}  // namespace

std::string ProgramFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return WithSlash(fs::current_path().string());
    }
    return WithSlash(exe.parent_path().string());
}

std::string DataFolder() {
    std::string folder;
    if (const char* home = std::getenv("KESTRA_HOME"); home && *home) {
        folder = home;
    } else if (std::string program = ProgramFolder(); access(program.c_str(), W_OK) == 0) {
        folder = program;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        folder = std::string(xdg) + "/kestra";
    } else {
        const char* user = std::getenv("HOME");
        folder = std::string(user ? user : "/tmp") + "/.config/kestra";
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return WithSlash(folder);
}

std::string DataFile(std::string_view name) { return DataFolder() + std::string(name); }

}  // namespace kestra::platform
