#pragma once
// The base of every error that travels inside the libraries below the SDK. An error names its
// source (a module, the C runtime's errno, a standard exception, or a Windows error code), an id
// within that source, texts for both, and an optional context text given where it was raised.
// Errors are values: copied, thrown and caught by their own class, catchable as UniversalError.

#include "QuonUniversalWCharString.h"

#include <cstdint>

namespace Quon {
namespace Universal {

enum EnumErrorSource : std::uint32_t {
    kErrorSourceWindows = 1,
    kErrorSourceStandard = 2,
    kErrorSourceStdException = 3,
    kErrorSourceFirstModule = 101,
};

class UniversalError {
public:
    // A null or empty context gives an empty one.
    explicit UniversalError(const wchar_t* context);
    UniversalError(const UniversalError&) = default;
    UniversalError& operator=(const UniversalError&) = default;
    virtual ~UniversalError() = default;

    virtual WCharString GetDescription() const = 0;
    virtual std::uint32_t GetSource() const = 0;
    virtual WCharString GetSourceText() const = 0;
    virtual std::uint32_t GetId() const = 0;
    virtual WCharString GetContext() const { return m_context; }

private:
    WCharString m_context;
};

} // namespace Universal
} // namespace Quon
