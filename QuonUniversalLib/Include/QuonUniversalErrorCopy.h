#pragma once
// A holder of one error by its own class, so that code which knows an error only as a
// UniversalError can still throw it as its own class.

#include "QuonUniversalUniversalError.h"

#include <exception>

namespace Quon {
namespace Universal {
namespace Detail {
namespace ThrowError {

class ErrorCopy {
public:
    virtual ~ErrorCopy() = default;
    virtual const UniversalError& GetError() const = 0;
    virtual UniversalError& GetError() = 0;
    // Throws a copy of the held error by its own class.
    [[noreturn]] virtual void Throw() const = 0;
};

template <typename T>
class ErrorCopyTemplate : public ErrorCopy {
public:
    explicit ErrorCopyTemplate(const T& error) : m_error(error) {}

    const UniversalError& GetError() const override { return m_error; }
    UniversalError& GetError() override { return m_error; }
    [[noreturn]] void Throw() const override { throw m_error; }

private:
    T m_error;
};

// Throws the held error through the copy; never returns.
[[noreturn]] inline void Throw(const ErrorCopy& copy)
{
    copy.Throw();
    // Not reached: every ErrorCopy throws. The compiler cannot see that through the virtual call.
    std::terminate();
}

} // namespace ThrowError
} // namespace Detail
} // namespace Universal
} // namespace Quon
