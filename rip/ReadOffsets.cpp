/*
 * Reads and writes each drive's read offset, in samples, as an integer key in its own section of
 * the data file. Key turns the drive's identification into that key. Load and Save both do nothing
 * for an image or an empty key. Load gives 0 for a missing entry, one outside ±kMaxReadOffset, or
 * a read error.
 */
#include "rip/ReadOffsets.h"

#include "platform/cdrip.h"
#include "platform/drives.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace kestra {
namespace {

constexpr const char* kFile = "90zo.ini";

}  // namespace

QString TReadOffsets::Key(const QString& identification) {
    // For example, "  Drive [A]=1 " becomes "Drive _A__1".
    QString key = identification.trimmed();
    for (QChar& c : key) {
        if (c == '=' || c == '[' || c == ']' || c == ';' || c == '\r' || c == '\n') {
            c = '_';
        }
    }
    return key;
}

int TReadOffsets::Load(const QString& identification, bool image) {
    const QString key = Key(identification);
    // An identification of only whitespace trims to an empty key, so no file is opened.
    if (image || key.isEmpty()) {
        return 0;
    }
    try {
        platform::IniFile ini(platform::DataFile(kFile));
        // A missing key reads as the default 0.
        const int samples = ini.ReadInteger(kSection, key.toStdString(), 0);
        const bool usable =
            samples >= -platform::cdrip::kMaxReadOffset && samples <= platform::cdrip::kMaxReadOffset;
        return usable ? samples : 0;
    } catch (const EKestraError&) {
        return 0;  // an unreadable file is a file without offsets
    }
}

int TReadOffsets::LoadForDrive(int drive) {
    // The index is taken in the drive list as it is at this call.
    const std::vector<platform::DriveInfo> drives = platform::ListDrives();
    if (drive < 0 || drive >= static_cast<int>(drives.size())) {
        return 0;
    }
    const platform::DriveInfo& info = drives[static_cast<std::size_t>(drive)];
    return Load(QString::fromStdString(info.identification), info.image);
}

void TReadOffsets::Save(const QString& identification, bool image, int samples) {
    const QString key = Key(identification);
    if (image || key.isEmpty()) {
        return;
    }
    // Errors from the INI layer reach the caller.
    platform::IniFile(platform::DataFile(kFile)).WriteInteger(kSection, key.toStdString(), samples);
}

}  // namespace kestra
