#include "ui/dialogs.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>

#include "ui/error_display.h"

namespace kestra::ui {
namespace {

// Room the window manager takes beside the caption: the frame's icon and its buttons.
constexpr int kTitleBarRoom = 130;

// A dialog as wide as its caption needs, so the title bar shows the whole caption, and of a fixed
// size, so the frame gets no resize handle.
void FitCaption(QDialog& dialog) {
    QFont bold = dialog.font();
    bold.setBold(true);
    const int width = QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + kTitleBarRoom;
    // Both dialogs size themselves from their layouts, so the width goes in as an empty item there.
    auto* room = new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        grid->addItem(room, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (dialog.layout()) {
        dialog.layout()->addItem(room);
    } else {
        delete room;
        dialog.setMinimumWidth(width);
    }
    if (dialog.layout()) {
        dialog.layout()->setSizeConstraint(QLayout::SetFixedSize);
    }
}

int ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    QMessageBox box(icon, caption, text, buttons, parent);
    FitCaption(box);
    return box.exec();
}

class QtDialogs : public IDialogs {
public:
    void ShowMessage(QWidget* parent, const QString& text) override {
        ShowBox(parent, QMessageBox::Information, ApplicationTitle(), text);
    }
    void ShowError(QWidget* parent, const QString& caption, const QString& text) override {
        ShowBox(parent, QMessageBox::Critical, caption, text);
    }
    bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) override {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setTextValue(value);
        dialog.setInputMode(QInputDialog::TextInput);
        // The dialog builds its layout when first asked for its size; fitting needs the layout.
        dialog.adjustSize();
        FitCaption(dialog);
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        value = dialog.textValue();
        return true;
    }
    bool Confirm(QWidget* parent, const QString& caption, const QString& text) override {
        return ShowBox(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    int Choose(QWidget* parent, const QString& caption, const QString& text,
               const QStringList& answers) override {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
        QList<QAbstractButton*> buttons;
        for (const QString& answer : answers) {
            buttons << box.addButton(answer, QMessageBox::ActionRole);
        }
        if (!buttons.isEmpty()) {
            box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
            box.setEscapeButton(buttons.back());
        }
        box.exec();
        return static_cast<int>(buttons.indexOf(box.clickedButton()));
    }
    bool BrowseForFolder(QWidget* parent, const QString& title, QString& path) override {
        // No folder is preselected; only folders can be chosen. The dialog is modal, so the
        // program's other windows wait while it is open.
        const QString chosen =
            QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
        if (chosen.isEmpty()) {
            return false;
        }
        path = chosen;
        return true;
    }
    bool SaveFileName(QWidget* parent, const QString& filterName, const QString& pattern,
                      QString& name) override {
        // The chosen name is taken as typed: the caller adds the extension itself.
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(filterName + " (" + pattern + ")");
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return false;
        }
        name = dialog.selectedFiles().front();
        return true;
    }
};

QtDialogs realDialogs;
IDialogs* current = &realDialogs;

}  // namespace

IDialogs& Dialogs() {
    return *current;
}

void SetDialogs(IDialogs* dialogs) {
    current = dialogs ? dialogs : &realDialogs;
}

}  // namespace kestra::ui
