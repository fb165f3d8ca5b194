#pragma once

// The command-string interface of the CD-audio device "cdaudio": the program sends short English
// commands ("play cdaudio from 3", "status cdaudio position") and reads short text replies
// ("03:01:25:40", "playing", "true"), as the Windows multimedia command interface gives them. The
// device is one entry of the shared drive list; it plays a disc's audio to the sound output on a
// thread of this layer (KESTRA_AUDIO names an out123 module and device, such as "wav:FILE" or
// "test"), from the start of a track to the end of the disc or its first data track. The position
// reply counts the sectors handed to the sound output less those it still buffers. A drive being
// ripped is not played (kMciDriveBusy), and a rip that starts stops its drive's play.

#include <cstdint>
#include <string>

namespace kestra::platform::mci {

// Results of SendString; 0 = success. Any failure leaves an empty reply.
inline constexpr std::uint32_t kMciOk = 0;
inline constexpr std::uint32_t kMciUnknownCommand = 1;  // not a command of this device
inline constexpr std::uint32_t kMciBadArgument = 2;     // a track or position out of range
inline constexpr std::uint32_t kMciNoMedia = 3;         // no disc, or the door is open
inline constexpr std::uint32_t kMciDeviceNotOpen = 4;   // before "open cdaudio" or after "close all"
inline constexpr std::uint32_t kMciDriveBusy = 5;       // the drive is being ripped
inline constexpr std::uint32_t kMciNoSoundOutput = 6;   // the sound output could not be opened

// Runs one command. `reply` receives at most replyLength - 1 characters and a terminating zero
// (always zero-terminated when replyLength > 0; empty on failure).
std::uint32_t SendString(const char* command, char* reply, std::uint32_t replyLength);

// The words for a result of SendString, for the user ("no disc", "the drive is being ripped", "no
// sound output (alsa:hw:7,0: ...)"); empty for kMciOk.
std::string ErrorText(std::uint32_t result);

// Entry `driveIndex` of the shared drive list is the drive that "cdaudio" stands for from now on
// (entry 0 until this is called). A play of the previous drive stops.
void SelectDrive(int driveIndex);

}  // namespace kestra::platform::mci
