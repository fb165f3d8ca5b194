// kestra-cli encode: EncodeFiles over the files named on the command line.
#include <sys/stat.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "encode/LameCoder.h"
#include "tools/cli/commands.h"

namespace kestra::cli {
namespace {

bool ParseNumber(const std::string& text, std::uint32_t& value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || text[0] == '-' || parsed > 0xFFFFFFFFul)
        return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "kestra-cli encode: %s\n", message.c_str());
    return 2;
}

// The first output that would replace a file (or anything else) already at its name.
QString ExistingOutput(const QStringList& outputs) {
    for (const QString& name : outputs) {
        struct stat info {};
        if (::lstat(QFile::encodeName(name).constData(), &info) == 0)
            return name;
    }
    return {};
}

}  // namespace

// --rate is the rate of raw PCM files; a WAV's own header gives its rate and channels. An existing
// output is replaced only with --force, and a symbolic link at an output name never is.
int Encode(const Args& args) {
    static const std::map<std::string, int> kModes = {
        {"stereo", STEREO}, {"jstereo", JSTEREO}, {"dual", DUALCHANNEL}, {"mono", MONO}};
    static const std::map<std::string, MPEG_QUALITY> kQualities = {
        {"normal", NORMAL_QUALITY}, {"low", LOW_QUALITY}, {"high", HIGH_QUALITY}, {"voice", VOICE_QUALITY}};
    TLameCoder coder(nullptr, RealLameLibrary());
    QStringList files;
    bool force = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue =
            arg == "--bitrate" || arg == "--mode" || arg == "--quality" || arg == "--rate";
        if (arg == "--force") {
            force = true;
            continue;
        }
        if (!takesValue) {
            if (arg.rfind("--", 0) == 0)
                return Fail("unknown option " + arg);
            files << QString::fromStdString(arg);
            continue;
        }
        if (i + 1 == args.size())
            return Fail(arg + " needs a value");
        const std::string& value = args[++i];
        std::uint32_t number = 0;
        if (arg == "--bitrate" || arg == "--rate") {
            if (!ParseNumber(value, number) || number == 0)
                return Fail("bad number for " + arg + ": " + value);
            arg == "--bitrate" ? coder.SetBitrate(number) : coder.SetSampleRate(number);
        } else if (arg == "--mode") {
            if (kModes.count(value) == 0)
                return Fail("unknown mode " + value);
            coder.SetMode(kModes.at(value));
        } else {
            if (kQualities.count(value) == 0)
                return Fail("unknown quality " + value);
            coder.SetQuality(kQualities.at(value));
        }
    }
    if (files.isEmpty())
        return Fail("no input file");

    coder.OnBeginFile = [](QObject*, std::uint16_t, const QString& name) {
        std::fprintf(stderr, "%s\n", name.toLocal8Bit().constData());
    };
    int last = -1;
    coder.OnProgress = [&last](QObject*, std::uint16_t percent) {
        if (percent != last)
            std::fprintf(stderr, "\r%3u%%", static_cast<unsigned>(percent));
        last = percent;
    };
    coder.OnEndFile = [&last](QObject*, std::uint16_t, const QString& name) {
        if (last >= 0)
            std::fputs("\n", stderr);
        last = -1;
        std::printf("%s\n", name.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    coder.SetInputFiles(files);
    // Checked for every file before the first is encoded, so a refusal leaves nothing half done.
    if (const QString existing = ExistingOutput(coder.OutputFiles()); !force && !existing.isEmpty()) {
        std::fprintf(stderr, "kestra-cli encode: \"%s\" exists; --force replaces it\n",
                     existing.toLocal8Bit().constData());
        return 1;
    }
    try {
        coder.EncodeFiles();
    } catch (const EKestraError& e) {
        if (last >= 0)
            std::fputs("\n", stderr);
        std::fprintf(stderr, "kestra-cli encode: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace kestra::cli
