#pragma once

// How an output file is named after its source: one rule for the encoder's file lists, the
// ripper's MP3 files and the programs that name the files they ask for.

#include <QString>

namespace kestra {

// The extension of every MP3 file the program writes.
QString Mp3Extension();

// `name` with the extension of its last component (from that component's last dot on) replaced by
// `extension`; a name without one gets `extension` appended. A dot in a folder name is no extension.
QString ReplaceExtension(const QString& name, const QString& extension);

// The file an MP3 encode of `name` is written to.
QString Mp3FileName(const QString& name);

}  // namespace kestra
