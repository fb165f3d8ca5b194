#pragma once

// Which files reading a disc image may touch, so that no output is ever written over one of them:
// a rip into the image's own folder under one of its names would destroy the disc being read.

#include <optional>
#include <string>
#include <vector>

namespace kestra::platform {

// The sheet (.cue, .toc) itself, every file it names (FILE, AUDIOFILE, DATAFILE lines), and the
// sibling ".bin" that a sheet naming a missing file falls back to.
std::vector<std::string> DiscImageFiles(const std::string& sheet);

// The image's file that `output` reaches (the same file, a hard link, or through a symbolic link
// or a linked folder), or nothing.
std::optional<std::string> DiscImageFileAt(const std::string& output, const std::string& sheet);

// The message every writer gives for such an output.
std::string DiscImageFileRefusal(const std::string& imageFile);

}  // namespace kestra::platform
