// kestra-cli: the program's components without its windows, for scripts, benchmarks and tests.
#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/cli/commands.h"

namespace {

using kestra::cli::Args;

// One entry of the dispatch table that main searches by name and that Usage prints.
struct Command {
    const char* name;
    const char* arguments;  // the usage line after the name
    // Gets only the arguments after the command name; its return value becomes the process's exit
    // status.
    int (*run)(const Args&);
};

// One line per command: its name, its arguments in the usage text, and what runs it.
constexpr Command kCommands[] = {
    {"drives", "", kestra::cli::Drives},
    {"toc", "DRIVE", kestra::cli::Toc},
    {"rip",
     "DRIVE TRACK FILE [--force] [--mp3] [--format STEREO44100|MONO44100|STEREO22050|MONO22050|"
     "STEREO11025|MONO11025] [--no-jitter-correct] [--bitrate N] [--offset N]\n"
     "      [--artist T] [--title T] [--album T] [--year T] [--genre T] [--track N/TOTAL]   (the MP3's tag)",
     kestra::cli::Rip},
    {"encode",
     "[--bitrate N] [--mode stereo|jstereo|dual|mono] [--quality normal|low|high|voice] [--rate N] "
     "[--force] FILE...",
     kestra::cli::Encode},
    {"play", "FILE OUT.raw", kestra::cli::Play},
    {"mci", "[--drive N] COMMAND...   (e.g. \"open cdaudio wait shareable\" \"play cdaudio from 2 wait\")",
     kestra::cli::Mci},
    {"cddb", "DRIVE [--match N]", kestra::cli::Cddb},
    {"musicbrainz", "DRIVE [--release N]", kestra::cli::MusicBrainz},
    {"job", "DRIVE FOLDER [--mp3] [--tracks 1,3,...] [--force]", kestra::cli::Job},
    {"verify", "DRIVE", kestra::cli::Verify},
    {"offset", "DRIVE", kestra::cli::Offset},
    {"--version", "", kestra::cli::Version},
};

// Errors print the usage on stderr by default; only the explicit --help passes stdout.
void Usage(std::FILE* to = stderr) {
    std::fputs("usage: kestra-cli COMMAND [ARGS]\n", to);
    for (const Command& command : kCommands) {
        // The first character of an empty arguments string is the terminator, so such a command
        // prints without a trailing space: "  drives" but "  toc DRIVE".
        std::fprintf(to, "  %s%s%s\n", command.name, *command.arguments ? " " : "", command.arguments);
    }
    // --help is listed here by hand because main handles it before the table and it has no entry
    // there.
    std::fputs(
        "  --help\n"
        "DRIVE is an index in the drive list or the path of a disc image (.cue, .toc).\n"
        "rip leaves an existing FILE alone unless --force is given; --offset is the drive's read offset in\n"
        "samples (else the options file's). It prints the file, its checksums and the AccurateRip result.\n"
        "verify prints the checksums the AccurateRip database has for each track of the disc.\n"
        "offset finds the drive's read offset from one read of a disc the AccurateRip database knows:\n"
        "  one line per offset that two tracks confirm, then \"read offset: N\", the drive's offset now.\n"
        "job rips every audio track (or the listed ones) into FOLDER as the main window names them, records\n"
        "  each file in the history and shows progress on stderr; a file already there is skipped unless\n"
        "  --force is given. KESTRA_JOBS, when set, is the number of MP3 encoders (0: encode as it reads).\n"
        "cddb looks the disc up in a CDDB server and prints \"artist: NAME\", then one title per track; "
        "several\n"
        "  matches are listed first (\"match K: ...\") and --match N takes the Nth.\n"
        "musicbrainz prints \"release K: ARTIST \u2013 TITLE (YEAR, COUNTRY)\" for each release of the disc, "
        "then\n"
        "  \"artist: NAME\" and one title per track of release N (--release, default 1).\n"
        "play decodes an MP3 into OUT.raw: 16-bit samples, the file's own rate and channels.\n"
        "mci prints one reply per command string, an empty line for a command that fails.\n"
        "KESTRA_HOME, when set, names the data folder.\n"
        "KESTRA_AUDIO, when set, names the sound output: an out123 module and device (wav:FILE, raw:FILE, "
        "test).\n"
        "KESTRA_CDDB_SERVER, when set, names the CDDB server (host[:port], or a whole address\n"
        "  http://host:port/path/cddb.cgi) in place of gnudb.gnudb.org.\n"
        "KESTRA_MUSICBRAINZ_SERVER, when set, names the MusicBrainz server (host[:port], plain HTTP).\n"
        "KESTRA_ACCURATERIP_SERVER, when set, is the address of the AccurateRip database's folder.\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    // Created before any command runs and kept until main returns, so each command runs with a Qt
    // core application in place.
    QCoreApplication app(argc, argv);
    // With no command name the usage goes to stderr and the status is 2, the same as for an
    // unknown name.
    if (argc < 2) {
        Usage();
        return 2;
    }
    // Checked before the table, so help goes to stdout with status 0 rather than counting as an
    // error.
    if (std::string_view(argv[1]) == "--help") {
        Usage(stdout);
        return 0;
    }
    // Exact, case-sensitive comparison against each name in table order; "--version" is found here
    // like any other command.
    for (const Command& command : kCommands) {
        if (std::string_view(argv[1]) != command.name) {
            continue;
        }
        try {
            // argv[2] to argv[argc-1]: "kestra-cli toc 0" gives Args{"0"}, and a command with no
            // further words gets an empty vector.
            return command.run(Args(argv + 2, argv + argc));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestra-cli: %s\n", e.what());
            return 1;
        }
    }
    // Reached only when no table entry matched argv[1].
    Usage();
    return 2;
}
