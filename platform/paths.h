#pragma once

#include <string>
#include <string_view>

namespace kestra::platform {

// Folder of the running executable, ending in "/".
std::string ProgramFolder();

// Where the program's own shared libraries (mpegdll.so) live, ending in "/": "lib/kestra/" beside
// the program's "bin/" when that folder exists (an installed program, whatever its prefix), else the
// program's folder (the build tree, a portable copy).
std::string LibraryFolder();

// Where the INI files and `discs` live, ending in "/": $KESTRA_HOME when set; else the program's
// folder when it is writable and the program is not installed (a portable copy); else
// $XDG_CONFIG_HOME/kestra/ (default ~/.config/kestra/). The folder is created when missing.
std::string DataFolder();

// DataFolder() + name.
std::string DataFile(std::string_view name);

// The choices of LibraryFolder() and DataFolder() for a program in `program` (ending in "/"), which
// tests hand in; DataFolderFor creates nothing.
std::string LibraryFolderFor(const std::string& program);
std::string DataFolderFor(const std::string& program);

}  // namespace kestra::platform
