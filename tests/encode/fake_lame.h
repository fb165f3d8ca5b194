#pragma once

// A scripted encoder library for what libmp3lame does not do on demand: refuse a stream, fail a
// chunk, report odd chunk sizes. It records every value handed to it.

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "encode/Lame_dll.h"

namespace kestra::testing {

class FakeLame : public ILameLibrary {
public:
    BE_ERR initResult = 0;
    std::uint32_t samplesPerChunk = 8;
    std::uint32_t bufferSize = 4096;
    int failEncodeAtCall = 0;  // 1-based; 0 = never
    BE_ERR encodeFailure = 7;
    std::uint32_t bytesPerCall = 3;
    std::uint32_t flushBytes = 5;

    std::vector<std::uint32_t> counts;  // value counts of the encode calls
    std::string received;               // the sample bytes of every encode call, in order
    int inits = 0;
    std::set<HBE_STREAM> open;

    void beVersion(BE_VERSION& version) override {
        std::memset(&version, 0, sizeof(version));
        version.byDLLMajorVersion = 1;
        version.byDLLMinorVersion = 2;
        version.byMajorVersion = 3;
        version.byMinorVersion = 4;
    }
    BE_ERR beInitStream(const BE_CONFIG& config, std::uint32_t& samples, std::uint32_t& size,
                        HBE_STREAM& stream) override {
        ++inits;
        lastConfig = config;
        if (initResult != 0)
            return initResult;
        samples = samplesPerChunk;
        size = bufferSize;
        stream = next_++;
        open.insert(stream);
        return 0;
    }
    BE_ERR beEncodeChunk(HBE_STREAM stream, std::uint32_t count, const std::int16_t* samples,
                         std::uint8_t* out, std::uint32_t& outBytes) override {
        if (open.count(stream) == 0)
            return 4;
        counts.push_back(count);
        received.append(reinterpret_cast<const char*>(samples), count * 2);
        if (static_cast<int>(counts.size()) == failEncodeAtCall)
            return encodeFailure;
        std::memset(out, 'E', bytesPerCall);
        outBytes = bytesPerCall;
        return 0;
    }
    BE_ERR beDeinitStream(HBE_STREAM stream, std::uint8_t* out, std::uint32_t& outBytes) override {
        if (open.count(stream) == 0)
            return 4;
        std::memset(out, 'F', flushBytes);
        outBytes = flushBytes;
        return 0;
    }
    // Like a stream that reserved no frame.
    BE_ERR beInfoFrame(HBE_STREAM stream, std::uint8_t*, std::uint32_t& outBytes) override {
        outBytes = 0;
        return open.count(stream) == 0 ? 4 : 0;
    }
    BE_ERR beCloseStream(HBE_STREAM stream) override { return open.erase(stream) == 1 ? 0 : 4; }

    BE_CONFIG lastConfig{};

private:
    HBE_STREAM next_ = 1;
};

}  // namespace kestra::testing
