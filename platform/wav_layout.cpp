#include "platform/wav_layout.h"

#include <algorithm>

namespace kestra::platform {
namespace {

std::uint32_t Le(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The fixed 16 bytes of WAVEFORMAT, then WAVEFORMATEXTENSIBLE's sub-format GUID at byte 24, whose
// first two bytes are the tag it stands for.
bool ReadFormat(std::string_view body, WavLayout& layout) {
    if (body.size() < 16) {
        layout.problem = "format chunk of " + std::to_string(body.size()) + " bytes";
        return false;
    }
    layout.formatTag = static_cast<std::uint16_t>(Le(body, 0, 2));
    layout.channels = static_cast<std::uint16_t>(Le(body, 2, 2));
    layout.rate = Le(body, 4, 4);
    layout.blockAlign = static_cast<std::uint16_t>(Le(body, 12, 2));
    layout.bits = static_cast<std::uint16_t>(Le(body, 14, 2));
    if (layout.formatTag != kWaveFormatExtensible)
        return true;
    if (body.size() < 40) {
        layout.problem = "extensible format chunk of " + std::to_string(body.size()) + " bytes";
        return false;
    }
    layout.extensible = true;
    layout.formatTag = static_cast<std::uint16_t>(Le(body, 24, 2));
    return true;
}

}  // namespace

WavLayout WalkWav(std::string_view head, std::uint64_t fileSize) {
    WavLayout layout;
    layout.isWave = head.size() >= 12 && head.substr(8, 4) == "WAVE";
    if (!layout.isWave)
        return layout;
    // RF64 and big-endian RIFX say WAVE too, but their sizes mean something else.
    if (head.substr(0, 4) != "RIFF") {
        layout.problem = "not a RIFF file";
        return layout;
    }
    fileSize = std::max<std::uint64_t>(fileSize, head.size());
    bool haveFormat = false;
    // Every step moves on by at least the 8-byte chunk header, so the walk ends within head.
    std::uint64_t at = 12;
    while (at + 8 <= head.size()) {
        const std::string_view id = head.substr(static_cast<std::size_t>(at), 4);
        const std::uint64_t size = Le(head, static_cast<std::size_t>(at) + 4, 4);
        const std::uint64_t body = at + 8;
        if (id == "fmt " && !haveFormat) {
            const std::uint64_t inHead = std::min<std::uint64_t>(size, head.size() - body);
            if (!ReadFormat(head.substr(static_cast<std::size_t>(body), static_cast<std::size_t>(inHead)),
                            layout))
                return layout;
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                layout.problem = "data chunk before the format chunk";
                return layout;
            }
            layout.dataOffset = body;
            // Writers that stream leave the size at 0xFFFFFFFF or stop early: the file decides.
            layout.dataLength = std::min(size, fileSize > body ? fileSize - body : 0);
            return layout;
        }
        // A chunk of odd size is followed by one pad byte.
        at = body + size + (size & 1);
    }
    layout.problem = haveFormat ? "no data chunk" : "no format chunk";
    return layout;
}

}  // namespace kestra::platform
