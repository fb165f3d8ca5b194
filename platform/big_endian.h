#pragma once

// Four-byte big-endian fields (the addresses of a CD's table of contents).

#include <cstdint>

namespace kestra::platform {

inline std::uint32_t GetBigEndian32(const std::uint8_t (&in)[4]) {
    return std::uint32_t{in[0]} << 24 | std::uint32_t{in[1]} << 16 | std::uint32_t{in[2]} << 8 | in[3];
}

inline void PutBigEndian32(std::uint32_t value, std::uint8_t (&out)[4]) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

}  // namespace kestra::platform
