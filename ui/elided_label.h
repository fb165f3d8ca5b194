#pragma once

#include <QLabel>

namespace kestra::ui {

// A one-line label whose text keeps its start when it is wider than the label: the end gives way to
// "…", and the whole text shows as the label's tool tip. text() is always the whole text.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The text as painted: the whole text when it fits, else its start followed by "…".
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

}  // namespace kestra::ui
