#pragma once
// Portable platform services: path texts. The separator is "\" on Windows and "/" elsewhere;
// recognising a separator accepts both.

#include "QuonUniversalWCharString.h"

#include <cstdint>

namespace Quon {
namespace Platform {

#ifdef _WIN32
constexpr const wchar_t* kPathSeparator = L"\\";
#else
constexpr const wchar_t* kPathSeparator = L"/";
#endif
// Characters that may not appear in a file name.
constexpr const wchar_t* kInvalidFileNameChars = L"\\/:<>|\"";

bool IsPathSeparator(wchar_t character);
bool EndsWithSeparator(const wchar_t* path);
// A copy with the separator appended, unless the path is empty or already ends with one.
Universal::WCharString AddTrailingSeparator(const wchar_t* path);
// A copy without one trailing separator.
Universal::WCharString RemoveTrailingSeparator(const wchar_t* path);
// `first` with a trailing separator, then `second` (nothing appended when `second` is empty).
Universal::WCharString JoinPath(const wchar_t* first, const wchar_t* second);
// Splits the path (without trailing separator) at its last separator: the folder before it, the
// file name after it. Without a separator the folder is the whole path and the file name empty.
void SplitFilePath(Universal::WCharString& folder, const wchar_t* path,
                   Universal::WCharString* fileName);

} // namespace Platform
} // namespace Quon

namespace Quon {
namespace Platform {
namespace Detail {

// "Microsoft Windows" with the product name of the version (or " Version major.minor"), the
// service pack and " Build n" (the build's low 16 bits on platform 1).
Universal::WCharString ComposeOSVersionText(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor,
                                            std::uint32_t build, bool server, const wchar_t* servicePack);

} // namespace Detail
} // namespace Platform
} // namespace Quon
