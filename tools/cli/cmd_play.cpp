// kestra-cli play: an MP3 through TMPEGPlayer and the program's mpegdll.so into a headerless PCM
// file (16-bit native-endian samples in the file's own rate and channels, as `mpg123 -s` gives).
#include <QThread>
#include <cstdio>

#include "platform/paths.h"
#include "player/MPEGPlay.h"
#include "tools/cli/commands.h"

namespace kestra::cli {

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
    player.UnloadDecoder();
    return 0;
}

}  // namespace kestra::cli
