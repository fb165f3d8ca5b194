#pragma once

#include <string>

namespace kestra::platform {

// Opens a web page in the user's browser. The program hands in the desktop's browser
// (ui::MakeDesktopWebOpener); tests put a recorder in its place so that no browser starts.
class IWebOpener {
public:
    virtual ~IWebOpener() = default;
    virtual void Open(const std::string& url) = 0;
};

}  // namespace kestra::platform
