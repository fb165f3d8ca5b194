#pragma once

// The encoder library as TLameCoder sees it: the BladeEnc-style calls behind one interface, so
// that a test can script results that libmp3lame itself never gives.

#include <cstdint>

#include "platform/lame_enc.h"

namespace kestra {

using platform::BE_CONFIG;
using platform::BE_ERR;
using platform::BE_VERSION;
using platform::HBE_STREAM;

class ILameLibrary {
public:
    virtual ~ILameLibrary() = default;
    virtual void beVersion(BE_VERSION& version) = 0;
    virtual BE_ERR beInitStream(const BE_CONFIG& config, std::uint32_t& samples, std::uint32_t& bufferSize,
                                HBE_STREAM& stream) = 0;
    virtual BE_ERR beEncodeChunk(HBE_STREAM stream, std::uint32_t count, const std::int16_t* samples,
                                 std::uint8_t* out, std::uint32_t& outBytes) = 0;
    virtual BE_ERR beDeinitStream(HBE_STREAM stream, std::uint8_t* out, std::uint32_t& outBytes) = 0;
    virtual BE_ERR beInfoFrame(HBE_STREAM stream, std::uint8_t* out, std::uint32_t& outBytes) = 0;
    virtual BE_ERR beCloseStream(HBE_STREAM stream) = 0;
};

// libmp3lame through platform/lame_enc; lives for the whole process.
ILameLibrary& RealLameLibrary();

}  // namespace kestra
