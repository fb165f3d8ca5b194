#pragma once

// The CD-ripping library as the ripper calls it: fifteen plain calls over one drive-parameter
// record, all integers 32-bit little-endian, 0 = success wherever a result is tested. The calls are
// implemented by platform/cdrip over libcdio-paranoia; ICdRipLibrary puts them behind an interface
// so that a test can script statuses that real discs give rarely.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestra {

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
    std::uint8_t reserved4[11];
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
static_assert(sizeof(CdRipTocEntry) == 8);

inline constexpr std::size_t kDriveTableOffset = 292;
inline constexpr std::size_t kDriveTableBytes = 13;

// Results of CR_RipChunk.
inline constexpr std::int32_t kRipChunkData = 0;         // count bytes of PCM delivered
inline constexpr std::int32_t kRipChunkJitterError = 3;  // an uncorrected problem, no data this call
inline constexpr std::int32_t kRipChunkFinished = 4;     // the range is done, no data

std::int32_t CR_GetCDRipVersion();
// 0 = library ready; the drive list is taken afresh and drive 0 is active.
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
// of the record set last; bufferSize := the most bytes one CR_RipChunk delivers.
std::int32_t CR_OpenRipper(std::int32_t* bufferSize, std::int32_t startSector, std::int32_t endSector);
// One call of the rip loop; see the kRipChunk statuses. Any other status delivers nothing.
std::int32_t CR_RipChunk(std::uint8_t* buffer, std::int32_t* count);
std::int32_t CR_GetPercentCompleted();
// The first and last sector (absolute) of the problem that the last status 3 reported.
std::int32_t CR_GetLastJitterErrorPosition(std::int32_t* first, std::int32_t* last);
// Status-3 reports of the current or last rip.
std::int32_t CR_GetNumberOfJitterErrors();
std::int32_t CR_CloseRipper();

class ICdRipLibrary {
public:
    virtual ~ICdRipLibrary() = default;
    virtual std::int32_t GetCDRipVersion() = 0;
    virtual std::int32_t Init() = 0;
    virtual std::int32_t GetCDROMParameters(DriveParameters* parameters) = 0;
    virtual std::int32_t SetCDROMParameters(const DriveParameters* parameters) = 0;
    virtual std::int32_t GetActiveCDROM() = 0;
    virtual std::int32_t SetActiveCDROM(std::int32_t drive) = 0;
    virtual std::int32_t ReadToc() = 0;
    virtual std::int32_t GetNumTocEntries() = 0;
    virtual CdRipTocEntry GetTocEntry(std::int32_t index) = 0;
    virtual std::int32_t OpenRipper(std::int32_t* bufferSize, std::int32_t startSector,
                                    std::int32_t endSector) = 0;
    virtual std::int32_t RipChunk(std::uint8_t* buffer, std::int32_t* count) = 0;
    virtual std::int32_t GetPercentCompleted() = 0;
    virtual std::int32_t GetLastJitterErrorPosition(std::int32_t* first, std::int32_t* last) = 0;
    virtual std::int32_t GetNumberOfJitterErrors() = 0;
    virtual std::int32_t CloseRipper() = 0;
};

// The calls above, as the program uses them.
class TRealCdRipLibrary final : public ICdRipLibrary {
public:
    std::int32_t GetCDRipVersion() override { return CR_GetCDRipVersion(); }
    std::int32_t Init() override { return CR_Init(); }
    std::int32_t GetCDROMParameters(DriveParameters* p) override { return CR_GetCDROMParameters(p); }
    std::int32_t SetCDROMParameters(const DriveParameters* p) override { return CR_SetCDROMParameters(p); }
    std::int32_t GetActiveCDROM() override { return CR_GetActiveCDROM(); }
    std::int32_t SetActiveCDROM(std::int32_t drive) override { return CR_SetActiveCDROM(drive); }
    std::int32_t ReadToc() override { return CR_ReadToc(); }
    std::int32_t GetNumTocEntries() override { return CR_GetNumTocEntries(); }
    CdRipTocEntry GetTocEntry(std::int32_t index) override { return CR_GetTocEntry(index); }
    std::int32_t OpenRipper(std::int32_t* size, std::int32_t start, std::int32_t end) override {
        return CR_OpenRipper(size, start, end);
    }
    std::int32_t RipChunk(std::uint8_t* buffer, std::int32_t* count) override {
        return CR_RipChunk(buffer, count);
    }
    std::int32_t GetPercentCompleted() override { return CR_GetPercentCompleted(); }
    std::int32_t GetLastJitterErrorPosition(std::int32_t* first, std::int32_t* last) override {
        return CR_GetLastJitterErrorPosition(first, last);
    }
    std::int32_t GetNumberOfJitterErrors() override { return CR_GetNumberOfJitterErrors(); }
    std::int32_t CloseRipper() override { return CR_CloseRipper(); }
};

inline std::shared_ptr<ICdRipLibrary> RealCdRipLibrary() {
    static const auto library = std::make_shared<TRealCdRipLibrary>();
    return library;
}

}  // namespace kestra
