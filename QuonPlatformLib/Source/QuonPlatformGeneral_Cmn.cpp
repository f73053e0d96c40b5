/*
 * Path-string helpers that accept both backslash and slash as separators, plus a formatter for the
 * operating system's version text. SplitFilePath builds on RemoveTrailingSeparator, and JoinPath
 * builds on AddTrailingSeparator. Each helper adds or removes at most one trailing separator.
 */
#include "QuonPlatformGeneral_Cmn.h"

#include "QuonUniversalFormatString.h"

#include <cwchar>

namespace Quon {
namespace Platform {

bool IsPathSeparator(wchar_t character)
{
    return character == L'\\' || character == L'/';
}

bool EndsWithSeparator(const wchar_t* path)
{
    const std::size_t length = path != nullptr ? std::wcslen(path) : 0;
    return length > 0 && IsPathSeparator(path[length - 1]);
}

Universal::WCharString AddTrailingSeparator(const wchar_t* path)
{
    Universal::WCharString result(path);
    // An empty path stays empty instead of becoming a bare separator, so JoinPath("", "b") gives
    // "b", while JoinPath("C:\a", "b") inserts one separator.
    if (!result.IsEmpty() && !EndsWithSeparator(path))
        result.Append(kPathSeparator);
    return result;
}

Universal::WCharString RemoveTrailingSeparator(const wchar_t* path)
{
    Universal::WCharString result(path);
    // Only the last character is dropped, so a path that ends in two separators keeps one.
    if (EndsWithSeparator(path)) {
        wchar_t* const buffer = result.AllocateBuffer(std::wcslen(path) - 1);
        if (buffer != nullptr)
            std::wmemcpy(buffer, path, std::wcslen(path) - 1);
    }
    return result;
}

Universal::WCharString JoinPath(const wchar_t* first, const wchar_t* second)
{
    Universal::WCharString result = AddTrailingSeparator(first);
    result.Append(second);
    return result;
}

void SplitFilePath(Universal::WCharString& folder, const wchar_t* path, Universal::WCharString* fileName)
{
    // Trimming first makes "C:\dir\sub\" split into folder "C:\dir" and file name "sub".
    const Universal::WCharString trimmed = RemoveTrailingSeparator(path);
    const wchar_t* const text = trimmed.GetString();
    const wchar_t* lastSeparator = nullptr;
    for (const wchar_t* character = text; *character != L'\0'; ++character) {
        if (IsPathSeparator(*character))
            lastSeparator = character;
    }
    // With no separator, the whole trimmed path is the folder, and any file-name output is
    // released.
    if (lastSeparator == nullptr) {
        folder = trimmed;
        if (fileName != nullptr)
            fileName->Release();
        return;
    }
    if (fileName != nullptr)
        *fileName = lastSeparator + 1;
    Universal::WCharString before;
    // The folder is the text before the last separator, without that separator.
    wchar_t* const buffer = before.AllocateBuffer(static_cast<std::size_t>(lastSeparator - text));
    if (buffer != nullptr)
        std::wmemcpy(buffer, text, static_cast<std::size_t>(lastSeparator - text));
    folder = before;
}

namespace Detail {

namespace {

struct OSVersionName {
    std::uint32_t platformId;
    std::uint32_t major;
    std::uint32_t minor;
    bool server;
    const wchar_t* name;
};

const OSVersionName kOSVersionNames[] = {
    {2, 6, 3, false, L"8.1"},         {2, 6, 3, true, L"Server 2012 R2"},
    {2, 6, 2, false, L"8"},           {2, 6, 2, true, L"Server 2012"},
    {2, 6, 1, false, L"7"},           {2, 6, 1, true, L"Server 2008 R2"},
    {2, 6, 0, true, L"Server 2008"},  {2, 6, 0, false, L"Vista"},
    {2, 5, 2, true, L"Server 2003"},  {2, 5, 2, false, L"XP Professional x64 Edition"},
    {2, 5, 1, false, L"XP"},          {2, 5, 0, false, L"2000"},
    {2, 4, 0, false, L"NT"},          {1, 4, 90, false, L"Me"},
    {1, 4, 10, false, L"98"},         {1, 4, 0, false, L"95"},
};

} // namespace

Universal::WCharString ComposeOSVersionText(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor,
                                            std::uint32_t build, bool server, const wchar_t* servicePack)
{
    Universal::WCharString text(L"Microsoft Windows");
    const OSVersionName* match = nullptr;
    for (const OSVersionName& row : kOSVersionNames) {
        // The first row that matches all four keys wins; the server flag separates names that
        // share a version, such as 6.1 workstation and 6.1 server.
        if (row.platformId == platformId && row.major == major && row.minor == minor && row.server == server) {
            match = &row;
            break;
        }
    }
    if (match != nullptr) {
        text.Append(L" ");
        text.Append(match->name);
    } else {
        // Unlisted versions fall back to numbers, for example " Version 10.0".
        text.Append(Universal::FormatString(L" Version %u.%u", major, minor).GetString());
    }
    if (servicePack != nullptr && servicePack[0] != L'\0') {
        text.Append(L" ");
        text.Append(servicePack);
    }
    // For platform id 1 only the low 16 bits of the build are printed. Example: (2, 6, 1,
    // workstation, "Service Pack 1", 7601) gives "Microsoft Windows 7 Service Pack 1 Build 7601".
    text.Append(Universal::FormatString(L" Build %u", platformId == 1 ? build & 0xFFFFu : build).GetString());
    return text;
}

} // namespace Detail

} // namespace Platform
} // namespace Quon
