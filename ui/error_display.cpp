/*
 * Builds the application title from the program file name, normalises error text and shows it in
 * the dialog layer's error box. Guard wraps event handlers so a thrown exception ends in that box
 * rather than in the event loop.
 */
#include "ui/error_display.h"

#include <QApplication>
#include <QFileInfo>
#include <exception>

#include "ui/dialogs.h"

namespace kestra::ui {

QString TitleFromProgramFile(const QString& fileName) {
    QString base = QFileInfo(fileName).fileName();
    // Keeps the part before the first dot: "KESTRA.EXE" gives "KESTRA", a name without a dot stays
    // whole, and ".hidden" becomes empty.
    base = base.left(base.indexOf('.') < 0 ? base.size() : base.indexOf('.'));
    if (base.isEmpty()) {
        return base;
    }
    return base.left(1).toUpper() + base.mid(1).toLower();
}

QString ApplicationTitle() { return TitleFromProgramFile(QStringLiteral("kestra")); }

QString ErrorDisplayText(const QString& message) {
    // Compares code points: a final letter or digit (above 0x2E) gets a stop, while "!" or ")" do
    // not; an empty message stays empty.
    if (!message.isEmpty() && message.back() > QChar('.')) {
        return message + '.';
    }
    return message;
}

void ShowApplicationError(const QString& message) {
    Dialogs().ShowError(QApplication::activeWindow(), ApplicationTitle(), ErrorDisplayText(message));
}

void Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
    } catch (...) {
        // A thrown value not derived from std::exception has no text of its own to show.
        ShowApplicationError(QStringLiteral("Unknown error"));
    }
}

}  // namespace kestra::ui
