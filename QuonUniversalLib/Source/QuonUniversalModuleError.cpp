/*
 * Wraps a 32-bit module error code: the high 16 bits name the source module and the low 16 bits
 * the id, and both the whole code and its module are looked up as text in the module error table.
 */
#include "QuonUniversalModuleError.h"

#include "QuonUniversalModuleErrorTable.h"

namespace Quon {
namespace Universal {

ModuleError::ModuleError(std::uint32_t code, const wchar_t* context)
    : UniversalError(context), m_code(code)
{
}

WCharString ModuleError::GetDescription() const
{
    return GetModuleErrorText(m_code);
}

std::uint32_t ModuleError::GetSource() const
{
    return m_code >> 16;
}

WCharString ModuleError::GetSourceText() const
{
    return GetModuleNameText(GetSource());
}

std::uint32_t ModuleError::GetId() const
{
    return m_code & 0xFFFFu;
}

} // namespace Universal
} // namespace Quon
