#pragma once

// The CD-audio device as the CD player calls it: the command strings of platform/mci behind one
// interface, so that a test can script the device's replies.

#include <QString>
#include <cstdint>

namespace kestra {

class IMci {
public:
    virtual ~IMci() = default;
    // Sends `command`; the reply (at most replyLength - 1 characters) goes into `reply`. 0 = success.
    virtual std::uint32_t SendString(const char* command, char* reply, std::uint32_t replyLength) = 0;
    // The drive-list entry that "cdaudio" stands for from now on.
    virtual void SelectDrive(int driveIndex) = 0;
    // Why a command failed with `result`, in words for the user ("no disc"); a device without words
    // of its own gives the number.
    virtual QString ErrorText(std::uint32_t result);
};

// The device of platform/mci.
class TRealMci final : public IMci {
public:
    std::uint32_t SendString(const char* command, char* reply, std::uint32_t replyLength) override;
    void SelectDrive(int driveIndex) override;
    QString ErrorText(std::uint32_t result) override;
};

}  // namespace kestra
