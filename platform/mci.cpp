// Placeholder until the device lands: every command fails, as on a machine without a CD-audio device.

#include "platform/mci.h"

namespace kestra::platform::mci {

std::uint32_t SendString(const char*, char* reply, std::uint32_t replyLength) {
    if (reply && replyLength > 0) {
        reply[0] = '\0';
    }
    return kMciDeviceNotOpen;
}

void SelectDrive(int) {}

}  // namespace kestra::platform::mci
