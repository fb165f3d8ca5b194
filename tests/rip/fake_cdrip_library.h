/*
 * Test doubles for the CD-ripping library and the LAME encoder interfaces. On FakeCdRipLibrary, a
 * test sets the public fields before "Record" to script return values, and the fake fills the
 * fields after it with what the component asked for. RipChunk takes one ScriptedChunk off the
 * queue per call, and the percent and jitter getters answer from the chunk taken last, so they
 * reflect a chunk only when called after the RipChunk that delivered it. RecordingLame writes,
 * instead of MP3 frames, 4-byte value counts and an "END!" marker, so a test can read the
 * encoder's call pattern back out of the written file.
 */
#pragma once

// A scripted ripping library for what real discs give rarely: status 3, odd chunk sizes, a refused
// open or refused parameters, exceptions. It records what the component asked of it.

#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "encode/Lame_dll.h"
#include "rip/CdRip_dll.h"

namespace kestra::testing {

// One scripted RipChunk result: `pcm` is copied out only when `status` equals kRipChunkData, and
// `percent` and the jitter pair are what the getters report until the next RipChunk call.
struct ScriptedChunk {
    std::int32_t status = kRipChunkData;
    std::vector<std::uint8_t> pcm;  // delivered with status 0
    std::int32_t percent = 0;
    std::int32_t jitterFirst = 0;  // what CR_GetLastJitterErrorPosition gives after this call
    std::int32_t jitterLast = 0;
};

// `bytes` bytes counting up from `seed`, so every delivered byte is traceable in the output.
inline std::vector<std::uint8_t> Pcm(std::size_t bytes, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> pcm(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        // The index times 7 wraps modulo 256, so a byte that is dropped or moved shows up in the
        // output. With seed 0 the bytes run 0, 7, 14, …, and byte 37 is 259 mod 256 = 3.
        pcm[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return pcm;
}

class FakeCdRipLibrary : public ICdRipLibrary {
public:
    // Script.
    std::int32_t version = 111;
    std::int32_t initResult = 0;
    std::int32_t getParametersResult = 0;
    DriveParameters driveRecord{};                // what CR_GetCDROMParameters gives
    std::vector<DriveParameters> recordsByDrive;  // when not empty, per active drive
    std::int32_t activeDrive = 0;
    std::int32_t readTocResult = 0;
    // GetNumTocEntries reports size − 1, so the last element counts as the lead-out and not as a
    // track. GetTocEntry can still return it by index. The default {0, 750} is one track starting
    // at sector 0 with the lead-out at 750.
    std::vector<std::int32_t> tocStarts = {0, 750};  // each track's start, then the lead-out
    std::int32_t setParametersResult = 0;
    bool throwInSetParameters = false;
    bool throwInReadToc = false;
    std::int32_t openResult = 0;
    // 26 sectors of 2352 bytes, 61152 bytes, handed back through OpenRipper's `size` only when the
    // open succeeds.
    std::int32_t bufferSize = 26 * 2352;
    // Consumed front first, one per RipChunk call. Once the queue is empty, every call reports
    // finished with percent 100 and no jitter.
    std::deque<ScriptedChunk> chunks;  // after the last one: status 4
    std::int32_t jitterErrors = 0;
    // Called at the end of every RipChunk, after current_ is updated, so a test can change the
    // script or other state part way through a rip.
    std::function<void()> afterRipChunk;

    // Record.
    std::vector<DriveParameters> parametersSet;
    int openCount = 0;
    int closeCount = 0;
    int readTocCalls = 0;
    int ripChunkCalls = 0;
    std::int32_t openedStart = -1;
    std::int32_t openedEnd = -1;
    std::vector<std::int32_t> activeSet;

    std::int32_t GetCDRipVersion() override { return version; }
    std::int32_t Init() override { return initResult; }
    // `*parameters` is written only on success. With recordsByDrive set, the record is picked by
    // the active drive through at(), which throws std::out_of_range for a drive past the list.
    std::int32_t GetCDROMParameters(DriveParameters* parameters) override {
        if (getParametersResult == 0) {
            *parameters = recordsByDrive.empty() ? driveRecord
                                                 : recordsByDrive.at(static_cast<std::size_t>(activeDrive));
        }
        return getParametersResult;
    }
    // The throw comes before the record, so parametersSet holds only calls that returned.
    std::int32_t SetCDROMParameters(const DriveParameters* parameters) override {
        if (throwInSetParameters) {
            throw std::runtime_error("library fault");
        }
        parametersSet.push_back(*parameters);
        return setParametersResult;
    }
    std::int32_t GetActiveCDROM() override { return activeDrive; }
    // Every request is recorded, repeats included, and each one succeeds and becomes the drive
    // that GetCDROMParameters answers for.
    std::int32_t SetActiveCDROM(std::int32_t drive) override {
        activeSet.push_back(drive);
        activeDrive = drive;
        return 0;
    }
    std::int32_t ReadToc() override {
        // Counted before the throw, so readTocCalls includes calls that fault.
        ++readTocCalls;
        if (throwInReadToc) {
            throw std::runtime_error("library fault");
        }
        return readTocResult;
    }
    std::int32_t GetNumTocEntries() override { return static_cast<std::int32_t>(tocStarts.size()) - 1; }
    CdRipTocEntry GetTocEntry(std::int32_t index) override {
        CdRipTocEntry entry{};
        entry.startSector = tocStarts.at(static_cast<std::size_t>(index));
        return entry;
    }
    // The requested range is recorded even when the open is refused, and `*size` is left untouched
    // on refusal.
    std::int32_t OpenRipper(std::int32_t* size, std::int32_t start, std::int32_t end) override {
        ++openCount;
        openedStart = start;
        openedEnd = end;
        if (openResult == 0) {
            *size = bufferSize;
        }
        return openResult;
    }
    // `*count` is zeroed first, so every status other than data delivers no bytes.
    std::int32_t RipChunk(std::uint8_t* buffer, std::int32_t* count) override {
        ++ripChunkCalls;
        *count = 0;
        std::int32_t status = kRipChunkFinished;
        if (!chunks.empty()) {
            current_ = chunks.front();
            chunks.pop_front();
            status = current_.status;
            if (status == kRipChunkData) {
                std::memcpy(buffer, current_.pcm.data(), current_.pcm.size());
                *count = static_cast<std::int32_t>(current_.pcm.size());
            }
        } else {
            // Percent 100 with zero jitter positions, so progress and jitter reads after the end
            // stay consistent.
            current_ = ScriptedChunk{kRipChunkFinished, {}, 100};
        }
        if (afterRipChunk) {
            afterRipChunk();
        }
        return status;
    }
    // Before any RipChunk call, current_ is a default ScriptedChunk, so this answers 0.
    std::int32_t GetPercentCompleted() override { return current_.percent; }
    // Reports the positions scripted on the chunk taken last, not a running record; the return
    // value is always 0.
    std::int32_t GetLastJitterErrorPosition(std::int32_t* first, std::int32_t* last) override {
        *first = current_.jitterFirst;
        *last = current_.jitterLast;
        return 0;
    }
    std::int32_t GetNumberOfJitterErrors() override { return jitterErrors; }
    std::int32_t CloseRipper() override {
        ++closeCount;
        return 0;
    }

private:
    // The chunk taken by the latest RipChunk call, kept for the percent and jitter getters.
    ScriptedChunk current_;
};

// An encoder library that writes, per encode call, the call's value count as 4 bytes, and "END!"
// when flushed, and keeps every sample it was handed.
class RecordingLame : public ILameLibrary {
public:
    std::uint32_t samplesPerChunk = 2304;  // 1152 stereo frames, as libmp3lame for MPEG-1
    std::uint32_t bufferSize = 8640;
    BE_ERR initResult = 0;

    std::vector<std::uint32_t> counts;
    std::vector<std::uint8_t> received;
    int inits = 0;
    int flushes = 0;
    int closes = 0;
    std::uint32_t lastSampleRate = 0;
    std::uint32_t lastMode = 0;
    std::uint32_t lastInputChannels = 0;

    void beVersion(BE_VERSION& version) override { std::memset(&version, 0, sizeof version); }
    // The stream's format is recorded before initResult is checked, so a test can see what was
    // asked for even when the init is refused.
    BE_ERR beInitStream(const BE_CONFIG& config, std::uint32_t& samples, std::uint32_t& size,
                        HBE_STREAM& stream) override {
        ++inits;
        lastSampleRate = config.dwSampleRate;
        lastMode = static_cast<std::uint32_t>(config.nMode);
        lastInputChannels = config.nInputChannels;
        if (initResult != 0) {
            return initResult;
        }
        samples = samplesPerChunk;
        size = bufferSize;
        // A non-zero handle; the fake ignores the handle it is given in later calls.
        stream = 1;
        return 0;
    }
    // `count` counts 16-bit values, so `received` grows by count × 2 bytes; 2304 values add 4608
    // bytes. The output is count's own 4 bytes in host byte order.
    BE_ERR beEncodeChunk(HBE_STREAM, std::uint32_t count, const std::int16_t* samples, std::uint8_t* out,
                         std::uint32_t& outBytes) override {
        counts.push_back(count);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
        received.insert(received.end(), bytes, bytes + count * 2);
        std::memcpy(out, &count, 4);
        outBytes = 4;
        return 0;
    }
    // Each flush writes the 4-byte "END!" marker, so the flush's output can be found at the end of
    // the file.
    BE_ERR beDeinitStream(HBE_STREAM, std::uint8_t* out, std::uint32_t& outBytes) override {
        ++flushes;
        std::memcpy(out, "END!", 4);
        outBytes = 4;
        return 0;
    }
    // Empty: like a stream that reserved no frame.
    std::string infoFrame;
    // Copies infoFrame's bytes as they are, so an empty string yields 0 output bytes.
    BE_ERR beInfoFrame(HBE_STREAM, std::uint8_t* out, std::uint32_t& outBytes) override {
        std::memcpy(out, infoFrame.data(), infoFrame.size());
        outBytes = static_cast<std::uint32_t>(infoFrame.size());
        return 0;
    }
    BE_ERR beCloseStream(HBE_STREAM) override {
        ++closes;
        return 0;
    }
};

}  // namespace kestra::testing
