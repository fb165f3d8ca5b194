/*
 * Looks up the disc in one drive in the CDDB database from the command line. Cddb reads DRIVE and
 * an optional match number, then drives a TCddbLookup through view callbacks that collect the
 * messages it shows and the track names it sets instead of updating a window. After the lookup the
 * drive is closed, and what was collected becomes printed lines and an exit code: 2 for bad
 * arguments, 1 for any failure, 0 with the artist and titles.
 */
#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "disc/CddbLookup.h"
#include "disc/DriveToc.h"
#include "tools/cli/commands.h"

namespace kestra::cli {
namespace {

void PrintLine(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
}

// --match N (counted from 1); 0 when the arguments are wrong.
int MatchArgument(const Args& args) {
    // Only DRIVE given means the first match; for example {"0", "--match", "2"} gives 2, while
    // "--match 0" or "--match x" give 0 and so the usage text.
    if (args.size() == 1) {
        return 1;
    }
    if (args.size() != 3 || args[1] != "--match") {
        return 0;
    }
    bool ok = false;
    const int match = QString::fromStdString(args[2]).toInt(&ok);
    return ok && match >= 1 ? match : 0;
}

}  // namespace

// The window's lookup without its window: the same steps, options and messages.
int Cddb(const Args& args) {
    const int match = MatchArgument(args);
    if (match == 0) {
        std::fputs("usage: kestra-cli cddb DRIVE [--match N]\n", stderr);
        return 2;
    }
    const std::optional<SelectedDrive> drive = SelectDrive(args[0]);
    if (!drive) {
        return 1;
    }
    TDriveToc disc(std::make_shared<TRealAkrip>());
    disc.LoadDriveList();
    TRealAkrip cddb;
    QStringList messages, titles;
    bool named = false;
    TCddbLookup::View view;
    view.SelectedDrive = [&drive] { return drive->index; };
    view.SetProgress = [](int) {};
    view.ProcessMessages = [] {};
    view.ClearMessageLine = [] {};
    view.ShowMessage = [&messages](const QString& text) { messages << text; };
    // Each call appends its subName, so the titles print in the order the lookup sets them.
    view.SetNames = [&titles, &named](int, const QString&, const QString& subName) {
        titles << subName;
        named = true;
        return true;
    };
    view.SelectFirstRow = [] {};
    TCddbLookup lookup(disc, cddb, std::move(view));
    // The lookup counts matches from 0, so --match 2 asks for index 1.
    lookup.LookUpDisc(match - 1);
    disc.CloseDrive();
    // Any message the lookup showed counts as failure and is reported on its own, before the
    // checks below.
    if (!messages.isEmpty()) {
        std::fprintf(stderr, "kestra-cli: %s\n", messages.join('\n').toUtf8().constData());
        return 1;
    }
    // No names set and no drive handle means the drive never held a readable disc.
    if (!named && disc.DriveHandle() == 0) {
        std::fprintf(stderr, "kestra-cli: no disc in %s\n", drive->info.source.c_str());
        return 1;
    }
    if (lookup.Matches().isEmpty()) {
        std::fputs("kestra-cli: the disc is not in the CDDB database\n", stderr);
        return 1;
    }
    // Several matches are listed first, so that a script sees what --match can choose.
    if (lookup.Matches().size() > 1) {
        for (int i = 0; i < lookup.Matches().size(); ++i) {
            const TCddbMatch& m = lookup.Matches()[i];
            PrintLine(QStringLiteral("match %1: %2 \u2013 %3 (%4 %5)")
                          .arg(i + 1)
                          .arg(m.artist, m.title, m.category, m.discId));
        }
    }
    PrintLine(QStringLiteral("artist: ") + lookup.Disc().artist);
    for (const QString& title : titles) {
        PrintLine(title);
    }
    return 0;
}

}  // namespace kestra::cli
