// A program whose only use of the library is one Listener: making it opens the SDK, and the
// SDK must close at exit without help, so that returning from main ends the process with 0.
// The library's errors and warnings go to the standard error.

#include <QuonCameraSdk/Listener.h>
#include <QuonCameraSdk/SdkException.h>
#include <QuonCameraSdk/SdkLogging.h>

#include <cstdio>

using namespace Quon::CameraSdk;

int main()
{
    SetSdkLoggingHandler([](const char* text, LogMessageLevel level) {
        if (level <= LogMessageLevel::Warning) {
            std::fprintf(stderr, "%s\n", text);
        }
    });
    try {
        Listener listener;
        listener.EnableNotification(SdkEventId::CameraFound);
    } catch (const SdkException& error) {
        std::fprintf(stderr, "listener failed: %s\n", error.what());
        return 1;
    }
    std::puts("listener made");
    return 0;
}
