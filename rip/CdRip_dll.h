#pragma once

// The ripper's seam over the CD-ripping library (platform/cdrip.h owns the records and calls): an
// interface, so that a test can script statuses that real discs give rarely, and the real forwarder
// that the program and kestra-cli hand in.

#include <cstdint>

#include "platform/cdrip.h"

namespace kestra {

using platform::cdrip::CdRipTocEntry;
using platform::cdrip::DriveParameters;
using platform::cdrip::kDriveTableBytes;
using platform::cdrip::kDriveTableOffset;
using platform::cdrip::kRipChunkData;
using platform::cdrip::kRipChunkFinished;
using platform::cdrip::kRipChunkJitterError;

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
    // The checksums of the range ripped last; a library that computes none leaves them out.
    virtual std::int32_t GetTrackChecksums(platform::accuraterip::TrackChecksums* /*sums*/) { return 1; }
};

// Forwards every call to platform/cdrip. The library has one process-wide state, so any number of
// forwarders share it.
class TRealCdRipLibrary final : public ICdRipLibrary {
public:
    std::int32_t GetCDRipVersion() override;
    std::int32_t Init() override;
    std::int32_t GetCDROMParameters(DriveParameters* parameters) override;
    std::int32_t SetCDROMParameters(const DriveParameters* parameters) override;
    std::int32_t GetActiveCDROM() override;
    std::int32_t SetActiveCDROM(std::int32_t drive) override;
    std::int32_t ReadToc() override;
    std::int32_t GetNumTocEntries() override;
    CdRipTocEntry GetTocEntry(std::int32_t index) override;
    std::int32_t OpenRipper(std::int32_t* bufferSize, std::int32_t startSector,
                            std::int32_t endSector) override;
    std::int32_t RipChunk(std::uint8_t* buffer, std::int32_t* count) override;
    std::int32_t GetPercentCompleted() override;
    std::int32_t GetLastJitterErrorPosition(std::int32_t* first, std::int32_t* last) override;
    std::int32_t GetNumberOfJitterErrors() override;
    std::int32_t CloseRipper() override;
    std::int32_t GetTrackChecksums(platform::accuraterip::TrackChecksums* sums) override;
};

}  // namespace kestra
