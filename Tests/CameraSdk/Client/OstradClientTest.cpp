// A client of the Ostrad shared library: it sees only the public headers, and catches the
// library's exceptions by type across the library boundary.

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/EnsureOpen.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/SdkException.h"
#include "QuonCameraSdk/SdkLogging.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Quon::CameraSdk;

TEST(OstradClient, TheLibraryOpensWithItsCameraTransport)
{
    std::vector<std::string> errors;
    // Collects only Error-level lines, so that the check below sees any error logged while the
    // library opens.
    SetSdkLoggingHandler([&errors](const char* text, LogMessageLevel level) {
        if (level == LogMessageLevel::Error) {
            errors.emplace_back(text);
        }
    });
    EXPECT_NO_THROW(EnsureOpen());
    // Cleared before the checks, so the handler capturing the local vector is not left set once
    // the test ends.
    ClearSdkLoggingHandler();
    // The streamed message is only evaluated when the check fails, that is, when the vector holds
    // at least one line.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST(OstradClient, ExceptionsAreCaughtByTheirBaseTypes)
{
    try {
        throw NotificationTimeoutExc(ErrorCode::NotificationTimeout);
    } catch (const std::runtime_error& error) {
        // Caught through a standard base, the object must also be found as SdkException across the
        // library boundary.
        EXPECT_NE(dynamic_cast<const SdkException*>(&error), nullptr);
    }
}

TEST(OstradClient, VersionAndBuildTexts)
{
    const Version version = GetSdkVersion();
    EXPECT_EQ(version.m_major, 2u);
    EXPECT_EQ(version.m_minor, 0u);
    EXPECT_EQ(version.m_patch, 28u);
    EXPECT_STREQ(GetSdkBuildCompiler(), OSTRAD_EXPECTED_COMPILER);
    // Matches the layout of the compiler's __DATE__ and __TIME__ texts joined by a space, with a
    // day below ten padded by a space.
    EXPECT_TRUE(std::regex_match(GetSdkBuildDate(), std::regex(R"([A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d)")))
        << GetSdkBuildDate();
    // Either eight lower-case hex digits or the word "unknown".
    EXPECT_TRUE(std::regex_match(GetSdkBuildHash(), std::regex("[0-9a-f]{8}|unknown"))) << GetSdkBuildHash();
}

TEST(OstradClient, TheCameraInterfaceRefusesABadAddressAndAClosedCamera)
{
    try {
        // 256 cannot be an IPv4 octet, so the address is refused.
        Camera::OpenIpCamera("10.0.0.256", "", 0);
        ADD_FAILURE() << "opened a camera at an address that cannot exist";
    } catch (const CameraCouldNotConnectExc& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::InvalidAddress);
        EXPECT_STREQ(error.what(), "Provided IP is not a valid IPv4 address");
    }
    EXPECT_NO_THROW(Listener());

    // A default-constructed camera is not open, so the trigger must throw CameraNotOpenExc.
    Camera camera;
    EXPECT_FALSE(camera.IsOpen());
    try {
        camera.TriggerCapture();
        ADD_FAILURE() << "a camera that is not open triggered";
    } catch (const CameraNotOpenExc& error) {
        EXPECT_STREQ(error.what(), "The camera is not open");
    }

    LiveViewImage image;
    image.m_width = 3;
    image.m_height = 2;
    image.m_size = 18;
    // The expected text ends in ", " after the byte count.
    EXPECT_EQ(image.ToString(), "LVIM: (3,2) 18 bytes, ");
}
