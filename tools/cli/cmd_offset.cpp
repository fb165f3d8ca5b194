// kestra-cli offset DRIVE: the drive's read offset from one read of a disc the AccurateRip database
// knows. The offset taken becomes the drive's in the options file, as the option window keeps it;
// a disc image is read as it is and keeps none.

#include <cstdio>

#include "platform/accuraterip_offset.h"
#include "platform/error.h"
#include "rip/ReadOffsetFinder.h"
#include "tools/cli/commands.h"

namespace kestra::cli {

namespace ar = platform::accuraterip;

namespace {

// What the search found goes to stdout; why it could not search, to stderr.
bool Answered(ar::OffsetStatus status) {
    return status == ar::OffsetStatus::Found || status == ar::OffsetStatus::NoneFound ||
           status == ar::OffsetStatus::NotInDatabase;
}

}  // namespace

int Offset(const Args& args) {
    if (args.size() != 1) {
        std::fputs("usage: kestra-cli offset DRIVE\n", stderr);
        return 2;
    }
    const std::optional<SelectedDrive> drive = SelectDrive(args[0]);
    if (!drive) {
        return 1;
    }
    ar::SearchControl control;
    control.reading = [](int track) { std::fprintf(stderr, "reading track %d\n", track); };
    const ar::OffsetSearch search = ar::FindReadOffset(drive->info, control);
    for (const QString& line : TReadOffsetFinder::ReportLines(search)) {
        if (Answered(search.status)) {
            std::printf("%s\n", line.toUtf8().constData());
        } else {
            std::fprintf(stderr, "kestra-cli: %s\n", line.toUtf8().constData());
        }
    }
    if (!search.taken) {
        return 1;
    }
    std::fflush(stdout);
    try {
        if (!TReadOffsetFinder::Store(drive->info, search)) {
            std::fputs("kestra-cli: a disc image is read as it is and keeps no read offset\n", stderr);
        }
    } catch (const EKestraError& e) {
        std::fprintf(stderr, "kestra-cli: the read offset cannot be kept: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace kestra::cli
