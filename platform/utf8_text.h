#pragma once

// UTF-8 checks and conversions for text that comes from discs, sheets and servers: byte strings of
// unknown origin that the layers above take as UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace kestra::platform {

// Whether `text` is well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate,
// nothing past U+10FFFF. ASCII is.
bool IsValidUtf8(std::string_view text);

// `text` as UTF-8, each ill-formed byte replaced by U+FFFD, so that what follows stays readable.
std::string ValidUtf8(std::string_view text);

// The bytes of `utf8` when every character is below U+0100 (its ISO-8859-1 form); nullopt otherwise
// or when `utf8` is not well-formed.
std::optional<std::string> Latin1Bytes(std::string_view utf8);

// At most `maxBytes` of `text`, never ending inside a UTF-8 sequence.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace kestra::platform
