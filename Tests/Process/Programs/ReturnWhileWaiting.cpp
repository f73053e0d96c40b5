// A program that returns from main while four of its threads still wait in the library: for an
// image, for a live-view image, on a Listener and on a listener id. The SDK's close at exit
// must wake them and the process must end with 0.
// Usage: ReturnWhileWaiting ADDRESS [CODE]

#include <QuonCameraSdk/Camera.h>
#include <QuonCameraSdk/Listener.h>
#include <QuonCameraSdk/Notifications.h>
#include <QuonCameraSdk/SdkException.h>
#include <QuonCameraSdk/SdkLogging.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <functional>
#include <thread>

using namespace Quon::CameraSdk;

namespace {

// Runs the wait on a thread of its own that nobody joins; a wait that the close ends with an
// exception ends the thread quietly. A wait refused because main's probe held the place for a
// moment begins again.
void StartWaiting(std::function<void()> wait)
{
    std::thread([wait] {
        for (;;) {
            try {
                wait();
                return;
            } catch (const AnotherThreadPendingExc&) {
            } catch (const SdkException&) {
                return;
            }
        }
    }).detach();
}

// Returns once the wait has begun, as a second waiter on the same thing is refused then; throws
// when that does not happen within 10 s.
void UntilRefused(const std::function<void()>& probe)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            probe();
        } catch (const AnotherThreadPendingExc&) {
            return;
        } catch (const SdkException&) {
        }
    }
    throw std::runtime_error("a wait did not begin, or ended on its own");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: ReturnWhileWaiting ADDRESS [CODE]\n", stderr);
        return 2;
    }
    SetSdkLoggingHandler([](const char* text, LogMessageLevel level) {
        if (level <= LogMessageLevel::Warning) {
            std::fprintf(stderr, "%s\n", text);
        }
    });
    try {
        // Never destroyed: the waiting threads use them until the process ends.
        static Camera& camera = *new Camera(Camera::OpenIpCamera(argv[1], argc > 2 ? argv[2] : "", 0));
        static Listener& listener = *new Listener();
        static const unsigned int listenerId = Notifications::RegisterListener();
        // Live view stays off and no capture is triggered: nothing ends the waits but the close.
        camera.EnableImageReceiving(true);

        StartWaiting([] { camera.WaitForImage(0); });
        StartWaiting([] { camera.WaitForLiveView(0); });
        StartWaiting([] {
            NotificationEvent event;
            listener.WaitForNotification(event, 0);
        });
        StartWaiting([] { Notifications::WaitForNotification(listenerId, 0); });

        UntilRefused([] { camera.WaitForImage(1); });
        UntilRefused([] { camera.WaitForLiveView(1); });
        UntilRefused([] {
            NotificationEvent event;
            listener.WaitForNotification(event, 1);
        });
        UntilRefused([] {
            NotificationEvent event;
            Notifications::WaitForNotification(listenerId, event, 1);
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    std::puts("4 threads waiting");
    std::fflush(stdout);
    return 0;
}
