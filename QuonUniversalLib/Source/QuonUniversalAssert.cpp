#include "QuonUniversalAssert.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonUniversalLogMsgManager.h"

#include <cstdlib>

namespace Quon {
namespace Universal {

void AssertionFailed(const wchar_t* expression, const SourceLocation& location)
{
    WCharString line(L"Assertion failed: ");
    line.Append(expression);
    line.Append(L" ");
    line.Append(location.GetText().GetString());
    line.Append(L"\n");
    LogMsgManager::PostMessage(kLogAssertion, line.GetString());
    // The dialog offers only OK: whatever the answer, the process ends.
    Platform::ShowAssertionDialog(expression, location);
    LogMsgManager::PostMessage(kLogAssertion, L"Aborting the application\n");
    std::abort();
}

} // namespace Universal
} // namespace Quon
