// kestra-cli: the program's components without its windows, for scripts, benchmarks and tests.
#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>

#include "tools/cli/commands.h"

namespace {

void Usage(std::FILE* to = stderr) {
    std::fputs(
        "usage: kestra-cli COMMAND [ARGS]\n"
        "  drives\n"
        "  toc DRIVE\n"
        "  rip DRIVE TRACK FILE [--force] [--mp3] [--format "
        "STEREO44100|MONO44100|STEREO22050|MONO22050|STEREO11025|"
        "MONO11025] [--no-jitter-correct] [--bitrate N] [--offset N]\n"
        "  encode [--bitrate N] [--mode stereo|jstereo|dual|mono] [--quality normal|low|high|voice] [--rate "
        "N] "
        "[--force] FILE...\n"
        "  play FILE OUT.raw\n"
        "  mci [--drive N] COMMAND...   (e.g. \"open cdaudio wait shareable\" \"play cdaudio from 2 wait\")\n"
        "  cddb DRIVE\n"
        "  verify DRIVE\n"
        "DRIVE is an index in the drive list or the path of a disc image (.cue, .toc).\n"
        "rip leaves an existing FILE alone unless --force is given; --offset is the drive's read offset in\n"
        "samples (else the options file's). It prints the file, its checksums and the AccurateRip result.\n"
        "verify prints the checksums the AccurateRip database has for each track of the disc.\n"
        "cddb looks the disc up in a CDDB server and prints \"artist: NAME\", then one title per track.\n"
        "play decodes an MP3 into OUT.raw: 16-bit samples, the file's own rate and channels.\n"
        "mci prints one reply per command string, an empty line for a command that fails.\n"
        "KESTRA_HOME, when set, names the data folder.\n"
        "KESTRA_AUDIO, when set, names the sound output: an out123 module and device (wav:FILE, raw:FILE, "
        "test).\n"
        "KESTRA_CDDB_SERVER, when set, names the CDDB server (host[:port]) in place of gnudb.gnudb.org.\n"
        "KESTRA_ACCURATERIP_SERVER, when set, is the address of the AccurateRip database's folder.\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        Usage();
        return 2;
    }
    if (std::string(argv[1]) == "--help") {
        Usage(stdout);
        return 0;
    }
    const std::map<std::string, std::function<int(const kestra::cli::Args&)>> commands = {
        {"drives", kestra::cli::Drives}, {"toc", kestra::cli::Toc},       {"encode", kestra::cli::Encode},
        {"rip", kestra::cli::Rip},       {"play", kestra::cli::Play},     {"mci", kestra::cli::Mci},
        {"cddb", kestra::cli::Cddb},     {"verify", kestra::cli::Verify},
    };
    auto command = commands.find(argv[1]);
    if (command == commands.end()) {
        Usage();
        return 2;
    }
    try {
        return command->second(kestra::cli::Args(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestra-cli: %s\n", e.what());
        return 1;
    }
}
