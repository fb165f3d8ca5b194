#pragma once

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace kestra {

// Columns of a track row in the track list.
enum TrackColumn { kColId = 0, kColMasterName = 1, kColSubName = 2, kColLength = 3, kColFileSize = 4 };

// Removes leading and trailing characters with codes 0 to 32 (blanks and control characters).
QString TrimControls(const QString& text);

// The first selected row in list order, or null.
QTreeWidgetItem* FirstSelectedRow(const QTreeWidget* list);

bool IsMarked(const QTreeWidgetItem* row);
void SetMarked(QTreeWidgetItem* row, bool marked);

// The marking commands of the track list's pop-up menu, in menu order.
enum class MarkCommand { Mark, Clear, MarkAll, ClearAll, UnMark, UnMarkAll };
void ApplyMarkCommand(QTreeWidget* list, MarkCommand command);

// The naming rules of the two name boxes; masterBox and subBox are the boxes' current texts.
// A Master Name goes to every row, a Sub Name to the first selected row; when both boxes are empty
// the changed one's field of the selected row falls back to "Track" + its ID.
void ApplyMasterNameBox(QTreeWidget* list, const QString& masterBox, const QString& subBox);
void ApplySubNameBox(QTreeWidget* list, const QString& masterBox, const QString& subBox);

}  // namespace kestra
