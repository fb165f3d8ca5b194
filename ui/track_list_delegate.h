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

}  // namespace kestra::ui
