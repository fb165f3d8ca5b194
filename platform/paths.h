#pragma once

#include <string>
#include <string_view>

namespace kestra::platform {

// Folder of the running executable, ending in "/".
std::string ProgramFolder();

// Where the INI files and `discs` live, ending in "/": $KESTRA_HOME when set; else the program's
// folder when it is writable (a portable install); else $XDG_CONFIG_HOME/kestra/ (default
// ~/.config/kestra/). The folder is created when missing.
std::string DataFolder();

// DataFolder() + name.
std::string DataFile(std::string_view name);

}  // namespace kestra::platform
