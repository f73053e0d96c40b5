// A program that opens one network camera and closes it again, saying how the open ended: for
// tests of what one program's open does to the opens of other programs on the machine.
// Usage: OpenIpCamera ADDRESS [CODE]
// Prints "opened" and exits with 0, or "open failed: CODE TEXT" with the SDK's error code and
// text and exits with 1. The library's errors and warnings go to the standard error.

#include <QuonCameraSdk/Camera.h>
#include <QuonCameraSdk/SdkException.h>
#include <QuonCameraSdk/SdkLogging.h>

#include <cstdio>

using namespace Quon::CameraSdk;

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "Usage: OpenIpCamera ADDRESS [CODE]\n");
        return 2;
    }
    SetSdkLoggingHandler([](const char* text, LogMessageLevel level) {
        if (level <= LogMessageLevel::Warning) {
            std::fprintf(stderr, "%s\n", text);
        }
    });
    try {
        Camera camera = Camera::OpenIpCamera(argv[1], argc == 3 ? argv[2] : "", 0);
        std::puts("opened");
        camera.Close();
    } catch (const SdkException& error) {
        std::printf("open failed: %d %s\n", static_cast<int>(error.GetErrorCode()), error.what());
        return 1;
    }
    return 0;
}
