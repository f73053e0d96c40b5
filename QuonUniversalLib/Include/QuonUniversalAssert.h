#pragma once
// Assertions of the libraries: a failed one logs the expression and its location, shows the
// assertion dialog and ends the process. They stay active in every build.

#include "QuonUniversalSourceLocation.h"

#define QUON_ASSERT(expression)                                                                    \
    ((expression) ? static_cast<void>(0)                                                           \
                  : ::Quon::Universal::AssertionFailed(L"" #expression, QUON_SOURCE_LOCATION))

namespace Quon {
namespace Universal {

// Posts the assertion line, shows the dialog, posts "Aborting the application" and aborts.
[[noreturn]] void AssertionFailed(const wchar_t* expression, const SourceLocation& location);

} // namespace Universal
} // namespace Quon
