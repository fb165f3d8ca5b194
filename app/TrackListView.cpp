/*
 * Applies the track list's row rules to a QTreeWidget. ReadTrackRows copies each top-level item's
 * five column texts, its mark and its selection into TrackListRow values, a rule changes them, and
 * WriteTrackRows sets back only the texts and marks that differ. Apply chains these three steps
 * for each list-taking wrapper, which forwards to the overload of the same name that takes rows.
 * Two event filters, parented to the list so they are deleted with it, take over its Space/Select
 * and Return/Enter keys.
 */
#include "app/TrackListView.h"

#include <QKeyEvent>
#include <QTreeWidget>

namespace kestra {
namespace {

QString* Field(TrackRow& texts, int column) {
    // Column order is id, master name, sub name, length, file size; column must lie in 0..4, since
    // there is no bounds check.
    QString* fields[] = {&texts.id, &texts.masterName, &texts.subName, &texts.length, &texts.fileSize};
    return fields[column];
}

// Counts columns 0 through kColFileSize.
constexpr int kColumns = kColFileSize + 1;

// Runs a rule on the list's rows as data and writes its changes back.
template <class Rule>
void Apply(QTreeWidget* list, Rule rule) {
    std::vector<TrackListRow> rows = ReadTrackRows(list);
    rule(rows);
    WriteTrackRows(list, rows);
}

class SpaceMarking : public QObject {
public:
    explicit SpaceMarking(QTreeWidget* list) : QObject(list), list_(list) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != list_ || event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Space && key->key() != Qt::Key_Select) ||
            key->modifiers() != Qt::NoModifier) {
            return false;
        }
        ToggleSelected();
        return true;
    }

private:
    void ToggleSelected() {
        QTreeWidgetItem* current = list_->currentItem();
        if (!current) {
            // With no current item, the first selected row in list order decides the new mark.
            current = FirstSelectedRow(list_);
        }
        if (!current) {
            return;
        }
        // Every selected row gets the same mark as the current row, so a mixed selection becomes
        // uniform; the current row is toggled even when it is not selected.
        const bool marked = !IsMarked(current);
        SetMarked(current, marked);
        for (QTreeWidgetItem* row : list_->selectedItems()) {
            SetMarked(row, marked);
        }
    }

    QTreeWidget* list_;
};

class EnterPlaying : public QObject {
public:
    EnterPlaying(QTreeWidget* list, std::function<void()> play) : QObject(list), play_(std::move(play)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad's Enter comes with the keypad modifier.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        (void)watched;
        // The watched object is not checked, so the filter acts on whatever object it is installed
        // on.
        play_();
        return true;
    }

private:
    std::function<void()> play_;
};

}  // namespace

void MarkWithSpaceKey(QTreeWidget* list) {
    list->installEventFilter(new SpaceMarking(list));
}

void PlayWithEnterKey(QTreeWidget* list, std::function<void()> play) {
    list->installEventFilter(new EnterPlaying(list, std::move(play)));
}

QTreeWidgetItem* FirstSelectedRow(const QTreeWidget* list) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->isSelected()) {
            return list->topLevelItem(i);
        }
    }
    return nullptr;
}

bool IsMarked(const QTreeWidgetItem* row) {
    return row->checkState(kColId) == Qt::Checked;
}

void SetMarked(QTreeWidgetItem* row, bool marked) {
    row->setCheckState(kColId, marked ? Qt::Checked : Qt::Unchecked);
}

std::vector<TrackListRow> ReadTrackRows(const QTreeWidget* list) {
    std::vector<TrackListRow> rows(list->topLevelItemCount());
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        for (int column = 0; column < kColumns; ++column) {
            *Field(rows[i].texts, column) = item->text(column);
        }
        rows[i].marked = IsMarked(item);
        rows[i].selected = item->isSelected();
    }
    return rows;
}

void WriteTrackRows(QTreeWidget* list, const std::vector<TrackListRow>& rows) {
    // Stops at the shorter of the list and rows; selection is read but never written back.
    for (int i = 0; i < list->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        TrackRow texts = rows[i].texts;
        for (int column = 0; column < kColumns; ++column) {
            // Only cells whose text differs are set, so unchanged cells see no change.
            if (item->text(column) != *Field(texts, column)) {
                item->setText(column, *Field(texts, column));
            }
        }
        // A mark is likewise set only when it differs from the item's check state.
        if (IsMarked(item) != rows[i].marked) {
            SetMarked(item, rows[i].marked);
        }
    }
}

void ApplyMarkCommand(QTreeWidget* list, MarkCommand command) {
    Apply(list, [command](std::vector<TrackListRow>& rows) { ApplyMarkCommand(rows, command); });
}

void ApplyMasterNameBox(QTreeWidget* list, const QString& masterBox, const QString& subBox) {
    Apply(list, [&](std::vector<TrackListRow>& rows) { ApplyMasterNameBox(rows, masterBox, subBox); });
}

void ApplySubNameBox(QTreeWidget* list, const QString& masterBox, const QString& subBox) {
    Apply(list, [&](std::vector<TrackListRow>& rows) { ApplySubNameBox(rows, masterBox, subBox); });
}

}  // namespace kestra
