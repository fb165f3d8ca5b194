/*
 * Lists the files that a cue sheet or TOC file involves and checks whether an output path reaches
 * one of them. DiscImageFiles scans the sheet line by line and takes names from FILE, AUDIOFILE
 * and DATAFILE lines, resolving relative ones against the sheet's folder. DiscImageFileAt compares
 * each of those files with the output by file identity, and DiscImageFileRefusal words the
 * message.
 */
#include "platform/disc_image_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/output_file.h"

namespace kestra::platform {
namespace {

// The name a FILE, AUDIOFILE or DATAFILE line of a cue sheet or TOC file gives, quoted or not.
std::optional<std::string> NamedDataFile(const std::string& line) {
    std::istringstream in(line);
    std::string keyword;
    in >> keyword;
    // The keyword is matched without regard to case, so "file" counts as FILE.
    std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    if (keyword != "FILE" && keyword != "AUDIOFILE" && keyword != "DATAFILE") {
        return std::nullopt;
    }
    in >> std::ws;
    std::string name;
    // A quoted name may hold spaces and ends at the closing quote: FILE "a b.bin" BINARY gives "a
    // b.bin", while FILE a.bin BINARY stops at the blank and gives "a.bin".
    if (in.peek() == '"') {
        in.get();
        std::getline(in, name, '"');
    } else {
        in >> name;
    }
    return name.empty() ? std::nullopt : std::optional(name);
}

}  // namespace

std::vector<std::string> DiscImageFiles(const std::string& sheet) {
    const std::filesystem::path path(sheet);
    // "disc.cue" also yields "disc.bin", whether or not the sheet names it.
    std::vector<std::string> files{sheet, std::filesystem::path(path).replace_extension(".bin").string()};
    // A sheet that cannot be opened yields no lines, which leaves only the sheet and its ".bin"
    // sibling.
    std::ifstream in(sheet);
    for (std::string line; std::getline(in, line);) {
        if (auto name = NamedDataFile(line)) {
            std::filesystem::path named(*name);
            files.push_back((named.is_absolute() ? named : path.parent_path() / named).string());
        }
    }
    return files;
}

std::optional<std::string> DiscImageFileAt(const std::string& output, const std::string& sheet) {
    const FileIdentity out = FileReachedBy(output);
    // An output whose identity is unknown matches no file of the image.
    if (!out.known) {
        return std::nullopt;
    }
    for (const std::string& file : DiscImageFiles(sheet)) {
        if (FileReachedBy(file) == out) {
            return file;
        }
    }
    return std::nullopt;
}

std::string DiscImageFileRefusal(const std::string& imageFile) {
    return "It is a file of the disc image being read (\"" + imageFile + "\")";
}

}  // namespace kestra::platform
