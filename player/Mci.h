#pragma once

// The CD-audio device as the CD player calls it: the command strings of platform/mci behind one
// interface, so that a test can script the device's replies.

#include <cstdint>

namespace kestra {

class IMci {
public:
    virtual ~IMci() = default;
    // Sends `command`; the reply (at most replyLength - 1 characters) goes into `reply`. 0 = success.
    virtual std::uint32_t SendString(const char* command, char* reply, std::uint32_t replyLength) = 0;
    // The drive-list entry that "cdaudio" stands for from now on.
    virtual void SelectDrive(int driveIndex) = 0;
};

// The device of platform/mci.
class TRealMci final : public IMci {
public:
    std::uint32_t SendString(const char* command, char* reply, std::uint32_t replyLength) override;
    void SelectDrive(int driveIndex) override;
};

}  // namespace kestra
