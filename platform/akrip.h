#pragma once

// The CD-access library: plain records laid out byte for byte, and 32-bit drive handles (0 = none),
// over the shared drive list. Integers are little-endian unless a field says otherwise. The program
// reaches the calls through its seam IAkrip (disc/akrip32.h).

#include <cstddef>
#include <cstdint>

#include "platform/disc_toc.h"

namespace kestra::platform::akrip {

#pragma pack(push, 1)

struct DriveEntry {
    std::uint8_t hostAdapter;
    std::uint8_t target;
    std::uint8_t lun;
    std::uint8_t reserved;
    char identification[65];  // zero-terminated
    std::uint8_t unread[52];
};

struct DriveListRecord {
    std::uint8_t capacity;  // entries the caller has room for; at most 8
    std::uint8_t count;     // entries filled
    DriveEntry drives[8];
};

struct HandleRequest {
    std::uint8_t size;  // 12
    std::uint8_t version;
    std::uint8_t hostAdapter;
    std::uint8_t target;
    std::uint8_t lun;
    std::uint8_t zero[7];
};

struct TocEntry {
    std::uint8_t reserved1;
    std::uint8_t adrControl;   // ADR in the high nibble, control flags (4 = data track) in the low one
    std::uint8_t trackNumber;  // 0xAA for the lead-out
    std::uint8_t reserved2;
    std::uint8_t address[4];  // big-endian: a sector number, or 0 M S F before ModifyCDParms 36/0
};

struct TocRecord {
    std::uint16_t length;  // bytes that follow this field
    std::uint8_t firstTrack;
    std::uint8_t lastTrack;
    TocEntry entries[100];  // first track first; the entry after the last track is the lead-out
};

#pragma pack(pop)

static_assert(sizeof(DriveEntry) == 121);
static_assert(offsetof(DriveEntry, identification) == 4);
static_assert(sizeof(DriveListRecord) == 2 + 8 * 121);
static_assert(sizeof(HandleRequest) == 12);
static_assert(sizeof(TocEntry) == 8);
static_assert(offsetof(TocEntry, address) == 4);
static_assert(sizeof(TocRecord) == 804);
static_assert(offsetof(TocRecord, entries) == 4);

// ModifyCDParms parameter that switches ReadTOC's addresses; value 0 selects sector numbers.
inline constexpr std::int32_t kCdParmTocAddressing = 36;

// Fills count and the entries (up to capacity); returns the count.
std::int32_t GetCDList(DriveListRecord* list);
// Opens the drive that hostAdapter/target/lun name; 0 when it cannot be opened.
std::uint32_t GetCDHandle(HandleRequest* request);
// Parameter 36 with value 0 makes ReadTOC give sector numbers (track 1 of a normal disc at 0);
// any other value of it gives MSF addresses. Returns 1 when the handle and parameter are known.
std::int32_t ModifyCDParms(std::uint32_t handle, std::int32_t param, std::uint32_t value);
// Reads the table of the disc now in the drive; 1 on success. On failure the record is left as it was.
// An enhanced CD gives its audio session (AudioSession): the data track after it is left out, so
// that the last audio track's entry ends where its audio does.
std::int32_t ReadTOC(std::uint32_t handle, TocRecord* toc);
// Returns 1 when the handle was open.
std::int32_t CloseCDHandle(std::uint32_t handle);

// ---- CDDB (protocol level 6 over HTTP, UTF-8) ----
// The calls may run on any thread (the options sit under a lock). KESTRA_CDDB_SERVER (host[:port])
// takes the place of option 0. A server that does not answer fails a call within 10 seconds.

#pragma pack(push, 1)

// One server of the `sites` list: its line, zero-terminated; the program does not read it.
struct ServerListEntry {
    std::uint8_t unread[288];
};

struct ServerListRecord {
    std::int32_t count;  // entries the caller has room for (8); set to the entries filled
    ServerListEntry* entries;
};

// One match of a query. The program reads only the artist and hands the entry back unchanged to
// CDDBGetDiskInfo.
struct QueryEntry {
    char category[12];  // zero-terminated, such as "rock"
    char discId[16];    // zero-terminated eight hex digits
    char artist[81];    // zero-terminated UTF-8: DTITLE before " / "
    char title[81];     // zero-terminated UTF-8: DTITLE after " / "
    std::uint8_t reserved[2];
};

struct QueryRecord {
    std::int32_t count;  // entries the caller has room for (1); set to the matches filled
    QueryEntry* entries;
};

#pragma pack(pop)

static_assert(sizeof(ServerListEntry) == 288);
static_assert(sizeof(QueryEntry) == 192);
static_assert(offsetof(QueryEntry, artist) == 28);

// CDDBSetOption ids.
inline constexpr std::int32_t kCddbOptionHost = 0;    // host name, or host:port
inline constexpr std::int32_t kCddbOptionClient = 3;  // client name and version, "program 1.0"
inline constexpr std::int32_t kCddbOptionEmail = 4;   // user e-mail address
inline constexpr std::int32_t kCddbOptionCgi = 6;     // CGI path, "/~cddb/cddb.cgi"

// Sets one option for the CDDB calls that follow; returns 1 for a known id.
std::int32_t CDDBSetOption(std::int32_t what, const char* value, std::int32_t number);
// The server's `sites` list; 1 on success.
std::int32_t CDDBGetServerList(ServerListRecord* list);
// Looks up the disc of the open drive `handle` (`cddb query` with its disc ID); count := matches
// filled. 1 on success (even with no match).
std::int32_t CDDBQuery(std::uint32_t handle, QueryRecord* query);
// The entry of a match (`cddb read`): its text, zero-terminated, each line ended by a carriage
// return, cut to `size` - 1 bytes; a NUL or a lone CR inside a line is the value's, never a line end
// (cddb::EntryText). 1 on success.
std::int32_t CDDBGetDiskInfo(const QueryEntry* entry, char* text, std::int32_t size);

}  // namespace kestra::platform::akrip
