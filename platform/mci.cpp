// The process-wide device behind the command strings.

#include "platform/mci.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mci_device.h"

namespace kestra::platform::mci {
namespace {

// A read that ends within this time lets the play's thread finish before the process tears its
// libraries down; a drive stuck longer is left to the exit.
constexpr std::chrono::seconds kExitGrace{2};

// Never destroyed: a play may still be ending on its own thread while the program exits.
MciDevice& Device() {
    static MciDevice* device = [] {
        auto* created = new MciDevice;
        std::atexit([] {
            Device().Stop();
            WaitForPlayThreads(kExitGrace);
        });
        return created;
    }();
    return *device;
}

}  // namespace

std::uint32_t SendString(const char* command, char* reply, std::uint32_t replyLength) {
    std::string text;
    std::uint32_t result = command ? Device().Send(command, text) : kMciUnknownCommand;
    if (reply && replyLength > 0) {
        std::size_t n = std::min<std::size_t>(text.size(), replyLength - 1);
        std::memcpy(reply, text.data(), n);
        reply[n] = '\0';
    }
    return result;
}

void SelectDrive(int driveIndex) {
    Device().SelectDrive(driveIndex);
}

}  // namespace kestra::platform::mci
