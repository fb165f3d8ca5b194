/*
 * Holds the track list's marking and naming rules on plain rows, apart from any widget.
 * ApplyMarkCommand lets MarkedAfter decide each affected row's new flag, and the two name-box
 * functions apply the boxes' texts to all rows or to the first selected one, falling back to
 * "Track" plus the row's ID when both boxes are blank. TrimControls decides blankness here and is
 * also used on the MusicBrainz texts.
 */
#include "disc/TrackList.h"

namespace kestra {
namespace {

QString TrackFallbackName(const TrackListRow& row) {
    // A row whose ID is " 03" falls back to "Track03".
    return QStringLiteral("Track") + TrimControls(row.texts.id);
}

// Mark and MarkAll set the flag, Clear and ClearAll clear it, and UnMark and UnMarkAll flip it.
bool MarkedAfter(MarkCommand command, bool marked) {
    switch (command) {
        case MarkCommand::Mark:
        case MarkCommand::MarkAll:
            return true;
        case MarkCommand::Clear:
        case MarkCommand::ClearAll:
            return false;
        case MarkCommand::UnMark:
        case MarkCommand::UnMarkAll:
            return !marked;
    }
    // Reached only for a value outside the enum, which leaves the flag as it was.
    return marked;
}

}  // namespace

QString TrimControls(const QString& text) {
    qsizetype first = 0, last = text.size();
    // Codes up to 32 cover space and the control characters: "\t Hi\n" gives "Hi", and an
    // all-blank text gives empty.
    while (first < last && text[first].unicode() <= 32) {
        ++first;
    }
    while (last > first && text[last - 1].unicode() <= 32) {
        --last;
    }
    return text.mid(first, last - first);
}

TrackListRow* FirstSelectedRow(std::vector<TrackListRow>& rows) {
    for (TrackListRow& row : rows) {
        if (row.selected) {
            return &row;
        }
    }
    return nullptr;
}

void ApplyMarkCommand(std::vector<TrackListRow>& rows, MarkCommand command) {
    // The three commands without "All" touch only selected rows; the others touch every row.
    const bool selectedOnly =
        command == MarkCommand::Mark || command == MarkCommand::Clear || command == MarkCommand::UnMark;
    for (TrackListRow& row : rows) {
        if (!selectedOnly || row.selected) {
            row.marked = MarkedAfter(command, row.marked);
        }
    }
}

void ApplyMasterNameBox(std::vector<TrackListRow>& rows, const QString& masterBox, const QString& subBox) {
    const QString master = TrimControls(masterBox);
    // A non-empty Master Name, trimmed, replaces every row's master name.
    if (!master.isEmpty()) {
        for (TrackListRow& row : rows) {
            row.texts.masterName = master;
        }
    }
    TrackListRow* selected = FirstSelectedRow(rows);
    // The fallback applies only when both boxes are blank and a row is selected.
    if (master.isEmpty() && TrimControls(subBox).isEmpty() && selected) {
        selected->texts.masterName = TrackFallbackName(*selected);
    }
}

void ApplySubNameBox(std::vector<TrackListRow>& rows, const QString& masterBox, const QString& subBox) {
    TrackListRow* selected = FirstSelectedRow(rows);
    if (!selected) {
        return;
    }
    if (!TrimControls(subBox).isEmpty()) {
        // The Sub Name is tested trimmed but stored as typed; with it blank and the Master box
        // filled, nothing changes.
        selected->texts.subName = subBox;
    } else if (TrimControls(masterBox).isEmpty()) {
        selected->texts.subName = TrackFallbackName(*selected);
    }
}

}  // namespace kestra
