#pragma once

// WAV files of any shape for the hostile-input tests: chunks in any order and size, every format
// chunk a writer may produce.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/encode/encode_audio.h"

namespace kestra::testing {

struct Chunk {
    std::string id;
    std::string body;
    std::int64_t declared = -1;  // the size field when it lies; -1 = the body's size
};

// "RIFF" size "WAVE" and the chunks, each odd-sized body followed by its pad byte.
inline std::string Riff(const std::vector<Chunk>& chunks, const char* tag = "RIFF") {
    std::string body = "WAVE";
    for (const Chunk& c : chunks) {
        body += c.id;
        PutLe(body,
              static_cast<std::uint32_t>(c.declared >= 0 ? c.declared
                                                         : static_cast<std::int64_t>(c.body.size())),
              4);
        body += c.body;
        if (c.body.size() % 2 != 0)
            body.push_back('\0');
    }
    std::string file = tag;
    PutLe(file, static_cast<std::uint32_t>(body.size()), 4);
    return file + body;
}

// WAVEFORMAT (16 bytes) or, with `subFormat` set, WAVEFORMATEXTENSIBLE (40 bytes) around it.
inline Chunk Fmt(std::uint16_t tag, int channels, std::uint32_t rate, int bits, std::uint16_t subFormat = 0) {
    const std::uint32_t align = static_cast<std::uint32_t>(channels * ((bits + 7) / 8));
    std::string f;
    PutLe(f, subFormat != 0 ? 0xFFFE : tag, 2);
    PutLe(f, static_cast<std::uint32_t>(channels), 2);
    PutLe(f, rate, 4);
    PutLe(f, rate * align, 4);
    PutLe(f, align, 2);
    PutLe(f, static_cast<std::uint32_t>(bits), 2);
    if (subFormat != 0) {
        PutLe(f, 22, 2);                                                // cbSize
        PutLe(f, static_cast<std::uint32_t>(bits), 2);                  // valid bits
        PutLe(f, channels == 1 ? 0x4 : channels == 2 ? 0x3 : 0x3F, 4);  // speaker mask
        PutLe(f, subFormat, 2);
        f += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    return {"fmt ", f};
}

// The 16-bit samples widened to `bits` (8: unsigned, the top byte; 24/32: shifted up, so converting
// back to 16 bits gives the very same values) or to 32-bit float.
inline std::string Widen(const std::vector<std::int16_t>& pcm, int bits, bool floating = false) {
    std::string out;
    for (std::int16_t v : pcm) {
        if (floating) {
            const float f = static_cast<float>(v) / 32768.0f;
            out.append(reinterpret_cast<const char*>(&f), 4);
        } else if (bits == 8) {
            out.push_back(static_cast<char>((v >> 8) + 128));
        } else {
            PutLe(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(v) << (bits - 16)), bits / 8);
        }
    }
    return out;
}

}  // namespace kestra::testing
