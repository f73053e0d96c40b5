/*
 * Keeps the text of a std::exception, widened from its 8-bit what() text with %hs, as the error's
 * text. A null what() gives a fixed text instead.
 */
#include "QuonUniversalStdExceptionError.h"

#include "QuonUniversalFormatString.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"

namespace Quon {
namespace Universal {

StdExceptionError::StdExceptionError(const std::exception& exception, const wchar_t* context)
    : UniversalError(context)
{
    try {
        const char* text = exception.what();
        if (text != nullptr)
            m_text = FormatString(L"%hs", text).GetString();
        else
            m_text = L"Unknown exception";
    } catch (const std::exception&) {
        ReportInternalError(ModuleError(kErrorUnexpected), QUON_SOURCE_LOCATION, nullptr);
        m_text.Release();
    }
}

WCharString StdExceptionError::GetSourceText() const
{
    return WCharString(L"Standard exception");
}

} // namespace Universal
} // namespace Quon
