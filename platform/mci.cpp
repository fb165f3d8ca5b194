// The process-wide device behind the command strings.

#include "platform/mci.h"

#include <cstring>
#include <string>

#include "platform/mci_device.h"

namespace kestra::platform::mci {
namespace {

// Never destroyed: a play may still be ending on its own thread while the program exits (the
// device layer stops every play at the end of the process and waits for it).
MciDevice& Device() {
    static MciDevice* device = new MciDevice;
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

std::string ErrorText(std::uint32_t result) {
    return Device().ErrorText(result);
}

void SelectDrive(int driveIndex) {
    Device().SelectDrive(driveIndex);
}

}  // namespace kestra::platform::mci
