/*
 * Binds the ILameLibrary interface to the platform::be* calls of libmp3lame. Each override passes
 * its reference arguments on as pointers and returns the library's result unchanged, so callers
 * see exactly what the platform layer reports. RealLameLibrary hands out one instance shared by
 * every coder for the rest of the process.
 */
#include "encode/Lame_dll.h"

namespace kestra {
namespace {

class RealLame final : public ILameLibrary {
public:
    void beVersion(BE_VERSION& version) override { platform::beVersion(&version); }
    BE_ERR beInitStream(const BE_CONFIG& config, std::uint32_t& samples, std::uint32_t& bufferSize,
                        HBE_STREAM& stream) override {
        return platform::beInitStream(&config, &samples, &bufferSize, &stream);
    }
    BE_ERR beEncodeChunk(HBE_STREAM stream, std::uint32_t count, const std::int16_t* samples,
                         std::uint8_t* out, std::uint32_t& outBytes) override {
        return platform::beEncodeChunk(stream, count, samples, out, &outBytes);
    }
    BE_ERR beDeinitStream(HBE_STREAM stream, std::uint8_t* out, std::uint32_t& outBytes) override {
        return platform::beDeinitStream(stream, out, &outBytes);
    }
    BE_ERR beInfoFrame(HBE_STREAM stream, std::uint8_t* out, std::uint32_t& outBytes) override {
        return platform::beInfoFrame(stream, out, &outBytes);
    }
    BE_ERR beCloseStream(HBE_STREAM stream) override { return platform::beCloseStream(stream); }
};

}  // namespace

ILameLibrary& RealLameLibrary() {
    // A function-local static is built once on first call, even when two threads call at the same
    // time.
    static RealLame library;
    return library;
}

}  // namespace kestra
