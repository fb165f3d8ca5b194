#pragma once

// Small file and process helpers shared by the ripper tests.

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestra::testing {

inline std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> FileBytes(const QString& path) {
    return FileBytes(path.toStdString());
}

inline std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

inline std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A WAV file as the header states it.
struct WavFile {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t riffSize = 0;
    std::uint32_t dataSize = 0;
    std::vector<std::uint8_t> data;  // every byte after the 44-byte header
};

inline WavFile ReadWav(const std::string& path) {
    WavFile wav;
    std::vector<std::uint8_t> bytes = FileBytes(path);
    if (bytes.size() < 44) {
        return wav;
    }
    wav.riffSize = Le32(bytes, 4);
    wav.channels = Le16(bytes, 22);
    wav.sampleRate = Le32(bytes, 24);
    wav.dataSize = Le32(bytes, 40);
    wav.data.assign(bytes.begin() + 44, bytes.end());
    return wav;
}

// Runs a shell command line; its exit status, with stdout captured into `output` when given.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        return -1;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        if (output) {
            output->append(line);
        }
    }
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace kestra::testing
