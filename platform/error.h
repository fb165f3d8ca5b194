#pragma once

#include <stdexcept>
#include <string>

namespace kestra {

// The one base of every error the program raises itself. The message is the exact text the user
// sees (UTF-8); the application's error display adds only the closing full stop.
class EKestraError : public std::runtime_error {
public:
    explicit EKestraError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kestra
