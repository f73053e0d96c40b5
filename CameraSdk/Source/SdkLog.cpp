// The core log function and the client-facing logging switches.

#include "SdkLog.h"

#include "LoggingHandlerSlot.h"
#include "QuonCameraSdk/SdkLogging.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <thread>

namespace Quon {
namespace CameraSdkC {

namespace {

LoggingHandlerSlot g_handlerSlot;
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

} // namespace

void Log(int level, const char* format, ...)
{
    if (g_pg13Enabled.load() && level > 5) {
        level = 5;
    }
    CameraSdk::LogMessageLevel clientLevel;
    if (!ToClientLevel(level, clientLevel) || !g_handlerSlot.IsSet()) {
        return;
    }
    // The handler receives at most 4095 characters; longer lines are cut.
    char buffer[4096] = {};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    g_handlerSlot.Call(buffer, clientLevel);
}

unsigned LogThreadId()
{
    return static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()));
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
    CameraSdkC::g_pg13Enabled.store(enable);
    if (enable) {
        CameraSdkC::Log(4, "\n\tEnabling Rated PG-13 log content - Parental Discretion Iz Advised!\n\n");
    }
}

} // namespace CameraSdk
} // namespace Quon
