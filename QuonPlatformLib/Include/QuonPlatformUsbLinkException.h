#pragma once
// LinkException: a lost or failing USB link (disconnection, time-out, failure) as a standard
// runtime error, apart from the library's own error family, so that the code above the USB layer
// can tell a link problem from any other failure and let it pass unchanged. USB devices and
// endpoints report link problems as I/O status values instead; this type is what callers catch
// by name where a link error could reach them.

#include <stdexcept>
#include <string>

namespace Quon {
namespace Platform {
namespace Usb {

class LinkException : public std::runtime_error {
public:
    explicit LinkException(const std::string& message) : std::runtime_error(message) {}
    explicit LinkException(const char* message) : std::runtime_error(message) {}
};

} // namespace Usb
} // namespace Platform
} // namespace Quon
