#pragma once
// An error of the C runtime, named by its errno value.

#include "QuonUniversalUniversalError.h"

namespace Quon {
namespace Universal {

class StandardError : public UniversalError {
public:
    StandardError(std::uint32_t errnoValue, const wchar_t* context);
    // Takes the calling thread's errno at construction.
    explicit StandardError(const wchar_t* context = nullptr);

    // The runtime's text for the errno value.
    WCharString GetDescription() const override;
    std::uint32_t GetSource() const override { return kErrorSourceStandard; }
    WCharString GetSourceText() const override;
    std::uint32_t GetId() const override { return m_errno; }

private:
    std::uint32_t m_errno;
};

} // namespace Universal
} // namespace Quon
