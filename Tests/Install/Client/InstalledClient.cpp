// A client of the installed library: it includes the installed headers, calls into the shared
// library and catches one of its exceptions by type. Prints "ok" when everything held.

#include <QuonCameraSdk/Camera.h>
#include <QuonCameraSdk/PropertyValue.h>
#include <QuonCameraSdk/SdkException.h>
#include <QuonCameraSdk/SdkLogging.h>

#include <cstdio>
#include <string>

using namespace Quon::CameraSdk;

int main()
{
    const Version version = GetSdkVersion();
    if (version.m_major == 0 && version.m_minor == 0 && version.m_patch == 0) {
        std::puts("the library gave no version");
        return 1;
    }
    const std::string text = PropertyValue(3.5).ToString();
    if (text != "(Float) : 3.5") {
        std::printf("unexpected value text: %s\n", text.c_str());
        return 1;
    }
    try {
        Camera().TriggerCapture();
        std::puts("a camera that is not open triggered a capture");
        return 1;
    } catch (const CameraNotOpenExc& error) {
        if (error.GetErrorCode() != ErrorCode::CameraNotOpen) {
            std::printf("unexpected error code %d\n", static_cast<int>(error.GetErrorCode()));
            return 1;
        }
    }
    std::printf("ok (version %u.%u.%u)\n", version.m_major, version.m_minor, version.m_patch);
    return 0;
}
