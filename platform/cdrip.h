#pragma once

// The CD-ripping layer behind the CR_* calls of rip/CdRip_dll.h: libcdio-paranoia over a drive or
// disc image of the shared drive list, format conversion (mono by averaging the two channels,
// 22050/11025 Hz through libsoxr) and reports of what paranoia could not repair. This header holds
// the layer's own constants and its test seams; the calls themselves are declared with the program.

#include <cstdint>
#include <functional>
#include <memory>

namespace kestra::platform::cdrip {

// Sectors per CR_RipChunk. The ripper serves the window after every chunk, so a chunk must be short
// in time: 26 sectors are 0.35 s of audio, read from a drive's cache or an image in a few ms and
// MP3-encoded in about 10 ms. 26 × 2352 = 61152 bytes is also the most whole sectors that fit a
// 64 KiB transfer, the classic limit of one ATAPI read.
inline constexpr int kChunkSectors = 26;
inline constexpr int kSectorBytes = 2352;

// Jitter correction on: every check paranoia has (verify, overlap), but a sector that still cannot
// be verified after its retries is skipped and reported, so a scratch or a disc that went away
// cannot hang the rip. Off: paranoia only passes the drive's reads through.
inline constexpr int kParanoiaCorrect = 0xff /*PARANOIA_MODE_FULL*/ ^ 0x20 /*PARANOIA_MODE_NEVERSKIP*/;
inline constexpr int kParanoiaOff = 0 /*PARANOIA_MODE_DISABLE*/;
// Retries per sector before paranoia skips it (its own default).
inline constexpr int kParanoiaRetries = 20;

// The six output formats (TOutputFormat ordinals 0..5).
struct OutputFormatInfo {
    int channels;
    int sampleRate;
    int bytesPerSector;
};
inline constexpr int kOutputFormatCount = 6;
// nullptr for an ordinal outside 0..5.
const OutputFormatInfo* FormatInfo(int outputFormat);

// Test seam: every raw read of the drive under paranoia goes through the hook, which can return
// shifted, damaged or failed reads. `drive` performs the real read: it fills `sectors` whole sectors
// from `begin` and returns the count read, negative on error (the drive's read_audio contract).
// `buffer` is null for the reads paranoia makes only to move the drive past its cache.
using RawRead = std::function<long(void* buffer, std::int32_t begin, long sectors)>;
class ReadAudioHook {
public:
    virtual ~ReadAudioHook() = default;
    virtual long ReadAudio(void* buffer, std::int32_t begin, long sectors, const RawRead& drive) = 0;
    // Asked after a run of failed reads; false means the disc has gone and the rip ends.
    virtual bool MediumPresent() { return true; }
};
// Applies to rippers opened afterwards; null removes it.
void SetReadAudioHook(std::shared_ptr<ReadAudioHook> hook);

// Reading ahead on a thread of the layer (as a drive's cache does) lets the disc be read while the
// caller encodes; on by default. Applies to rippers opened afterwards.
void SetReadAhead(bool enabled);

}  // namespace kestra::platform::cdrip
