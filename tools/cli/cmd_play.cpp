// kestra-cli play: an MP3 through TMPEGPlayer and the program's mpegdll.so into a headerless PCM
// file (16-bit native-endian samples in the file's own rate and channels, as `mpg123 -s` gives). An
// MP3 that changes its format on the way keeps every sample; each change is reported on stderr.
#include <QThread>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "player/MPEGPlay.h"
#include "tools/cli/commands.h"

namespace kestra::cli {
namespace {

// OUT.raw holds every sample in the format it was decoded in, one part after another; the user is
// told where each new part begins, to split the file there.
void ReportFormatChanges(const std::vector<TPlayedFormat>& formats, const std::string& out) {
    double seconds = 0;
    for (std::size_t i = 1; i < formats.size(); ++i) {
        const TPlayedFormat& before = formats[i - 1];
        const TPlayedFormat& format = formats[i];
        seconds +=
            static_cast<double>(format.FromByte - before.FromByte) / (2.0 * before.Channels * before.Rate);
        std::fprintf(stderr,
                     "kestra-cli: the format changes at byte %lld of %s (%.3f s) to %d Hz, %d channel%s\n",
                     static_cast<long long>(format.FromByte), out.c_str(), seconds, format.Rate,
                     format.Channels, format.Channels == 1 ? "" : "s");
    }
}

}  // namespace

int Play(const Args& args) {
    if (args.size() != 2) {
        std::fputs("usage: kestra-cli play FILE OUT.raw\n", stderr);
        return 2;
    }
    TMPEGPlayer player(nullptr);
    player.SetPathToDLL(QString::fromStdString(platform::LibraryFolder()));
    player.SetOutFilename(QString::fromStdString(args[1]));
    player.SetOutputDevice(TOutputDevice::pcmfile);
    player.LoadDecoder();
    player.SetStreamName(QString::fromStdString(args[0]));
    player.StartPlay();
    // Polled rather than timed: the position read also brings up an error of the decoding thread.
    while (!player.EndReached()) {
        QThread::msleep(5);
        player.CurrentPosition();
    }
    player.CurrentPosition();
    ReportFormatChanges(player.PlayedFormats(), args[1]);
    player.UnloadDecoder();
    return 0;
}

}  // namespace kestra::cli
