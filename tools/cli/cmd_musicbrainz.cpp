/*
 * Looks up the disc in DRIVE on MusicBrainz and prints every release it lists, numbered from 1
 * with artist, title, year and country. It then prints the artist and track titles of the release
 * chosen by --release, or of the first release when no choice is given. The drive's TOC is read
 * and the drive closed before the lookup. A missing disc, an empty answer or a release number past
 * the end of the list exits with status 1 and a reason on stderr; a bad command line exits with
 * status 2.
 */
#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "disc/DriveToc.h"
#include "disc/MusicBrainzLookup.h"
#include "tools/cli/commands.h"

namespace kestra::cli {
namespace {

void PrintLine(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
}

// --release N (counted from 1); 0 when the arguments are wrong.
int ReleaseArgument(const Args& args) {
    // DRIVE alone means release 1. Any other shape, including no arguments at all, gives 0, so
    // MusicBrainz reads args[0] only after this check has passed.
    if (args.size() == 1) {
        return 1;
    }
    if (args.size() != 3 || args[1] != "--release") {
        return 0;
    }
    bool ok = false;
    const int release = QString::fromStdString(args[2]).toInt(&ok);
    // "0", "-2" and "x" all give 0, which leads to the usage message.
    return ok && release >= 1 ? release : 0;
}

// "(1999, GB)", with what the release lacks left out.
QString YearAndCountry(const TMbRelease& release) {
    QStringList parts;
    for (const QString& part : {release.year, release.country}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    // A release with only a year gives " (1999)"; one with neither year nor country gives an empty
    // string, not " ()".
    return parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
}

}  // namespace

int MusicBrainz(const Args& args) {
    const int chosen = ReleaseArgument(args);
    if (chosen == 0) {
        std::fputs("usage: kestra-cli musicbrainz DRIVE [--release N]\n", stderr);
        return 2;
    }
    const std::optional<SelectedDrive> drive = SelectDrive(args[0]);
    if (!drive) {
        return 1;
    }
    TDriveToc disc(std::make_shared<TRealAkrip>());
    disc.LoadDriveList();
    const TDriveToc::TocResult toc = disc.LoadDiscToc(drive->index);
    disc.CloseDrive();
    if (!toc.tocRead) {
        std::fprintf(stderr, "kestra-cli: no disc in %s\n", drive->info.source.c_str());
        return 1;
    }
    const TMbResult result = LookUpMusicBrainz(disc.Toc());
    if (result.releases.isEmpty()) {
        std::fprintf(stderr, "kestra-cli: %s\n", result.error.toUtf8().constData());
        return 1;
    }
    if (chosen > result.releases.size()) {
        std::fprintf(stderr,
                     "kestra-cli: MusicBrainz lists %lld release(s) for this disc; there is no release %d\n",
                     static_cast<long long>(result.releases.size()), chosen);
        return 1;
    }
    for (int i = 0; i < result.releases.size(); ++i) {
        const TMbRelease& release = result.releases[i];
        // The two-string arg fills %2 and %3 in one pass, so a "%3" inside an artist name is not
        // replaced a second time.
        PrintLine(QStringLiteral("release %1: %2 \u2013 %3").arg(i + 1).arg(release.artist, release.title) +
                  YearAndCountry(release));
    }
    const TMbRelease& release = result.releases[chosen - 1];
    PrintLine(QStringLiteral("artist: ") + release.artist);
    for (const TMbTrack& track : release.tracks) {
        PrintLine(track.title);
    }
    return 0;
}

}  // namespace kestra::cli
