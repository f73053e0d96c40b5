/*
 * Starts Winsock 2.2 once per process, on the first Require, and keeps a flag of whether it runs;
 * an exit handler clears that flag. Require throws whenever the flag is clear.
 */
#include "QuonPlatformSocketSubsystem.h"

#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

#include <winsock2.h>

#include <atomic>
#include <cstdlib>

namespace Quon {
namespace Platform {

namespace {

std::atomic<bool> g_started{false};

void MarkNotStartedAtExit()
{
    g_started = false;
}

bool StartOnce()
{
    WSADATA data;
    const int result = WSAStartup(MAKEWORD(2, 2), &data);
    if (result != 0) {
        Quon::Universal::LogWarning(L"WSAStartup failed with error: %i", result);
        return false;
    }
    g_started = true;
    std::atexit(MarkNotStartedAtExit);
    return true;
}

} // namespace

void SocketSubsystem::Require()
{
    // Static initialisation runs StartOnce exactly once, even for concurrent first calls; a failed
    // start is never retried.
    static const bool started = StartOnce();
    (void)started;
    if (!g_started)
        Quon::Universal::ThrowInternalError(Quon::Universal::ModuleError(Quon::Universal::kErrorNotInitialized, L"Socket subsystem"), QUON_SOURCE_LOCATION, nullptr);
}

} // namespace Platform
} // namespace Quon
