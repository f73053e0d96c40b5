// Captures and the image files that reach the client: waits, wake-ups and the buffers' way back.

#include "SdkWithFakeTransport.h"

#include "CoreError.h"
#include "CoreImages.h"
#include "QuonCameraSdk/SdkException.h"

#include <chrono>
#include <future>
#include <vector>

using namespace Quon::CameraSdk;

namespace {

// Counts up from first and wraps past 255; e.g. Bytes(1, 300) runs 1 to 255, then 0, 1, up to 44.
std::vector<std::uint8_t> Bytes(std::uint8_t first, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// A timeout and a wake-up both arrive as ImageReceiveTimeoutExc; only the code and text tell them
// apart.
void ExpectTimeoutKind(const ImageReceiveTimeoutExc& error, ErrorCode code, const char* text)
{
    EXPECT_EQ(error.GetErrorCode(), code);
    EXPECT_STREQ(error.what(), text);
}

} // namespace

class Images : public SdkWithFakeTransport {
protected:
    void SetUp() override
    {
        SdkWithFakeTransport::SetUp();
        m_camera = OpenCamera();
        m_id = IdOf(m_camera);
        // Receiving is switched on before every test, so queued images reach WaitForImage.
        m_camera.EnableImageReceiving(true);
    }

    // Counts kept by the fake's buffer pool, read with load() because they are atomic and other
    // threads may change them.
    int Released() const { return Fake().Buffers()->m_released.load(); }
    int HandedOut() const { return Fake().Buffers()->m_handedOut.load(); }

    // A short wait of this thread, refused while another thread waits for the camera's images.
    std::function<void()> Probe()
    {
        return [this] { m_camera.WaitForImage(1); };
    }

    Camera m_camera;
    std::uint32_t m_id = 0;
};

TEST_F(Images, ImagesArriveWholeAndOldestFirst)
{
    m_camera.TriggerCapture();
    EXPECT_EQ(Fake().Captures(m_id), 1);
    Fake().QueueImage(m_id, "IMG_0001.PELX", Bytes(1, 300));
    Fake().QueueImage(m_id, "IMG_0002.PELX", Bytes(2, 20));

    const PelxImageFile first = m_camera.WaitForImage(1000);
    EXPECT_EQ(first.m_fileName, "IMG_0001.PELX");
    ASSERT_EQ(first.m_size, 300u);
    // The contents are compared as well as the size, so a wrong or truncated copy fails.
    EXPECT_EQ(std::vector<std::uint8_t>(first.m_data.get(), first.m_data.get() + first.m_size), Bytes(1, 300));
    EXPECT_EQ(m_camera.WaitForImage(1000).m_fileName, "IMG_0002.PELX");
}

TEST_F(Images, AWaitWithoutImageTimesOut)
{
    try {
        m_camera.WaitForImage(50);
        ADD_FAILURE() << "an image came";
    } catch (const ImageReceiveTimeoutExc& error) {
        ExpectTimeoutKind(error, ErrorCode::ImageWaitTimeout, "pending wait call timed out");
    }
}

TEST_F(Images, ASecondWaiterIsRefusedAndTheFirstGetsTheImage)
{
    // This 0 ms wait must block until the image is queued below, so here 0 does not mean return at
    // once.
    std::future<std::string> waiting = WaitOnAnotherThread(
        [this] { return m_camera.WaitForImage(0).m_fileName; }, Probe());
    try {
        // Called on this thread while the other one waits, it must throw at once instead of
        // joining the wait.
        m_camera.WaitForImage(1);
        ADD_FAILURE() << "a second thread waits";
    } catch (const AnotherThreadPendingExc& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::AnotherThreadWaiting);
        EXPECT_STREQ(error.what(), "Another thread is already waiting for image");
    }
    Fake().QueueImage(m_id, "IMG_0003.PELX", Bytes(3, 10));
    EXPECT_EQ(waiting.get(), "IMG_0003.PELX");
}

TEST_F(Images, AnotherThreadEndsTheWait)
{
    const struct {
        const char* m_name;
        std::function<void(Camera&)> m_wake;
    } table[] = {
        {"waking", [](Camera& camera) { camera.WakeUpWaitingImageThreads(); }},
        {"switching receiving off", [](Camera& camera) { camera.EnableImageReceiving(false); }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_name);
        // Receiving is switched on again in each row because the second row's wake switches it
        // off.
        m_camera.EnableImageReceiving(true);
        std::future<ErrorCode> waiting = std::async(std::launch::async, [this] {
            try {
                m_camera.WaitForImage(0);
                return ErrorCode::Success;
            } catch (const ImageReceiveTimeoutExc& error) {
                ExpectTimeoutKind(error, ErrorCode::ImageWaitWoken, "pending thread was woken");
                return error.GetErrorCode();
            }
        });
        // Each wake must end the unlimited wait with ImageWaitWoken, not with an image or another
        // error.
        EXPECT_EQ(WakeUntilDone(waiting, [&] { row.m_wake(m_camera); }), ErrorCode::ImageWaitWoken);
    }
}

TEST_F(Images, TheBufferGoesBackOnceWhenTheLastCopyGoes)
{
    Fake().QueueImage(m_id, "IMG_0004.PELX", Bytes(4, 64));
    const int releasedBefore = Released();
    {
        PelxImageFile image = m_camera.WaitForImage(1000);
        // The copy shares the one buffer, so dropping image alone gives nothing back.
        PelxImageFile copy = image;
        EXPECT_EQ(copy.m_data.get(), image.m_data.get()); // shared, not copied
        image = PelxImageFile();
        EXPECT_EQ(Released(), releasedBefore);
    }
    // The copy left scope last, and the buffer went back exactly once.
    EXPECT_EQ(Released(), releasedBefore + 1);
}

TEST_F(Images, AnImageStaysValidAfterItsCameraClosed)
{
    Fake().QueueImage(m_id, "IMG_0005.PELX", Bytes(5, 32));
    Fake().QueueImage(m_id, "IMG_0006.PELX", Bytes(6, 32)); // never taken: the transport keeps it
    const int releasedBefore = Released();
    PelxImageFile image = m_camera.WaitForImage(1000);
    // Closing the camera does not free the image already taken; its buffer goes back only when
    // image is reset below.
    m_camera.Close();
    EXPECT_EQ(std::vector<std::uint8_t>(image.m_data.get(), image.m_data.get() + image.m_size), Bytes(5, 32));
    image = PelxImageFile();
    EXPECT_EQ(Released(), releasedBefore + 1);
}

TEST_F(Images, AReleaseIdIsGivenBackOnlyOnce)
{
    Fake().QueueImage(m_id, "IMG_0007.PELX", Bytes(7, 8));
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t releaseId = 0;
    // The C interface hands out raw data together with a release id; the buffer goes back only
    // when that id is returned.
    ASSERT_EQ(Quon::CameraSdkC::WaitForImage(m_id, data, size, releaseId, nullptr, nullptr, 1000), 0);
    const int releasedBefore = Released();
    EXPECT_EQ(Quon::CameraSdkC::ReleaseImageData(releaseId), 0);
    EXPECT_EQ(Released(), releasedBefore + 1);
    // A second release returns -1 and sets the last error text, and releases nothing more.
    EXPECT_EQ(Quon::CameraSdkC::ReleaseImageData(releaseId), -1);
    EXPECT_STREQ(Quon::CameraSdkC::GetLastErrorText(), "ImageReleaseId not found");
    EXPECT_EQ(Released(), releasedBefore + 1);
    // The handed-out and released counts match, so no buffer from this test is outstanding.
    EXPECT_EQ(HandedOut(), Released());
}
