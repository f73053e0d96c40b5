// The core log function and the client-facing logging switches.

#include "SdkLog.h"

#include "LoggingHandlerSlot.h"
#include "QuonCameraSdk/SdkLogging.h"
#include "QuonPlatformGeneral_Win.h"
#include "QuonUniversalCharString.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalLogMsgManager.h"
#include "QuonUniversalPointerFunctionObject.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Quon {
namespace CameraSdkC {

namespace {

LoggingHandlerSlot g_handlerSlot;
// Set by EnablePG13; while it is true, Log folds every level above 5 into 5.
std::atomic<bool> g_pg13Enabled{false};

// Core levels 1 to 5 map onto the client's four levels; other levels are not passed on.
bool ToClientLevel(int level, CameraSdk::LogMessageLevel& clientLevel)
{
    switch (level) {
    case 1: clientLevel = CameraSdk::LogMessageLevel::Error; return true;
    case 2: clientLevel = CameraSdk::LogMessageLevel::Warning; return true;
    case 3:
    case 4: clientLevel = CameraSdk::LogMessageLevel::Information; return true;
    case 5: clientLevel = CameraSdk::LogMessageLevel::Detail; return true;
    default: return false;
    }
}

// Receives the lower layers' log once EnablePG13(true) registered it with their log manager.
void SdkLogSink(Universal::EnumLogMsgType type, const wchar_t* text)
{
    // The lower layers log wide text, and the core Log takes char text, so each line is converted
    // to UTF-8 first.
    const Universal::CharString converted(text, Universal::kEncodingUtf8);
    const char* line = converted.GetString();
    switch (type) {
    // Each lower-layer type maps to a core level, and then through ToClientLevel: kLogInfo becomes
    // 4 and then Information.
    case Universal::kLogMessage: Log(5, "%s", line); break;
    case Universal::kLogInfo: Log(4, "%s", line); break;
    case Universal::kLogWarning: Log(2, "%s", line); break;
    case Universal::kLogError: Log(1, "%s", line); break;
    case Universal::kLogInternalError: Log(1, "INTERNAL ERROR: %s", line); break;
    case Universal::kLogAssertion: Log(1, "ASSERT FAILED: %s", line); break;
    // Unknown types are still passed on, as a warning, but without their text.
    default: Log(2, "PG-13 rated log content received unsupported LogMsgType!"); break;
    }
}

// The same object is wrapped for both AddHandler and RemoveHandler, so disabling names the handler
// that enabling added.
const Universal::PointerFunctionObject2<void, Universal::EnumLogMsgType, const wchar_t*> g_logSink(&SdkLogSink);

} // namespace

void Log(int level, const char* format, ...)
{
    // Level 6 becomes 5 and reaches the client as Detail; levels below 1 are not changed and
    // ToClientLevel drops them.
    if (g_pg13Enabled.load() && level > 5) {
        level = 5;
    }
    CameraSdk::LogMessageLevel clientLevel;
    // Mapping and the handler check both come before formatting, so a dropped line costs no
    // vsnprintf.
    if (!ToClientLevel(level, clientLevel) || !g_handlerSlot.IsSet()) {
        return;
    }
    // The handler receives at most 4095 characters; longer lines are cut.
    char buffer[4096] = {};
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf stops at sizeof buffer minus one and always writes the terminating zero.
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    g_handlerSlot.Call(buffer, clientLevel);
}

unsigned LogThreadId()
{
    return Platform::CurrentThreadId();
}

} // namespace CameraSdkC

namespace CameraSdk {

void SetSdkLoggingHandler(const SdkLoggingHandler& handler)
{
    CameraSdkC::g_handlerSlot.Replace(handler);
}

void ClearSdkLoggingHandler()
{
    CameraSdkC::g_handlerSlot.Replace(nullptr);
}

void EnablePG13(bool enable)
{
    using Universal::LogMsgManager;
    // The flag is stored before the notice below is logged, and the notice is sent at level 4, so
    // it reaches the client as Information.
    CameraSdkC::g_pg13Enabled.store(enable);
    if (enable) {
        CameraSdkC::Log(4, "\n\tEnabling Rated PG-13 log content - Parental Discretion Iz Advised!\n\n");
        LogMsgManager::AddHandler(LogMsgManager::LogHandler(CameraSdkC::g_logSink));
    } else {
        LogMsgManager::RemoveHandler(LogMsgManager::LogHandler(CameraSdkC::g_logSink));
    }
}

} // namespace CameraSdk
} // namespace Quon
