#pragma once

// Internals of the CD-access layer that its tests reach: the drive behind a handle, and the table
// builder on its own.

#include <cdio/cdio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/akrip.h"
#include "platform/drives.h"

namespace kestra::platform::akrip {

// The drive-list entry a handle was opened on; nullopt for a handle that is not open.
std::optional<DriveInfo> HandleDrive(std::uint32_t handle);

// Whether ModifyCDParms 36/0 has switched the handle's ReadTOC to sector numbers.
bool HandleGivesSectors(std::uint32_t handle);

// Builds the table of the disc in `cdio`: sector numbers (libcdio LSN) when `sectors`, else MSF
// with the 2-second pregap; an enhanced CD's audio session only. False, leaving `toc` alone, when the
// disc has no readable table.
bool BuildToc(const CdioPtr& cdio, bool sectors, TocRecord& toc);

// Why the last GetCDHandle or ReadTOC of this thread failed, or what is wrong with the image it
// read (one cut short); empty when nothing is to be said.
std::string LastNote();

// A start address as ReadTOC stores it, back to a sector number (LSN); works for either addressing.
std::int64_t AddressToSector(const TocEntry& entry, bool sectors);

}  // namespace kestra::platform::akrip
