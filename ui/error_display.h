#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kestra::ui {

// The title the program file gives the application: its name up to the first dot, the first letter
// in upper case and every later letter in lower case ("kestra" and "KESTRA.EXE" give "Kestra").
QString TitleFromProgramFile(const QString& fileName);

// "Kestra": the program file is `kestra`.
QString ApplicationTitle();

// The text the error display shows: the message with a full stop appended when its last character
// sorts after "." ("Read Error" gets one, "Input error!" does not).
QString ErrorDisplayText(const QString& message);

// The error box: error icon, the application's title as caption.
void ShowApplicationError(const QString& message);

// Runs one event handler; an exception that escapes it is shown by the error display and the
// handler is abandoned, so the event loop goes on.
void Guard(const std::function<void()>& handler);

}  // namespace kestra::ui
