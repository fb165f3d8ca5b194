#pragma once

// The drive state's seam over the CD-access library (platform/akrip.h owns the records and calls):
// an interface with the five calls, so that a test can hand in a scripted drive, and the real
// forwarder that the program and kestra-cli hand in.

#include <QString>
#include <cstdint>
#include <optional>

#include "platform/akrip.h"
#include "platform/cdtext.h"

namespace kestra {

using platform::akrip::DriveEntry;
using platform::akrip::DriveListRecord;
using platform::akrip::HandleRequest;
using platform::akrip::kCdParmTocAddressing;
using platform::akrip::QueryEntry;
using platform::akrip::QueryRecord;
using platform::akrip::ServerListEntry;
using platform::akrip::ServerListRecord;
using platform::akrip::TocEntry;
using platform::akrip::TocRecord;

class IAkrip {
public:
    virtual ~IAkrip() = default;
    virtual std::int32_t GetCDList(DriveListRecord* list) = 0;
    virtual std::uint32_t GetCDHandle(HandleRequest* request) = 0;
    virtual std::int32_t ModifyCDParms(std::uint32_t handle, std::int32_t param, std::uint32_t value) = 0;
    virtual std::int32_t ReadTOC(std::uint32_t handle, TocRecord* toc) = 0;
    virtual std::int32_t CloseCDHandle(std::uint32_t handle) = 0;
    // Why the last GetCDHandle or ReadTOC failed, or what is amiss with the disc it read; a library
    // that cannot say gives nothing.
    virtual QString LastNote() { return {}; }
    // The CD-Text of the disc in the open drive `handle`; a fake that is not about names has none.
    virtual std::optional<platform::cdtext::DiscText> ReadCdText(std::uint32_t) { return std::nullopt; }
    // The CDDB calls; a drive fake that is not about CDDB answers as a machine without network.
    virtual std::int32_t CDDBSetOption(std::int32_t, const char*, std::int32_t) { return 0; }
    virtual std::int32_t CDDBGetServerList(ServerListRecord*) { return 0; }
    virtual std::int32_t CDDBQuery(std::uint32_t, QueryRecord* query) {
        if (query) {
            query->count = 0;
        }
        return 0;
    }
    virtual std::int32_t CDDBGetDiskInfo(const QueryEntry*, char* text, std::int32_t size) {
        if (text && size > 0) {
            text[0] = '\0';
        }
        return 0;
    }
    // Why the last failed CDDB call of the calling thread failed: the server's status line as it
    // sent it ("431 No such user"), or what kept the reply from coming; empty when it cannot say.
    virtual QString LastCddbError() { return {}; }
};

// Forwards every call to platform/akrip, whose handles are process-wide.
class TRealAkrip final : public IAkrip {
public:
    std::int32_t GetCDList(DriveListRecord* list) override;
    std::uint32_t GetCDHandle(HandleRequest* request) override;
    std::int32_t ModifyCDParms(std::uint32_t handle, std::int32_t param, std::uint32_t value) override;
    std::int32_t ReadTOC(std::uint32_t handle, TocRecord* toc) override;
    std::int32_t CloseCDHandle(std::uint32_t handle) override;
    QString LastNote() override;
    std::optional<platform::cdtext::DiscText> ReadCdText(std::uint32_t handle) override;
    std::int32_t CDDBSetOption(std::int32_t what, const char* value, std::int32_t number) override;
    std::int32_t CDDBGetServerList(ServerListRecord* list) override;
    std::int32_t CDDBQuery(std::uint32_t handle, QueryRecord* query) override;
    std::int32_t CDDBGetDiskInfo(const QueryEntry* entry, char* text, std::int32_t size) override;
    QString LastCddbError() override;
};

}  // namespace kestra
