#include "ui/track_list_delegate.h"

namespace kestra::ui {

void RightAlignedCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = option->text.trimmed();
    option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
}

}  // namespace kestra::ui
