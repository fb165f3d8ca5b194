#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kestra::ui {

// Every message box and input dialog of the program goes through here, so a test can answer them
// and read what they said.
class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A plain message box with the application's title, e.g. "Copy OK.".
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // A message box with an error icon.
    virtual void ShowError(QWidget* parent, const QString& caption, const QString& text) = 0;
    // A modal text-input dialog; true when left with OK, value then holds the text.
    virtual bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt,
                            QString& value) = 0;
    // A yes/no question; true for yes.
    virtual bool Confirm(QWidget* parent, const QString& caption, const QString& text) = 0;
    // A question answered by one of `answers`, one button each in that order: the index of the
    // chosen one. Enter takes the first, Escape the last (so the last should be the answer that
    // changes nothing); -1 when the box is closed by its frame.
    virtual int Choose(QWidget* parent, const QString& caption, const QString& text,
                       const QStringList& answers) = 0;
    // The folder picker: true when a folder was chosen, path then holds it (no trailing "/", except
    // for the root "/"). A stand-in that does not answer it cancels.
    virtual bool BrowseForFolder(QWidget* parent, const QString& title, QString& path) {
        (void)parent, (void)title, (void)path;
        return false;
    }
    // A file-save dialog with one filter (e.g. "M3U", "*.m3u"): true when a name was chosen, name
    // then holds it as chosen. A stand-in that does not answer it cancels.
    virtual bool SaveFileName(QWidget* parent, const QString& filterName, const QString& pattern,
                              QString& name) {
        (void)parent, (void)filterName, (void)pattern, (void)name;
        return false;
    }
};

IDialogs& Dialogs();

// Puts a test's dialogs in place; nullptr restores the real ones. The caller keeps ownership.
void SetDialogs(IDialogs* dialogs);

}  // namespace kestra::ui
