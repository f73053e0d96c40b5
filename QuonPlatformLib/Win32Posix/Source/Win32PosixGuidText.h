#pragma once
// Win32Posix internal: GUIDs as braced texts "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", and the
// ASCII case folding of the wide texts (instance ids, interface paths) of the USB bus.

#include "Win32PosixTypes.h"

#include <string>

namespace Quon {
namespace Platform {
namespace Win32Posix {

std::wstring FormatGuid(const GUID& guid, bool upperCase);
// False unless the text is exactly one braced GUID.
bool ParseGuid(const WCHAR* text, GUID& guid);
bool SameGuid(const GUID& a, const GUID& b);

std::wstring AsciiLower(std::wstring text);
std::wstring AsciiUpper(std::wstring text);
bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b);

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
