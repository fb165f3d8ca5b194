#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"

// Each command takes the arguments after its name and returns the process's exit status; errors go
// to stderr with a non-zero status.
namespace kestra::cli {

using Args = std::vector<std::string>;

int Drives(const Args& args);
int Toc(const Args& args);
int Encode(const Args& args);
int Rip(const Args& args);
int Play(const Args& args);
int Mci(const Args& args);
int Cddb(const Args& args);
int MusicBrainz(const Args& args);
int Verify(const Args& args);
// The drive's read offset from one read of a disc the AccurateRip database knows.
int Offset(const Args& args);
// The program's version, then the libraries' versions.
int Version(const Args& args);
int Job(const Args& args);

}  // namespace kestra::cli

namespace kestra {
class TCDRIP;
}

namespace kestra::cli {

// A DRIVE argument: an index in the drive list, or the path of a disc image, which then becomes the
// only entry (index 0).
struct SelectedDrive {
    int index = 0;
    platform::DriveInfo info;
};
// Says so on stderr when there is no such drive or image.
std::optional<SelectedDrive> SelectDrive(const std::string& argument);
// Reads the drive's table into `ripper`; false, with the reason on stderr, when it has no audio disc.
bool ReadDiscOf(TCDRIP& ripper, const SelectedDrive& drive, const std::string& argument);

}  // namespace kestra::cli
