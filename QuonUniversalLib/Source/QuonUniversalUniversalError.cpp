#include "QuonUniversalUniversalError.h"

namespace Quon {
namespace Universal {

UniversalError::UniversalError(const wchar_t* context) : m_context(context) {}

} // namespace Universal
} // namespace Quon
