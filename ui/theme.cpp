#include "ui/theme.h"

#include <QApplication>
#include <QFile>

namespace kestra::ui {

void ApplyTheme(QApplication& app) {
    QFile sheet(QStringLiteral(":/theme.qss"));
    if (sheet.open(QIODevice::ReadOnly)) {
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
}

}  // namespace kestra::ui
