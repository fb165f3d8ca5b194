#pragma once

// The track list's rules applied to the main window's tree of track rows: a row's texts are its
// columns, its mark is the check box of the ID column, its selection the tree's.

#include <QString>
#include <functional>
#include <vector>

#include "disc/TrackList.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace kestra {

// The first selected row in list order, or null.
QTreeWidgetItem* FirstSelectedRow(const QTreeWidget* list);

bool IsMarked(const QTreeWidgetItem* row);
void SetMarked(QTreeWidgetItem* row, bool marked);

std::vector<TrackListRow> ReadTrackRows(const QTreeWidget* list);
// Writes back what differs from the list, row by row; `rows` is what ReadTrackRows gave, changed.
void WriteTrackRows(QTreeWidget* list, const std::vector<TrackListRow>& rows);

void ApplyMarkCommand(QTreeWidget* list, MarkCommand command);

// Space (or Select) sets the marks of the selected rows to the opposite of the current row's mark,
// as a click on its check box would; the list's own handling of the key is replaced.
void MarkWithSpaceKey(QTreeWidget* list);
// Return or Enter (without modifiers) on the list runs `play`; the list's own handling of the key
// is replaced.
void PlayWithEnterKey(QTreeWidget* list, std::function<void()> play);
void ApplyMasterNameBox(QTreeWidget* list, const QString& masterBox, const QString& subBox);
void ApplySubNameBox(QTreeWidget* list, const QString& masterBox, const QString& subBox);

}  // namespace kestra
