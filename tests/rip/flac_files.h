#pragma once

// FLAC files as the reference tools see them: decoded by flac(1), tested by `flac -t`, their
// metadata read by metaflac(1). None of them shares code with the encoder under test but libFLAC.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/rip/rip_files.h"

namespace kestra::testing {

// The file's samples as flac(1) decodes them: headerless 16-bit little-endian PCM; empty when it
// refuses the file.
inline std::vector<std::uint8_t> FlacPcm(const std::string& flac, const std::string& raw) {
    const std::string command = "flac -d -f -s --force-raw-format --endian=little --sign=signed -o " +
                                Quoted(raw) + " " + Quoted(flac);
    if (RunCommand(command) != 0) {
        return {};
    }
    return FileBytes(raw);
}

// `flac -t`: every frame's CRC and the STREAMINFO MD5 of the decoded samples hold.
inline bool FlacTestPasses(const std::string& flac) {
    return RunCommand("flac -t -s " + Quoted(flac)) == 0;
}

// A metaflac query's output, e.g. "--show-total-samples" or "--export-tags-to=-".
inline std::string Metaflac(const std::string& flac, const std::string& option) {
    std::string out;
    RunCommand("metaflac " + option + " " + Quoted(flac), &out);
    return out;
}

}  // namespace kestra::testing
