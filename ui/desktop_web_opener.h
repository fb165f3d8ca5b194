#pragma once

#include <memory>

#include "platform/web_opener.h"

namespace kestra::ui {

// The desktop's browser, through QDesktopServices.
std::unique_ptr<platform::IWebOpener> MakeDesktopWebOpener();

}  // namespace kestra::ui
