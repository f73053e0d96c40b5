// Live view: the camera's configuration and the live-view images that reach the client.

#include "SdkWithFakeTransport.h"

#include "QuonCameraSdk/LiveViewConfiguration.h"
#include "QuonCameraSdk/LiveViewImage.h"
#include "QuonCameraSdk/SdkException.h"

#include <functional>
#include <future>
#include <string>
#include <vector>

using namespace Quon::CameraSdk;
using Quon::CameraSdkC::LiveViewImageDescription;

namespace {

// A frame of width × height RGB pixels, its crops covering the whole source area.
FakeCameraTransport::LiveViewFrame RgbFrame(std::uint32_t width, std::uint32_t height)
{
    // Builds a frame that every check accepts. For example, 4 × 2 gives 24 bytes of 0x5A, a 16 × 8
    // source area and crops of {0, 0, 16, 8}; the table of spoiled frames changes one field of
    // such a frame at a time.
    FakeCameraTransport::LiveViewFrame frame;
    // Widening to std::size_t before multiplying makes the byte count a size_t product, so it is
    // not limited to 32 bits.
    frame.m_bytes.assign(std::size_t{width} * height * 3, 0x5A);
    LiveViewImageDescription& description = frame.m_description;
    // The declared size equals the byte count, so only a field that a test changes on purpose can
    // make the frame disagree with its bytes.
    description.m_size = static_cast<std::uint32_t>(frame.m_bytes.size());
    description.m_pixelSize = 3;
    description.m_width = width;
    description.m_height = height;
    // The source area is four times the image in each direction, which is why a 4 × 2 frame
    // reports a 16 × 8 source area.
    description.m_sourceArea = {width * 4, height * 4};
    description.m_sourceCrop = {0, 0, static_cast<std::int32_t>(width * 4), static_cast<std::int32_t>(height * 4)};
    description.m_requestedCrop = description.m_sourceCrop;
    // This is the format value that AFrameArrivesWithItsDescription sees come out as Rgb24; the
    // refusal table's value 2 is refused as unsupported.
    description.m_format = 1;
    return frame;
}

} // namespace

// Every test gets a freshly opened camera whose live view is already enabled, plus that camera's
// id in the fake for reading and scripting its live-view state.
class LiveView : public SdkWithFakeTransport {
protected:
    void SetUp() override
    {
        SdkWithFakeTransport::SetUp();
        m_camera = OpenCamera();
        m_id = IdOf(m_camera);
        // Enabled here so that DisableLiveView in the waiting test has something to turn off,
        // which IsLiveViewOn then checks.
        m_camera.EnableLiveView();
    }

    // Counts the live-view buffers given back to the fake. Tests compare it before and after to
    // show that each frame, accepted or refused, is returned exactly once.
    int Released() const { return Fake().Buffers()->m_released.load(); }

    Camera m_camera;
    std::uint32_t m_id = 0;
};

// The white balance point has no getter, so it is checked in the fake. Nothing sets the full image
// size, and it reads as 0 × 0.
TEST_F(LiveView, TheConfigurationReadsAndWritesTheCamerasSettings)
{
    LiveViewConfiguration& configuration = m_camera.GetLiveViewConfiguration();
    configuration.SetFormat(LiveViewBitmapFormat::Undefined);
    configuration.SetCrop({10, 20, 640, 480});
    configuration.SetPreferredMaxDimension(1024);
    configuration.SetLightness(0.5f);
    configuration.SetWhiteBalancePoint({3, 4});

    EXPECT_EQ(configuration.Format(), LiveViewBitmapFormat::Undefined);
    EXPECT_EQ(configuration.Crop(), (ValueRect{10, 20, 640, 480}));
    EXPECT_EQ(configuration.PreferredMaxDimension(), 1024u);
    EXPECT_EQ(configuration.Lightness(), 0.5f);
    EXPECT_EQ(Fake().LiveView(m_id).m_whiteBalancePoint, (ValuePoint{3, 4}));
    EXPECT_EQ(configuration.FullImageSize(), (ValueArea{0, 0}));

    configuration.SetFormat(LiveViewBitmapFormat::Rgb24);
    // ToString prints format, crop, preferred max dimension and lightness, each after a tab. The
    // format is switched to Rgb24 first so that it has a readable name; the white balance point is
    // not included.
    EXPECT_EQ(configuration.ToString(), "LiveView Configuration:\n * Format:\tRGB (24 bit pixels)\n"
                                        " * Crop:\t( (10, 20) , (640, 480) )\n * Pref. max dim.:\t1024\n"
                                        " * Lightness:\t0.5");
}

TEST_F(LiveView, AnUnchangedCropOrDimensionIsNotSentAgain)
{
    LiveViewConfiguration& configuration = m_camera.GetLiveViewConfiguration();
    configuration.SetCrop({1, 2, 3, 4});
    configuration.SetCrop({1, 2, 3, 4});
    configuration.SetPreferredMaxDimension(800);
    configuration.SetPreferredMaxDimension(800);
    // Only the first of each pair of equal calls reaches the transport. The repeated call is not
    // silent: it logs one warning line, which the next two checks count.
    EXPECT_EQ(Fake().LiveView(m_id).m_cropsSet, 1);
    EXPECT_EQ(Fake().LiveView(m_id).m_dimensionsSet, 1);
    EXPECT_EQ(LinesWith("LiveView Crop: You are setting a crop that is similar to the current one.").size(), 1u);
    EXPECT_EQ(LinesWith("LiveView Preferred Max Dimension: You are setting a value that is similar").size(), 1u);
}

TEST_F(LiveView, AConfigurationMovedOutNamesItsCameraById)
{
    // Moving out of the reference the camera holds leaves that object empty. The moved-to
    // configuration still reaches the camera through its id, so its write lands in the fake.
    LiveViewConfiguration moved(std::move(m_camera.GetLiveViewConfiguration()));
    moved.SetPreferredMaxDimension(640);
    EXPECT_EQ(Fake().LiveView(m_id).m_preferredMaxDimension, 640u);

    // What stays behind belongs to no camera.
    const LiveViewConfiguration& left = m_camera.GetLiveViewConfiguration();
    // Every const getter is listed, so that each one is shown to refuse to run without a camera.
    const std::vector<std::function<void()>> calls = {
        [&] { left.Format(); }, [&] { left.Crop(); }, [&] { left.PreferredMaxDimension(); },
        [&] { left.Lightness(); }, [&] { left.FullImageSize(); }, [&] { left.ToString(); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "a configuration without camera answered";
        } catch (const char* text) {
            EXPECT_STREQ(text, "This LiveViewConfiguration class is not attached to a camera");
        }
    }

    // After the close the moved configuration reaches nothing that is gone.
    m_camera.Close();
    // Once the camera is closed, the moved configuration reports CameraNotOpenExc for reads and
    // writes alike, instead of touching state that is gone.
    EXPECT_THROW(moved.PreferredMaxDimension(), CameraNotOpenExc);
    EXPECT_THROW(moved.SetCrop({0, 0, 1, 1}), CameraNotOpenExc);
}

TEST_F(LiveView, AFrameArrivesWithItsDescription)
{
    FakeCameraTransport::LiveViewFrame frame = RgbFrame(4, 2);
    // Inside the 16 × 8 source area (1 + 8 ≤ 16, 1 + 4 ≤ 8) but different from the source crop,
    // which shows that the requested crop is passed on unchanged.
    frame.m_description.m_requestedCrop = {1, 1, 8, 4};
    Fake().ShowLiveViewFrame(m_id, frame);
    // The count is taken before the image exists and checked after its scope ends. The buffer is
    // therefore released when the LiveViewImage is destroyed, not when WaitForLiveView returns.
    const int releasedBefore = Released();
    {
        const LiveViewImage image = m_camera.WaitForLiveView(1000);
        EXPECT_EQ(image.m_format, LiveViewBitmapFormat::Rgb24);
        EXPECT_EQ(image.m_width, 4u);
        EXPECT_EQ(image.m_height, 2u);
        EXPECT_EQ(image.m_pixelSize, 3u);
        // 4 × 2 pixels × 3 bytes = 24, so index 23 is the last byte.
        EXPECT_EQ(image.m_size, 24u);
        EXPECT_EQ(image.m_sourceArea, (ValueArea{16, 8}));
        EXPECT_EQ(image.m_requestedCrop, (ValueRect{1, 1, 8, 4}));
        EXPECT_EQ(image.m_data.get()[23], 0x5A);
        EXPECT_EQ(image.ToString(), "LVIM: (4,2) 24 bytes, ");
    }
    EXPECT_EQ(Released(), releasedBefore + 1);
}

TEST_F(LiveView, AFrameWhoseDescriptionDoesNotFitItsBytesIsRefusedAndGivenBack)
{
    // Each row names a defect, the change that causes it and the message expected; the error code
    // is the same for every row.
    const struct {
        const char* m_name;
        std::function<void(FakeCameraTransport::LiveViewFrame&)> m_spoil;
        const char* m_text;
    } table[] = {
        {"unknown format", [](auto& frame) { frame.m_description.m_format = 2; },
         "Unsupported live view format received from camera"},
        {"more pixels than bytes", [](auto& frame) { frame.m_description.m_height = 3; },
         "Malformatted LiveView image received from camera"},
        // 65536 × 65536 wraps to 0 in 32 bits.
        {"dimensions whose product wraps 32 bits",
         [](auto& frame) {
             // With the product wrapped to 0, a check made in 32 bits would find nothing too large
             // for the 24 bytes; the frame has to be refused anyway.
             frame.m_description.m_width = 0x10000;
             frame.m_description.m_height = 0x10000;
         },
         "Malformatted LiveView image received from camera"},
        {"RGB with pixels of 2 bytes",
         [](auto& frame) {
             // A width of 6 keeps the total at 6 × 2 × 2 = 24 bytes, matching the size, so only
             // the pixel size is wrong for RGB.
             frame.m_description.m_pixelSize = 2;
             frame.m_description.m_width = 6;
         },
         "Malformatted LiveView image received from camera"},
        {"size without bytes", [](auto& frame) { frame.m_bytes.clear(); },
         "Malformatted LiveView image received from camera"},
        {"crop beyond the source area", [](auto& frame) { frame.m_description.m_sourceCrop.m_x = 1; },
         "Malformatted LiveView image received from camera"},
        // x + width wraps in 32 bits.
        {"crop whose end wraps 32 bits",
         [](auto& frame) {
             // Width 2 and height 1 are small, so only the end x + width going past the int32
             // maximum puts this crop outside the 16 × 8 area.
             frame.m_description.m_requestedCrop = {0x7FFFFFFF, 0, 2, 1};
         },
         "Malformatted LiveView image received from camera"},
        {"negative crop", [](auto& frame) { frame.m_description.m_sourceCrop.m_y = -1; },
         "Malformatted LiveView image received from camera"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_name);
        // A fresh valid frame for each row, so that each row's refusal comes from its own change
        // alone.
        FakeCameraTransport::LiveViewFrame frame = RgbFrame(4, 2);
        row.m_spoil(frame);
        Fake().ShowLiveViewFrame(m_id, frame);
        const int releasedBefore = Released();
        try {
            m_camera.WaitForLiveView(1000);
            ADD_FAILURE() << "accepted";
        } catch (const SdkException& error) {
            // The exact type must be the base SdkException, not one of its subclasses.
            EXPECT_EQ(typeid(error), typeid(SdkException));
            EXPECT_EQ(error.GetErrorCode(), ErrorCode::BadLiveViewImage);
            EXPECT_STREQ(error.what(), row.m_text);
        }
        // A refused frame's buffer is still given back, once.
        EXPECT_EQ(Released(), releasedBefore + 1);
    }
}

TEST_F(LiveView, OneThreadWaitsPerCameraAndDisablingLiveViewEndsItsWait)
{
    // The waiting thread's WaitForLiveView(0) is ended by DisableLiveView. That end comes out as
    // ImageReceiveTimeoutExc carrying ImageWaitWoken, which the lambda returns as its result.
    std::future<ErrorCode> waiting = WaitOnAnotherThread(
        [this] {
            try {
                m_camera.WaitForLiveView(0);
                return ErrorCode::Success;
            } catch (const ImageReceiveTimeoutExc& error) {
                return error.GetErrorCode();
            }
        },
        [this] { m_camera.WaitForLiveView(1); });
    try {
        // By now the other thread holds this camera's one waiter place, so even a 1 ms wait here
        // is refused at once.
        m_camera.WaitForLiveView(1);
        ADD_FAILURE() << "a second thread waits";
    } catch (const AnotherThreadPendingExc& error) {
        EXPECT_STREQ(error.what(), "Another thread is already waiting for LiveView on this camera");
    }
    EXPECT_EQ(WakeUntilDone(waiting, [this] { m_camera.DisableLiveView(); }), ErrorCode::ImageWaitWoken);
    // Disabling went through to the fake as well as waking the waiter.
    EXPECT_FALSE(Fake().IsLiveViewOn(m_id));
}

TEST_F(LiveView, AFrameStaysValidAfterItsCameraClosed)
{
    Fake().ShowLiveViewFrame(m_id, RgbFrame(2, 2));
    const int releasedBefore = Released();
    // The image keeps its buffer after Close: its bytes stay readable and the buffer is not yet
    // counted as released.
    LiveViewImage image = m_camera.WaitForLiveView(1000);
    m_camera.Close();
    // 2 × 2 × 3 = 12 bytes, so index 11 is the last byte.
    EXPECT_EQ(image.m_data.get()[11], 0x5A);
    // Overwriting the image with an empty one drops its buffer, which only now is given back.
    image = LiveViewImage();
    EXPECT_EQ(Released(), releasedBefore + 1);
}
