/*
 * Checks, repairs, converts and shortens UTF-8 text by walking it one sequence at a time.
 * SequenceAt measures the well-formed sequence at an offset or gives 0. IsValidUtf8 stops at the
 * first 0, ValidUtf8 replaces each bad byte, and Latin1Bytes maps code points up to 0xFF to single
 * bytes. CutUtf8 looks only at continuation bytes.
 */
#include "platform/utf8_text.h"

#include <cstdint>

namespace kestra::platform {
namespace {

// The length of the well-formed sequence at `at`, or 0 when there is none (RFC 3629 table).
std::size_t SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // For lead E0 the second byte must lie in A0..BF, so the overlong E0 80 80 gives 0. A sequence
    // that runs past the end also gives 0.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceAt(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceAt(text, at);
        // Each bad byte is replaced on its own, so a truncated E2 82 at the end gives two
        // replacements.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::optional<std::string> Latin1Bytes(std::string_view utf8) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = SequenceAt(utf8, at);
        const auto lead = static_cast<std::uint8_t>(utf8[at]);
        if (length == 1) {
            out += utf8[at];
        } else if (length == 2 && lead <= 0xC3) {
            out += static_cast<char>(((lead & 0x03) << 6) | (static_cast<std::uint8_t>(utf8[at + 1]) & 0x3F));
        } else {
            return std::nullopt;
        }
        at += length;
    }
    return out;
}

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    std::size_t length = maxBytes;
    // Stepping back over continuation bytes puts the cut at the start of a sequence. For example,
    // "aé" (61 C3 A9) cut to 2 bytes gives "a".
    while (length > 0 && (static_cast<std::uint8_t>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return std::string(text.substr(0, length));
}

}  // namespace kestra::platform
