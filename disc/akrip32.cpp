/*
 * Hands every IAkrip call of the real drive to the platform layer: drive, handle, TOC and CDDB
 * calls pass their arguments unchanged to platform::akrip and return its result, and CD-Text is
 * read through platform::cdtext. The class holds no state of its own, so handles and the note and
 * error texts come from the platform layer, not from this object.
 */
#include "disc/akrip32.h"

#include "platform/akrip_internal.h"
#include "platform/cddb_internal.h"

namespace kestra {

std::int32_t TRealAkrip::GetCDList(DriveListRecord* list) {
    return platform::akrip::GetCDList(list);
}
std::uint32_t TRealAkrip::GetCDHandle(HandleRequest* request) {
    return platform::akrip::GetCDHandle(request);
}
std::int32_t TRealAkrip::ModifyCDParms(std::uint32_t handle, std::int32_t param, std::uint32_t value) {
    return platform::akrip::ModifyCDParms(handle, param, value);
}
std::int32_t TRealAkrip::ReadTOC(std::uint32_t handle, TocRecord* toc) {
    return platform::akrip::ReadTOC(handle, toc);
}
std::int32_t TRealAkrip::CloseCDHandle(std::uint32_t handle) {
    return platform::akrip::CloseCDHandle(handle);
}

// fromStdString reads the platform's bytes as UTF-8; an empty note gives an empty QString.
QString TRealAkrip::LastNote() {
    return QString::fromStdString(platform::akrip::LastNote());
}

// CD-Text comes from platform::cdtext, keyed by the same handle GetCDHandle returned.
std::optional<platform::cdtext::DiscText> TRealAkrip::ReadCdText(std::uint32_t handle) {
    return platform::cdtext::CdTextOfHandle(handle);
}

std::int32_t TRealAkrip::CDDBSetOption(std::int32_t what, const char* value, std::int32_t number) {
    return platform::akrip::CDDBSetOption(what, value, number);
}
std::int32_t TRealAkrip::CDDBGetServerList(ServerListRecord* list) {
    return platform::akrip::CDDBGetServerList(list);
}
std::int32_t TRealAkrip::CDDBQuery(std::uint32_t handle, QueryRecord* query) {
    return platform::akrip::CDDBQuery(handle, query);
}
std::int32_t TRealAkrip::CDDBGetDiskInfo(const QueryEntry* entry, char* text, std::int32_t size) {
    return platform::akrip::CDDBGetDiskInfo(entry, text, size);
}
QString TRealAkrip::LastCddbError() {
    return QString::fromStdString(platform::akrip::LastCddbError());
}

}  // namespace kestra
