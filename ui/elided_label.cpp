/*
 * Paints a label's text cut to its width with an ending ellipsis and answers tool-tip requests
 * with the uncut text. ShownText does the cutting, paintEvent draws only that result, and event
 * supplies the tip whenever no tip was set explicitly.
 */
#include "ui/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace kestra::ui {

QString ElidedLabel::ShownText() const {
    // The contents rectangle leaves out the frame and margins, so the cut matches the area the
    // text is drawn in.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    // The frame and the style sheet's background as a plain frame draws them; the text on top.
    QFrame::paintEvent(event);
    QPainter painter(this);
    // visualAlignment swaps left and right in a right-to-left layout.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, contentsRect(), align | Qt::TextSingleLine, palette(), isEnabled(),
                          ShownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
    // A tool tip set explicitly is left to QLabel; only the automatic one is handled here.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (text().isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        }
        return true;
    }
    return QLabel::event(event);
}

}  // namespace kestra::ui
