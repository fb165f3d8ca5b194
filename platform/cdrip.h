#pragma once

// The CD-ripping library: fifteen plain calls over one drive-parameter record, all integers 32-bit
// little-endian, 0 = success wherever a result is tested. Behind them, libcdio-paranoia over a
// drive or disc image of the shared drive list, format conversion (mono by averaging the two
// channels, 22050/11025 Hz through libsoxr) and reports of what paranoia could not repair. The
// ripper reaches the calls through its seam ICdRipLibrary (rip/CdRip_dll.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/accuraterip.h"

namespace kestra::platform::cdrip {

#pragma pack(push, 1)

// One record per drive inside the library; the program passes its own copy by address.
struct DriveParameters {
    char identification[65];  // zero-terminated drive or image name, for display
    std::uint8_t reserved0[211];
    std::int32_t speed;  // read speed in "x" (176.4 kB/s each); 0 = the drive's own choice
    std::uint8_t reserved1[4];
    std::int32_t jitterCorrection;  // all bits set = full paranoia, 0 = paranoia disabled
    std::uint8_t reserved2[4];
    // The drive table: type, read method, speed method, byte order, enable mode, density, ATAPI.
    std::uint8_t driveType;
    std::uint8_t readMethod;
    std::uint8_t setSpeed;
    std::uint8_t endian;
    std::uint8_t enableMode;
    std::int32_t density;
    std::int32_t atapi;
    std::uint8_t reserved3[7];
    std::uint8_t outputFormat;  // TOutputFormat ordinal of the PCM that CR_RipChunk delivers
    // The drive's read offset in samples: a rip of sector s delivers the disc's audio from sample
    // s × 588 + readOffset, with silence for samples off the disc's audio.
    std::int32_t readOffset;
    std::uint8_t reserved4[7];
};

struct CdRipTocEntry {
    std::int32_t startSector;  // absolute sector (LSN); 75 sectors a second
    std::uint8_t flags;        // control nibble of the track (4 = data track)
    std::uint8_t trackNumber;  // 0xAA for the lead-out
    std::uint8_t reserved[2];
};

#pragma pack(pop)

static_assert(sizeof(DriveParameters) == 324);
static_assert(offsetof(DriveParameters, speed) == 276);
static_assert(offsetof(DriveParameters, jitterCorrection) == 284);
static_assert(offsetof(DriveParameters, driveType) == 292);
static_assert(offsetof(DriveParameters, density) == 297);
static_assert(offsetof(DriveParameters, atapi) == 301);
static_assert(offsetof(DriveParameters, outputFormat) == 312);
static_assert(offsetof(DriveParameters, readOffset) == 313);
static_assert(sizeof(CdRipTocEntry) == 8);

inline constexpr std::size_t kDriveTableOffset = 292;
inline constexpr std::size_t kDriveTableBytes = 13;

// Results of CR_RipChunk.
inline constexpr std::int32_t kRipChunkData = 0;         // count bytes of PCM delivered
inline constexpr std::int32_t kRipChunkJitterError = 3;  // an uncorrected problem, no data this call
inline constexpr std::int32_t kRipChunkFinished = 4;     // the range is done, no data

std::int32_t CR_GetCDRipVersion();
// 0 = library ready over the shared drive list (platform/drives.h); drive 0 is active.
std::int32_t CR_Init();
// Copies the active drive's record into `parameters`; non-zero when there is no such drive.
std::int32_t CR_GetCDROMParameters(DriveParameters* parameters);
// Stores `parameters` as the active drive's record; non-zero when refused (no drive, bad format).
std::int32_t CR_SetCDROMParameters(const DriveParameters* parameters);
std::int32_t CR_GetActiveCDROM();
std::int32_t CR_SetActiveCDROM(std::int32_t drive);
// Reads the table of contents of the active drive; 0 = read.
std::int32_t CR_ReadToc();
// Tracks of the last table read; entries 0..n can be read, entry n being the lead-out.
std::int32_t CR_GetNumTocEntries();
CdRipTocEntry CR_GetTocEntry(std::int32_t index);
// Opens sectors start..end (both included) of the active drive for ripping in the output format
// of the record set last; bufferSize := the most bytes one CR_RipChunk delivers. A range that runs
// into the gap between an enhanced CD's sessions ends where the audio does (TrackEnd): the last
// audio track's entry runs on to the data track's start, its audio does not.
std::int32_t CR_OpenRipper(std::int32_t* bufferSize, std::int32_t startSector, std::int32_t endSector);
// One call of the rip loop; see the kRipChunk statuses. Any other status delivers nothing.
std::int32_t CR_RipChunk(std::uint8_t* buffer, std::int32_t* count);
std::int32_t CR_GetPercentCompleted();
// The first and last sector (absolute) of the problem that the last status 3 reported.
std::int32_t CR_GetLastJitterErrorPosition(std::int32_t* first, std::int32_t* last);
// Status-3 reports of the current or last rip.
std::int32_t CR_GetNumberOfJitterErrors();
std::int32_t CR_CloseRipper();
// The checksums of the disc's own audio (44100 Hz stereo, whatever the output format) of the range
// ripped last, once CR_RipChunk has reported it finished; non-zero before that or after a stop.
std::int32_t CR_GetTrackChecksums(accuraterip::TrackChecksums* sums);

// The largest read offset the layer takes, in samples either way: ten sectors, well beyond any drive.
inline constexpr std::int32_t kMaxReadOffset = 10 * 588;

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

// The checksums of every rip (on by default); off only to measure what they cost. Applies to
// rippers opened afterwards.
void SetTrackChecksums(bool enabled);

// Reading ahead on a thread of the layer (as a drive's cache does) lets the disc be read while the
// caller encodes; on by default. Applies to rippers opened afterwards.
void SetReadAhead(bool enabled);

}  // namespace kestra::platform::cdrip
