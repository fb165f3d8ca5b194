#include "disc/TrackList.h"

#include <QTreeWidget>

namespace kestra {
namespace {

QString TrackFallbackName(const QTreeWidgetItem* row) { return QStringLiteral("Track") + TrimControls(row->text(kColId)); }

template <class F>
void ForEachRow(QTreeWidget* list, bool selectedOnly, F f) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (!selectedOnly || row->isSelected()) {
            f(row);
        }
    }
}

}  // namespace

QString TrimControls(const QString& text) {
    qsizetype first = 0, last = text.size();
    while (first < last && text[first].unicode() <= 32) {
        ++first;
    }
    while (last > first && text[last - 1].unicode() <= 32) {
        --last;
    }
    return text.mid(first, last - first);
}

QTreeWidgetItem* FirstSelectedRow(const QTreeWidget* list) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->isSelected()) {
            return list->topLevelItem(i);
        }
    }
    return nullptr;
}

bool IsMarked(const QTreeWidgetItem* row) { return row->checkState(kColId) == Qt::Checked; }

void SetMarked(QTreeWidgetItem* row, bool marked) { row->setCheckState(kColId, marked ? Qt::Checked : Qt::Unchecked); }

void ApplyMarkCommand(QTreeWidget* list, MarkCommand command) {
    const bool selectedOnly =
        command == MarkCommand::Mark || command == MarkCommand::Clear || command == MarkCommand::UnMark;
    ForEachRow(list, selectedOnly, [command](QTreeWidgetItem* row) {
        switch (command) {
            case MarkCommand::Mark:
            case MarkCommand::MarkAll:
                SetMarked(row, true);
                break;
            case MarkCommand::Clear:
            case MarkCommand::ClearAll:
                SetMarked(row, false);
                break;
            case MarkCommand::UnMark:
            case MarkCommand::UnMarkAll:
                SetMarked(row, !IsMarked(row));
                break;
        }
    });
}

void ApplyMasterNameBox(QTreeWidget* list, const QString& masterBox, const QString& subBox) {
    const QString master = TrimControls(masterBox);
    if (!master.isEmpty()) {
        ForEachRow(list, false, [&master](QTreeWidgetItem* row) { row->setText(kColMasterName, master); });
    }
    QTreeWidgetItem* selected = FirstSelectedRow(list);
    if (master.isEmpty() && TrimControls(subBox).isEmpty() && selected) {
        selected->setText(kColMasterName, TrackFallbackName(selected));
    }
}

void ApplySubNameBox(QTreeWidget* list, const QString& masterBox, const QString& subBox) {
    QTreeWidgetItem* selected = FirstSelectedRow(list);
    if (!selected) {
        return;
    }
    if (!TrimControls(subBox).isEmpty()) {
        selected->setText(kColSubName, subBox);
    } else if (TrimControls(masterBox).isEmpty()) {
        selected->setText(kColSubName, TrackFallbackName(selected));
    }
}

}  // namespace kestra
