/*
 * Thin forwarder from the ICdRipLibrary interface to the platform::cdrip free functions. Each
 * method passes its arguments through unchanged and returns the library's result as it is. The
 * forwarder holds no state of its own, so every instance drives the same process-wide library
 * state, and call order is whatever the library itself requires.
 */
#include "rip/CdRip_dll.h"

namespace kestra {

namespace cr = platform::cdrip;

std::int32_t TRealCdRipLibrary::GetCDRipVersion() {
    return cr::CR_GetCDRipVersion();
}
std::int32_t TRealCdRipLibrary::Init() {
    return cr::CR_Init();
}
std::int32_t TRealCdRipLibrary::GetCDROMParameters(DriveParameters* parameters) {
    return cr::CR_GetCDROMParameters(parameters);
}
std::int32_t TRealCdRipLibrary::SetCDROMParameters(const DriveParameters* parameters) {
    return cr::CR_SetCDROMParameters(parameters);
}
std::int32_t TRealCdRipLibrary::GetActiveCDROM() {
    return cr::CR_GetActiveCDROM();
}
std::int32_t TRealCdRipLibrary::SetActiveCDROM(std::int32_t drive) {
    return cr::CR_SetActiveCDROM(drive);
}
std::int32_t TRealCdRipLibrary::ReadToc() {
    return cr::CR_ReadToc();
}
std::int32_t TRealCdRipLibrary::GetNumTocEntries() {
    return cr::CR_GetNumTocEntries();
}
CdRipTocEntry TRealCdRipLibrary::GetTocEntry(std::int32_t index) {
    return cr::CR_GetTocEntry(index);
}
std::int32_t TRealCdRipLibrary::OpenRipper(std::int32_t* bufferSize, std::int32_t startSector,
                                           std::int32_t endSector) {
    // bufferSize is passed through as a pointer, so whatever the library writes there reaches the
    // caller directly.
    return cr::CR_OpenRipper(bufferSize, startSector, endSector);
}
std::int32_t TRealCdRipLibrary::RipChunk(std::uint8_t* buffer, std::int32_t* count) {
    return cr::CR_RipChunk(buffer, count);
}
std::int32_t TRealCdRipLibrary::GetPercentCompleted() {
    return cr::CR_GetPercentCompleted();
}
std::int32_t TRealCdRipLibrary::GetLastJitterErrorPosition(std::int32_t* first, std::int32_t* last) {
    return cr::CR_GetLastJitterErrorPosition(first, last);
}
std::int32_t TRealCdRipLibrary::GetNumberOfJitterErrors() {
    return cr::CR_GetNumberOfJitterErrors();
}
std::int32_t TRealCdRipLibrary::CloseRipper() {
    return cr::CR_CloseRipper();
}
// Overrides the interface default, which returns 1 and leaves sums untouched; here the library
// fills sums and its own status is returned.
std::int32_t TRealCdRipLibrary::GetTrackChecksums(platform::accuraterip::TrackChecksums* sums) {
    return cr::CR_GetTrackChecksums(sums);
}

}  // namespace kestra
