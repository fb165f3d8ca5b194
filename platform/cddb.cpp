// Placeholder until the CDDB client lands: every call fails, as without a network.

#include "platform/akrip.h"

namespace kestra::platform::akrip {

std::int32_t CDDBSetOption(std::int32_t, const char*, std::int32_t) {
    return 0;
}

std::int32_t CDDBGetServerList(ServerListRecord*) {
    return 0;
}

std::int32_t CDDBQuery(std::uint32_t, QueryRecord* query) {
    if (query) {
        query->count = 0;
    }
    return 0;
}

std::int32_t CDDBGetDiskInfo(const QueryEntry*, char* text, std::int32_t size) {
    if (text && size > 0) {
        text[0] = '\0';
    }
    return 0;
}

}  // namespace kestra::platform::akrip
