/*
 * Forwards TRealMci's command strings, drive choice and error wording to platform/mci; IMci's own
 * default error text is only the numeric code.
 */
#include "player/Mci.h"

#include "platform/mci.h"

namespace kestra {

QString IMci::ErrorText(std::uint32_t result) {
    return QStringLiteral("error %1").arg(result);
}

std::uint32_t TRealMci::SendString(const char* command, char* reply, std::uint32_t replyLength) {
    return platform::mci::SendString(command, reply, replyLength);
}

void TRealMci::SelectDrive(int driveIndex) {
    platform::mci::SelectDrive(driveIndex);
}

QString TRealMci::ErrorText(std::uint32_t result) {
    return QString::fromStdString(platform::mci::ErrorText(result));
}

}  // namespace kestra
