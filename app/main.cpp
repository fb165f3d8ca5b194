// The program's entry: one instance at a time, one main window, and nothing escapes to the system.
#include <QApplication>
#include <QDir>
#include <exception>

#include "app/DriveArgument.h"
#include "app/Frm_Main.h"
#include "app/KestraApplication.h"
#include "platform/single_instance.h"
#include "ui/desktop_web_opener.h"
#include "ui/instance_channel.h"
#include "ui/theme.h"

namespace {

constexpr char kLockName[] = "90duzodov3";

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    const QString drive = kestra::DriveArgumentOf(ArgumentsOf(argc, argv), QDir::currentPath());
    const QString channel = QString::fromStdString(kestra::platform::SingleInstanceChannel(kLockName));
    if (!kestra::platform::AcquireSingleInstance(kLockName)) {
        // Another instance runs: it comes to the front, with the drive this start names, and this
        // one goes at once, whether or not the other heard.
        QCoreApplication core(argc, argv);
        kestra::ui::TellRunningInstance(channel, drive);
        return 0;
    }
    try {
        kestra::KestraApplication app(argc, argv);
        kestra::ui::ApplyTheme(app);
        kestra::TFrmMain window(kestra::ui::MakeDesktopWebOpener(), std::make_shared<kestra::TRealMci>());
        window.FormCreate();
        kestra::ui::InstanceChannel laterStarts;
        QObject::connect(&laterStarts, &kestra::ui::InstanceChannel::Started, &window,
                         &kestra::TFrmMain::LaterStart);
        laterStarts.Listen(channel);
        window.SelectDriveArgument(drive);
        window.show();
        app.exec();
    } catch (...) {
        // Whatever escapes the run ends the process quietly.
    }
    return 0;
}
