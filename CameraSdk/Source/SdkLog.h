#pragma once
// The SDK core's one log function. Levels run from 1 (most severe) to 5 (most detailed);
// 6 is extra detail that reaches the client's handler only after EnablePG13(true). Without a
// client handler nothing is formatted.

namespace Quon {
namespace CameraSdkC {

void Log(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The calling thread's id as log lines show it.
unsigned LogThreadId();

} // namespace CameraSdkC
} // namespace Quon
