#pragma once

// The read offset of each drive in samples, kept in the options file ("90zo.ini") in a section of
// its own, one key per drive named by the drive's identification text. Disc images have none.

#include <QString>

namespace kestra {

class TReadOffsets {
public:
    static constexpr const char* kSection = "ReadOffset";

    // 0 for an image, a drive without an entry, an entry beyond the ripper's limit, or a file that
    // cannot be read.
    static int Load(const QString& identification, bool image);
    // The offset of entry `drive` of the shared drive list; 0 outside it.
    static int LoadForDrive(int drive);
    // Raises the INI layer's error when the file cannot be written; an image keeps nothing.
    static void Save(const QString& identification, bool image, int samples);

    // The key of a drive: its identification, trimmed, with the characters an INI key cannot hold
    // ('=', '[', ']', ';', line ends) made '_'.
    static QString Key(const QString& identification);
};

}  // namespace kestra
