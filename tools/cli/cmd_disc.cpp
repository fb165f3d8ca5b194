/*
 * Lists the drives and prints a disc's table of contents from the command line. Drives numbers
 * each name from LoadDriveList and warns when some drives did not fit. Toc loads the chosen
 * drive's table, closes the drive, and prints one tab-separated row per track. Both return 2 for
 * bad arguments; Toc returns 1 when the drive cannot be opened or holds no disc.
 */
#include <QString>
#include <cstdio>

#include "disc/DriveToc.h"
#include "platform/drives.h"
#include "tools/cli/commands.h"

namespace kestra::cli {
namespace {

void PrintLine(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
}

}  // namespace

int Drives(const Args& args) {
    if (!args.empty()) {
        std::fputs("usage: kestra-cli drives\n", stderr);
        return 2;
    }
    TDriveToc drives(std::make_shared<TRealAkrip>());
    const QStringList names = drives.LoadDriveList();
    for (int i = 0; i < names.size(); ++i) {
        PrintLine(QString::number(i) + '\t' + names[i]);
    }
    // The warning goes to stderr so stdout holds only the list; with 1 left out it reads "1 more
    // drive or image", with 2 the plural.
    if (const int leftOut = platform::DrivesLeftOut(); leftOut > 0) {
        std::fprintf(stderr, "kestra-cli: %d more drive%s or image%s did not fit into the list of %zu\n",
                     leftOut, leftOut == 1 ? "" : "s", leftOut == 1 ? "" : "s", platform::kMaxDrives);
    }
    return 0;
}

int Toc(const Args& args) {
    if (args.size() != 1) {
        std::fputs("usage: kestra-cli toc DRIVE\n", stderr);
        return 2;
    }
    const std::optional<SelectedDrive> drive = SelectDrive(args[0]);
    if (!drive) {
        return 1;
    }
    TDriveToc disc(std::make_shared<TRealAkrip>());
    disc.LoadDriveList();
    auto result = disc.LoadDiscToc(drive->index);
    disc.CloseDrive();
    // A reason is printed even when the table was read; the fallback messages below appear only
    // without one, so each failure prints a single line.
    if (!result.reason.isEmpty()) {
        std::fprintf(stderr, "kestra-cli: %s\n", result.reason.toUtf8().constData());
    }
    if (!result.opened) {
        if (result.reason.isEmpty()) {
            std::fprintf(stderr, "kestra-cli: cannot open %s\n", drive->info.source.c_str());
        }
        return 1;
    }
    if (!result.tocRead) {
        if (result.reason.isEmpty()) {
            std::fprintf(stderr, "kestra-cli: no disc in %s\n", drive->info.source.c_str());
        }
        return 1;
    }
    // Only a disc with CD-Text gets the album line, so that other discs print as they always did.
    if (result.cdText) {
        PrintLine(QStringLiteral("album: ") + result.disc.artist + QStringLiteral(" \u2013 ") +
                  result.disc.album);
    }
    for (const TrackRow& row : result.rows) {
        // Columns: id, master name, sub name, length, file size.
        PrintLine(QStringList{row.id, row.masterName, row.subName, row.length, row.fileSize}.join('\t'));
    }
    return 0;
}

}  // namespace kestra::cli
