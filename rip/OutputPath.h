#pragma once

#include <QString>
#include <functional>

namespace kestra {

// The file name of a track: Master Name and Sub Name, each without surrounding blanks, joined by
// one blank. Names come from typing or CDDB, so they may hold anything: a "/" would move the file
// into another folder and control characters make names no one can type, so "/" becomes "-" and
// control characters are dropped. A name longer than the file system allows is shortened, keeping
// the extension.
QString TrackFileName(const QString& masterName, const QString& subName, const QString& extension);

// The output path of a track: a folder beginning with "/" is used (the root directly, any other
// folder followed by "/"), anything else gives the bare name, which lands in the current folder.
// The folder text is used as it stands, untrimmed.
QString TrackOutputPath(const QString& folder, const QString& masterName, const QString& subName,
                        const QString& extension);

// `path` with " (number)" put before the extension of its file name: "/m/Track 01.wav" and 2 give
// "/m/Track 01 (2).wav". A dot that begins the file name or sits in a folder name is no extension.
// The file name is shortened, keeping the number and the extension, when it would pass the file
// system's limit.
QString NumberedFileName(const QString& path, int number);

// The first of NumberedFileName(path, 2), (path, 3), ... that `taken` does not claim: the name a
// second file of the same name gets instead of replacing the first.
QString FirstFreeNumberedFileName(const QString& path, const std::function<bool(const QString&)>& taken);

}  // namespace kestra
