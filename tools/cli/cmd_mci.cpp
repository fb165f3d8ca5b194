#include <cstdio>
#include <string>

#include "platform/mci.h"
#include "tools/cli/commands.h"

namespace kestra::cli {

// Prints one reply per command, an empty line for a failed command (as the device leaves an empty
// reply); the exit status is 0 unless the arguments are wrong, since a failed command is an answer
// of the device, not an error of the tool.
int Mci(const Args& args) {
    std::size_t first = 0;
    if (!args.empty() && args[0] == "--drive") {
        if (args.size() < 2 || args[1].empty() ||
            args[1].find_first_not_of("0123456789") != std::string::npos || args[1].size() > 3) {
            std::fputs("usage: kestra-cli mci [--drive N] COMMAND...\n", stderr);
            return 2;
        }
        platform::mci::SelectDrive(std::stoi(args[1]));
        first = 2;
    }
    if (first >= args.size()) {
        std::fputs("usage: kestra-cli mci [--drive N] COMMAND...\n", stderr);
        return 2;
    }
    for (std::size_t i = first; i < args.size(); ++i) {
        char reply[128] = {};
        platform::mci::SendString(args[i].c_str(), reply, sizeof reply);
        std::printf("%s\n", reply);
        std::fflush(stdout);
    }
    // A play that is still going stops with the program, as it does when the window closes.
    platform::mci::SendString("stop cdaudio", nullptr, 0);
    return 0;
}

}  // namespace kestra::cli
