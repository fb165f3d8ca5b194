// kestra-cli verify DRIVE: the disc's AccurateRip entry, one line per track and pressing with the
// checksum a good rip of that pressing has.

#include <cstdio>

#include "platform/accuraterip_db.h"
#include "platform/drives.h"
#include "tools/cli/commands.h"

namespace kestra::cli {

int Verify(const Args& args) {
    if (args.size() != 1) {
        std::fputs("usage: kestra-cli verify DRIVE\n", stderr);
        return 2;
    }
    const std::optional<SelectedDrive> drive = SelectDrive(args[0]);
    if (!drive) {
        return 1;
    }
    std::string why;
    platform::CdioPtr cdio = platform::OpenDrive(drive->info, &why);
    auto toc = cdio ? platform::ReadDriveToc(cdio) : std::nullopt;
    if (!toc) {
        std::fprintf(stderr, "kestra-cli: %s\n", why.empty() ? "no audio disc in the drive" : why.c_str());
        return 1;
    }
    namespace ar = platform::accuraterip;
    const ar::DiscIds ids = ar::IdsOf(*toc);
    const std::string path = ar::EntryPath(ids);
    std::printf("disc: %s\n", path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 5).c_str());
    const ar::EntryLookup lookup = ar::FetchEntry(ids);
    if (lookup.status == ar::LookupStatus::NotInDatabase) {
        std::printf("not in the AccurateRip database\n");
        return 1;
    }
    if (lookup.status == ar::LookupStatus::Failed) {
        std::fprintf(stderr, "kestra-cli: AccurateRip lookup failed: %s\n", lookup.error.c_str());
        return 1;
    }
    for (int track = 1; track <= ids.trackCount; ++track) {
        for (std::size_t k = 0; k < lookup.pressings.size(); ++k) {
            const ar::EntryTrack& expected = lookup.pressings[k].tracks[static_cast<std::size_t>(track - 1)];
            // Slot 1 is the disc's first audio track: track 2 of a mixed-mode CD.
            std::printf("track %2d  pressing %zu  checksum %08X  confidence %d\n", track + ids.firstTrack - 1,
                        k + 1, expected.checksum, expected.confidence);
        }
    }
    return 0;
}

}  // namespace kestra::cli
