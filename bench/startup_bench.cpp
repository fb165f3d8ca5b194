// Time from the start of the program to its main window on screen with the demo disc's tracks
// listed, the way the desktop program starts (application object, theme, window, start-up steps,
// first show). Run it from the build's bin folder so the data folder holds the demo disc.
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Frm_Main.h"
#include "platform/web_opener.h"
#include "ui/theme.h"

namespace {

class NoBrowser : public kestra::platform::IWebOpener {
public:
    void Open(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    kestra::ui::ApplyTheme(app);
    const qint64 appReady = clock.nsecsElapsed();
    auto window = std::make_unique<kestra::TFrmMain>(std::make_unique<NoBrowser>(),
                                                     std::make_shared<kestra::TRealMci>());
    window->FormCreate();
    const qint64 created = clock.nsecsElapsed();
    window->show();
    while (!(window->windowHandle() && window->windowHandle()->isExposed())) {
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    app.processEvents();
    const qint64 shown = clock.nsecsElapsed();
    std::printf("tracks listed: %d\n", window->ListView1->topLevelItemCount());
    std::printf("application and theme: %.1f ms\n", appReady / 1e6);
    std::printf("window built and start-up steps: %.1f ms\n", (created - appReady) / 1e6);
    std::printf("shown with the table of contents: %.1f ms\n", (shown - created) / 1e6);
    std::printf("start to window shown: %.1f ms\n", shown / 1e6);
    return window->ListView1->topLevelItemCount() > 0 ? 0 : 1;
}
