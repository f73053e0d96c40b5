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

TEST(OstradClient, OpeningWithoutACameraTransportFailsWithAClearError)
{
    std::vector<std::string> errors;
    SetSdkLoggingHandler([&errors](const char* text, LogMessageLevel level) {
        if (level == LogMessageLevel::Error) {
            errors.emplace_back(text);
        }
    });
    try {
        EnsureOpen();
        ADD_FAILURE() << "EnsureOpen succeeded without a camera transport";
    } catch (const SdkException& error) {
        EXPECT_EQ(typeid(error), typeid(SdkException));
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::InternalError);
        EXPECT_STREQ(error.what(), "Failed to get Tavrix instance");
    }
    ClearSdkLoggingHandler();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("has no camera transport"), std::string::npos) << errors[0];
}

TEST(OstradClient, ExceptionsAreCaughtByTheirBaseTypes)
{
    try {
        throw NotificationTimeoutExc(ErrorCode::NotificationTimeout);
    } catch (const std::runtime_error& error) {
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
    EXPECT_TRUE(std::regex_match(GetSdkBuildDate(), std::regex(R"([A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d)")))
        << GetSdkBuildDate();
    EXPECT_TRUE(std::regex_match(GetSdkBuildHash(), std::regex("[0-9a-f]{8}|unknown"))) << GetSdkBuildHash();
}

TEST(OstradClient, TheCameraInterfaceReportsAMissingTransportAndAClosedCamera)
{
    try {
        Camera::OpenIpCamera("10.0.0.1", "", 0);
        ADD_FAILURE() << "opened a camera without a camera transport";
    } catch (const SdkException& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::InternalError);
        EXPECT_STREQ(error.what(), "Failed to get Tavrix instance");
    }
    EXPECT_THROW(Listener(), SdkException);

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
    EXPECT_EQ(image.ToString(), "LVIM: (3,2) 18 bytes, ");
}
