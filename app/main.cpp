// The program's entry: one instance at a time, one main window, and nothing escapes to the system.
#include <QApplication>
#include <exception>

#include "app/Frm_Main.h"
#include "app/KestraApplication.h"
#include "platform/single_instance.h"
#include "ui/desktop_web_opener.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    if (!kestra::platform::AcquireSingleInstance("90duzodov3")) {
        return 0;  // another instance runs; it is neither activated nor told
    }
    try {
        kestra::KestraApplication app(argc, argv);
        kestra::ui::ApplyTheme(app);
        kestra::TFrmMain window(kestra::ui::MakeDesktopWebOpener(), std::make_shared<kestra::TRealMci>());
        window.FormCreate();
        window.show();
        app.exec();
    } catch (...) {
        // Whatever escapes the run ends the process quietly.
    }
    return 0;
}
