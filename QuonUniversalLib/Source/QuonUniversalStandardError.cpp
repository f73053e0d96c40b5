/*
 * Wraps a C runtime errno value as a UniversalError. The constructor without a value reads errno
 * itself, so it must run before any call that could change errno. The description is the
 * platform's text for that value.
 */
#include "QuonUniversalStandardError.h"

#include "QuonPlatformGeneral_Win.h"

#include <cerrno>

namespace Quon {
namespace Universal {

StandardError::StandardError(std::uint32_t errnoValue, const wchar_t* context)
    : UniversalError(context), m_errno(errnoValue)
{
}

StandardError::StandardError(const wchar_t* context)
    : UniversalError(context), m_errno(static_cast<std::uint32_t>(errno))
{
}

WCharString StandardError::GetDescription() const
{
    return Platform::GetErrnoText(static_cast<int>(m_errno));
}

WCharString StandardError::GetSourceText() const
{
    return WCharString(L"Standard error");
}

} // namespace Universal
} // namespace Quon
