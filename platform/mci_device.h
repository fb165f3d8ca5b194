#pragma once

// The CD-audio device behind the command strings: one drive of the shared drive list, its table of
// contents as read when the device opens (or the door closes, or a disc first shows), and a play
// that reads the disc's audio sectors through libcdio and hands them to the sound output (libout123)
// on a thread of its own. The status queries answer from that kept state, so the player's poll,
// which also runs during rips, never opens or lists drives.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/drive_use.h"
#include "platform/drives.h"
#include "platform/mci_command.h"

namespace kestra::platform::mci {

// Sectors per read of a play: 13 sectors are 0.17 s of audio, which bounds how far the position
// reply can trail the audio handed to the sound output.
inline constexpr int kPlaySectors = 13;

// Test seam: every sector read of a play goes through the hook, which may delay, fail or hang it.
// `drive` performs the real read of `sectors` whole sectors from `lsn`; false = read error.
using SectorRead = std::function<bool(void* buffer, std::int32_t lsn, std::uint32_t sectors)>;
class ReadHook {
public:
    virtual ~ReadHook() = default;
    virtual bool Read(void* buffer, std::int32_t lsn, std::uint32_t sectors, const SectorRead& drive) = 0;
};

// Waits until the play threads of every device have ended, at most `limit`; false when one is
// still inside a read. The commands themselves never wait for a read; the end of the process does:
// it stops every play still running and waits for its thread (2 s at most) before anything that
// thread uses is destroyed, as a thread still running while the process tears down its libraries
// would crash it.
bool WaitForPlayThreads(std::chrono::milliseconds limit);

class MciDevice {
public:
    MciDevice();
    // A play still running is told to stop and ends on its own thread.
    ~MciDevice();
    MciDevice(const MciDevice&) = delete;
    MciDevice& operator=(const MciDevice&) = delete;

    // Runs one command string; `reply` is empty whenever the result is not kMciOk.
    std::uint32_t Send(std::string_view command, std::string& reply);
    // The words for a result of Send, for the user: "no disc", "the drive is being ripped", ...; a
    // sound output that did not open adds why, as the last play that failed found it.
    std::string ErrorText(std::uint32_t result) const;
    void SelectDrive(int driveIndex);
    // Applies to plays started afterwards; null removes it.
    void SetReadHook(std::shared_ptr<ReadHook> hook);

    struct Playback;

private:
    std::uint32_t Run(const Command& command, std::string& reply);
    std::uint32_t Open();
    void Close();
    std::uint32_t Play(const Command& command);
    std::uint32_t Seek(int track);
    std::uint32_t SetDoor(bool open);
    bool MediaPresent();
    DeviceState State() const;
    void StopPlay();
    void Settle();
    bool HasTrack(int track) const;
    void ReadToc();

    mutable std::mutex mutex_;
    bool open_ = false;
    int driveIndex_ = 0;
    std::optional<DriveInfo> drive_;
    CdioPtr cdio_;  // kept open while the device is, for the table and the drive's own state
    std::optional<DiscToc> toc_;
    bool doorOpen_ = false;
    std::int32_t position_ = 0;
    std::shared_ptr<Playback> play_;
    std::shared_ptr<ReadHook> hook_;
    std::string soundError_;  // why the sound output of the last play that needed one did not open
};

}  // namespace kestra::platform::mci
