#include "player/Mci.h"

#include "platform/mci.h"

namespace kestra {

std::uint32_t TRealMci::SendString(const char* command, char* reply, std::uint32_t replyLength) {
    return platform::mci::SendString(command, reply, replyLength);
}

void TRealMci::SelectDrive(int driveIndex) {
    platform::mci::SelectDrive(driveIndex);
}

}  // namespace kestra
