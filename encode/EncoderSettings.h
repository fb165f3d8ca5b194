#pragma once

// The five encoder settings as positions in their lists (sample rate, bit rate, maximum bit rate,
// mode, quality): the entries of each list, what a position means to the encoder, and the
// positions kept in "90zo.ini".

#include <QStringList>
#include <array>

namespace kestra {

class TLameCoder;

class TEncoderSettings {
public:
    static constexpr int kLists = 5;
    using Positions = std::array<int, kLists>;

    // Entries of list `which` (1..5), by position.
    static const QStringList& Entries(int which);
    // The entry selected when the file holds no usable position: the encoder's own default.
    static int DefaultPosition(int which);
    // Each position outside its list replaced by that list's default.
    static Positions WithinLists(Positions positions);

    // Hands the entry at `position` of list `which` to the coder; a position outside the list
    // changes nothing, so that the encoder never receives an invalid setting.
    static void Apply(TLameCoder& coder, int which, int position);

    // The five positions of the file; an unreadable file, a missing key or a position outside its
    // list gives the default entry.
    static Positions Load();
    // Writes the five positions in one replacement of the file. Raises the INI layer's error when
    // the file cannot be written.
    static void Save(const Positions& positions);
};

}  // namespace kestra
