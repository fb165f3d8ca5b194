/*
 * Two item delegates for the track list: one right-aligns trimmed cell text, the other packs a
 * check box, picture and number into a narrow first column. The compact one paints the style's
 * background first, then the box at CheckRect, then picture and text left to right. editorEvent
 * toggles the check state only for clicks inside that same CheckRect, so what is painted and what
 * is hit agree.
 */
#include "ui/track_list_delegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace kestra::ui {
namespace {

// Pixels before the box and between box, picture and text.
constexpr int kGap = 2;
// Side of the square check box in pixels.
constexpr int kBox = 13;

}  // namespace

void RightAlignedCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Trimming drops the padding blanks: "     4.2" becomes "4.2", which then sits at the right
    // edge.
    option->text = option->text.trimmed();
    option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
}

QRect CompactCheckCellDelegate::CheckRect(const QRect& cell) {
    // Example: a cell at (0, 20) with height 20 gives (2, 23, 13, 13), 2 pixels in and centred
    // vertically.
    return QRect(cell.left() + kGap, cell.top() + (cell.height() - kBox) / 2, kBox, kBox);
}

void CompactCheckCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();

    // Background and selection as the style draws them, without its content.
    QStyleOptionViewItem background = opt;
    background.text.clear();
    background.icon = QIcon();
    // Left in, these would make the style draw its own box, picture and text at its own margins
    // beneath ours.
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, opt.widget);

    QStyleOptionViewItem check = opt;
    check.rect = CheckRect(opt.rect);
    // Focus is taken off the box so the style draws no focus frame around it.
    check.state = check.state & ~QStyle::State_HasFocus;
    check.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, opt.widget);

    // For a cell at left 0, x starts at 2 + 13 + 2 = 17; a 12-pixel picture then moves it to 31.
    int x = check.rect.right() + 1 + kGap;
    const QSize iconSize = opt.decorationSize;
    if (!opt.icon.isNull()) {
        QRect iconRect(x, opt.rect.top() + (opt.rect.height() - iconSize.height()) / 2, iconSize.width(),
                       iconSize.height());
        opt.icon.paint(painter, iconRect);
        x = iconRect.right() + 1 + kGap;
    }
    QRect textRect(x, opt.rect.top(), opt.rect.right() - x, opt.rect.height());
    painter->save();
    // Selected rows take the highlighted text colour so the number stays readable on the
    // selection.
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, opt.text);
    painter->restore();
}

bool CompactCheckCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                           const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!(index.flags() & Qt::ItemIsUserCheckable)) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons and clicks outside the box return false, so the view treats them as row
        // selection or activation.
        if (mouse->button() != Qt::LeftButton || !CheckRect(option.rect).contains(mouse->position().toPoint())) {
            return false;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            return true;  // a double-click on the box must not also count as a play request
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select) {
            return false;
        }
    } else {
        return false;
    }
    // Any state other than Checked, partial included, becomes Checked.
    Qt::CheckState state = index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    return model->setData(index, state, Qt::CheckStateRole);
}

}  // namespace kestra::ui
