#include "ui/dialogs.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/error_display.h"

namespace kestra::ui {
namespace {

class QtDialogs : public IDialogs {
public:
    void ShowMessage(QWidget* parent, const QString& text) override {
        QMessageBox::information(parent, ApplicationTitle(), text);
    }
    void ShowError(QWidget* parent, const QString& caption, const QString& text) override {
        QMessageBox::critical(parent, caption, text);
    }
    bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) override {
        bool ok = false;
        QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
        if (ok) {
            value = text;
        }
        return ok;
    }
    bool Confirm(QWidget* parent, const QString& caption, const QString& text) override {
        return QMessageBox::question(parent, caption, text) == QMessageBox::Yes;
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
};

QtDialogs realDialogs;
IDialogs* current = &realDialogs;

}  // namespace

IDialogs& Dialogs() { return *current; }

void SetDialogs(IDialogs* dialogs) { current = dialogs ? dialogs : &realDialogs; }

}  // namespace kestra::ui
