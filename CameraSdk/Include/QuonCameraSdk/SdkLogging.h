#pragma once
// The SDK's log and version. Without a handler the SDK writes no log at all; with one, every
// log line of the SDK reaches it, on whatever thread logs (also the library's own threads, and
// several at once).

#include "OstradExport.h"
#include "SdkValues.h"

#include <functional>

namespace Quon {
namespace CameraSdk {

// The level of a log line as the client's handler receives it, most severe first.
enum class LogMessageLevel : int {
    Error = 0,
    Warning = 1,
    Information = 2,
    Detail = 3,
};

// Receives one formatted line (at most 4095 characters) and its level.
using SdkLoggingHandler = std::function<void(const char* text, LogMessageLevel level)>;

// Installs the handler, replacing an earlier one. Once this returns, the earlier handler is
// not called again.
OSTRAD_API void SetSdkLoggingHandler(const SdkLoggingHandler& handler);
// Removes the handler. Once this returns, it is not called again; calls already running on
// other threads have ended.
OSTRAD_API void ClearSdkLoggingHandler();
// With true, also passes the log of the library's lower layers and the SDK's most detailed
// lines (at level Detail) to the handler; false switches that off again.
OSTRAD_API void EnablePG13(bool enable);

OSTRAD_API Version GetSdkVersion();
// Texts fixed when the library was built: compiler identification, build date and time, and
// the source revision.
OSTRAD_API const char* GetSdkBuildCompiler();
OSTRAD_API const char* GetSdkBuildDate();
OSTRAD_API const char* GetSdkBuildHash();

} // namespace CameraSdk
} // namespace Quon
