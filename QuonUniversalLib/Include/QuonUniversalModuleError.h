#pragma once
// An error of one of the system's modules: one 32-bit code, (module number << 16) | error number,
// whose texts come from the module tables.

#include "QuonUniversalUniversalError.h"

namespace Quon {
namespace Universal {

class ModuleError : public UniversalError {
public:
    explicit ModuleError(std::uint32_t code, const wchar_t* context = nullptr);

    // The code's row in the code-text table, "Unknown error" when it has none.
    WCharString GetDescription() const override;
    // The module number.
    std::uint32_t GetSource() const override;
    // The module's name, "Module error" when the module has no name.
    WCharString GetSourceText() const override;
    // The error number within the module.
    std::uint32_t GetId() const override;
    std::uint32_t GetCode() const { return m_code; }

private:
    std::uint32_t m_code;
};

} // namespace Universal
} // namespace Quon
