#include "ui/theme.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>

namespace kestra::ui {

void ApplyTheme(QApplication& app) {
    // One look on every desktop; the style sheet only colours it.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFile sheet(QStringLiteral(":/theme.qss"));
    if (sheet.open(QIODevice::ReadOnly)) {
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
}

}  // namespace kestra::ui
