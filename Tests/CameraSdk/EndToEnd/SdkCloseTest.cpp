// What the camera transport leaves behind when the SDK closes under an open camera, in a fresh
// process of its own (the SDK opens once per process and stays closed after).

#include "SimulatedCamera.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/SdkException.h"

#include "SdkCore.h"
#include "SimulatedContent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace Quon::CameraSdk;
namespace Sim = Quon::Simulator;

namespace {

void HoldImagesAcrossTheClose()
{
    EndToEnd::SimulatedCamera simulated;
    Camera camera = simulated.Open();
    camera.EnableImageReceiving(true);
    camera.TriggerCapture();
    PelxImageFile image = camera.WaitForImage(10000);
    camera.EnableLiveView();
    LiveViewImage frame = camera.WaitForLiveView(10000);

    // The close takes the camera down with the transport; the camera handle stays.
    EXPECT_EQ(Quon::CameraSdkC::CloseSdk(false), 0);
    EXPECT_EQ(image.m_data.get()[image.m_size - 1], Sim::SimulatedContent::ImageByte(1, image.m_size - 1));
    EXPECT_NE(frame.m_data.get(), nullptr);
    image = PelxImageFile();
    frame = LiveViewImage();
    EXPECT_THROW(camera.TriggerCapture(), SdkException);
}

} // namespace

TEST(EndToEndSdkClose, ImagesHeldBeyondTheCloseStayReadableAndAreGivenBackSafely)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HoldImagesAcrossTheClose();
            std::fputs("released after the close\n", stderr);
            std::fflush(stderr);
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "released after the close");
}
