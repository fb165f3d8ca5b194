#pragma once

#include <QStyledItemDelegate>

namespace kestra::ui {

// Draws a track-list cell right-aligned without its leading blanks: the size texts are padded to
// eight characters for a fixed-width font, which a proportional font turns into an elided cell.
class RightAlignedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The first column holds a check box, the row's picture and the track number in 55 pixels; the
// style's own margins leave no room for the number, so this lays the three out tightly.
class CompactCheckCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    static QRect CheckRect(const QRect& cell);
};

}  // namespace kestra::ui
