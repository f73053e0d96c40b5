#pragma once
// A caught standard exception, carried on as an error of the family with the exception's text.

#include "QuonUniversalUniversalError.h"

#include <exception>

namespace Quon {
namespace Universal {

class StdExceptionError : public UniversalError {
public:
    explicit StdExceptionError(const std::exception& exception, const wchar_t* context = nullptr);

    // The exception's text, "Unknown exception" when it gave none.
    WCharString GetDescription() const override { return m_text; }
    std::uint32_t GetSource() const override { return kErrorSourceStdException; }
    WCharString GetSourceText() const override;
    std::uint32_t GetId() const override { return 0; }

private:
    WCharString m_text;
};

} // namespace Universal
} // namespace Quon
