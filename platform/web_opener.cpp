/*
 * Supplies the IWebOpener that passes each address to QDesktopServices, so the desktop's default
 * handler for its scheme opens it.
 */
#include "platform/web_opener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace kestra::platform {
namespace {

class DesktopWebOpener : public IWebOpener {
public:
    void Open(const std::string& url) override {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    }
};

}  // namespace

std::unique_ptr<IWebOpener> MakeDesktopWebOpener() { return std::make_unique<DesktopWebOpener>(); }

}  // namespace kestra::platform
