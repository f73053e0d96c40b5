/*
 * Defines equality and ordering for service monikers and enumeration filters. Text fields are
 * compared byte by byte with strcmp and interface indexes numerically. On this platform the TXT
 * accessors of a resolve result always log and throw an invalid-parameter error instead of
 * returning data.
 */
#include "QuonPlatformZeroConfService.h"

#include "QuonUniversalError.h"

#include <cstring>

namespace Quon {
namespace Platform {
namespace ZeroConfig {

namespace {

int CompareText(const Quon::Universal::CharString& first, const Quon::Universal::CharString& second)
{
    // strcmp needs both strings non-null and NUL-terminated. It compares byte values, so
    // differences of case or encoding make entries unequal.
    return std::strcmp(first.GetString(), second.GetString());
}

} // namespace

bool operator==(const ServiceMoniker& first, const ServiceMoniker& second)
{
    return CompareText(first.m_name, second.m_name) == 0 && CompareText(first.m_type, second.m_type) == 0 &&
           CompareText(first.m_domain, second.m_domain) == 0 && first.m_interfaceIndex == second.m_interfaceIndex;
}

bool IsSameEntry(const ServiceMoniker& first, const ServiceMoniker& second)
{
    return first == second;
}

bool operator==(const ServiceEnumFilter& first, const ServiceEnumFilter& second)
{
    return CompareText(first.m_type, second.m_type) == 0 && first.m_interfaceIndex == second.m_interfaceIndex;
}

bool operator<(const ServiceEnumFilter& first, const ServiceEnumFilter& second)
{
    const int byType = CompareText(first.m_type, second.m_type);
    // Orders by type first and breaks ties by interface index. For example, {"_a", 2} sorts before
    // {"_b", 1} because the types already differ.
    return byType != 0 ? byType < 0 : first.m_interfaceIndex < second.m_interfaceIndex;
}

std::vector<std::uint8_t> ResolveResult::GetTXTData() const
{
    Quon::Universal::LogAndThrowModuleError(
        Quon::Universal::ModuleError(Quon::Universal::kErrorInvalidParameter,
                                     L"ResolveResult::GetTXTData() is not implemented for this platform"),
        nullptr);
}

std::vector<Quon::Universal::CharString> ResolveResult::GetTXTLines() const
{
    Quon::Universal::LogAndThrowModuleError(
        Quon::Universal::ModuleError(Quon::Universal::kErrorInvalidParameter,
                                     L"ResolveResult::GetTXTLines() is not implemented for this platform"),
        nullptr);
}

} // namespace ZeroConfig
} // namespace Platform
} // namespace Quon
