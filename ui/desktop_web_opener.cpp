/*
 * Puts the desktop's URL handling behind platform::IWebOpener: each Open call converts the string
 * to a QUrl and hands it to QDesktopServices::openUrl.
 */
#include "ui/desktop_web_opener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace kestra::ui {
namespace {

class DesktopWebOpener : public platform::IWebOpener {
public:
    void Open(const std::string& url) override {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    }
};

}  // namespace

std::unique_ptr<platform::IWebOpener> MakeDesktopWebOpener() {
    return std::make_unique<DesktopWebOpener>();
}

}  // namespace kestra::ui
