#pragma once

#include <QString>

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

}  // namespace kestra
