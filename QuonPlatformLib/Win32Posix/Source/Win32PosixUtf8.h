#pragma once
// Win32Posix internal: UTF-8 <-> wide (UTF-32) conversion for the few kernel texts that cross to
// the system: thread names and the names of machine-wide mutexes. Invalid input becomes U+FFFD.

#include <cstddef>
#include <string>

namespace Quon {
namespace Platform {
namespace Win32Posix {

std::string Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(const char* text);

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a character boundary.
std::string Utf8Prefix(const std::string& text, size_t maxBytes);

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
