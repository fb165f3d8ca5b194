#pragma once

// The marking and naming rules of the track list, on the rows' texts and flags.

#include <QString>
#include <vector>

#include "disc/TrackRows.h"

namespace kestra {

// Columns of a track row in the track list, in the order of TrackRow's texts.
enum TrackColumn { kColId = 0, kColMasterName = 1, kColSubName = 2, kColLength = 3, kColFileSize = 4 };

// Removes leading and trailing characters with codes 0 to 32 (blanks and control characters).
QString TrimControls(const QString& text);

// One row of the track list: its texts, whether it is marked for ripping and whether it is selected.
struct TrackListRow {
    TrackRow texts;
    bool marked = false;
    bool selected = false;
};

// The first selected row in list order, or null.
TrackListRow* FirstSelectedRow(std::vector<TrackListRow>& rows);

// The marking commands of the track list's pop-up menu, in menu order.
enum class MarkCommand { Mark, Clear, MarkAll, ClearAll, UnMark, UnMarkAll };
void ApplyMarkCommand(std::vector<TrackListRow>& rows, MarkCommand command);

// The naming rules of the two name boxes; masterBox and subBox are the boxes' current texts.
// A Master Name goes to every row, a Sub Name to the first selected row; when both boxes are empty
// the changed one's field of the selected row falls back to "Track" + its ID.
void ApplyMasterNameBox(std::vector<TrackListRow>& rows, const QString& masterBox, const QString& subBox);
void ApplySubNameBox(std::vector<TrackListRow>& rows, const QString& masterBox, const QString& subBox);

}  // namespace kestra
