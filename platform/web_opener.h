#pragma once

#include <memory>
#include <string>

namespace kestra::platform {

// Opens a web page in the user's browser. Tests put a recorder in its place so that no browser
// starts.
class IWebOpener {
public:
    virtual ~IWebOpener() = default;
    virtual void Open(const std::string& url) = 0;
};

// The desktop's browser, through QDesktopServices.
std::unique_ptr<IWebOpener> MakeDesktopWebOpener();

}  // namespace kestra::platform
