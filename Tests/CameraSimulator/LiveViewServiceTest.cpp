// Live view on channels 5.1 and 5.2: capabilities, the configuration clamped and echoed, the
// control value, frames built from the published recipe at their rate, and malformed headers.

#include "HostMessages.h"
#include "HostTransfers.h"
#include "MessageTestFixture.h"
#include "SimulatedContent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Quon::Simulator;
using namespace SimulatorTests;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

using SimulatedContent::FrameRecipe;

// Compares floats by bit pattern rather than by value, so a NaN or signed zero in a header field
// can be checked exactly; for example, 0.25f gives 0x3E800000, which appears little-endian in the
// hand-written header below as 0, 0, 0x80, 0x3E.
std::uint32_t Bits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Reads four bytes through Get32 and reinterprets them as a float, the inverse of Bits.
float FloatAt(const Bytes& bytes, std::size_t offset)
{
    const std::uint32_t bits = Get32(bytes, offset);
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

WireConfiguration Configuration(std::uint16_t id, std::uint32_t cropX, std::uint32_t cropY, std::uint32_t cropWidth,
                                std::uint32_t cropHeight, std::uint32_t dimension, float quality, float lightness,
                                std::uint32_t format, std::uint8_t colorMode, std::uint8_t noDownsample = 0)
{
    // The crop, dimension, format and colour mode come first and the id comes last, so a row's
    // echo can be matched to its request; noDownsample defaults to 0 for the rows that leave it
    // out.
    return WireConfiguration{0x11, cropX,   cropY,  cropWidth, cropHeight,   dimension,
                             quality, lightness, format, colorMode, noDownsample, id};
}

class LiveViewTest : public MessageTest {
protected:
    // A host with 5.1 and 5.2 open.
    std::unique_ptr<HostMessenger> ConnectViewer()
    {
        // Frames alternate between the two sub-channels (odd frame numbers on 5.1, even ones on
        // 5.2), so both must be open before live view starts.
        auto host = Connect(5, 1);
        EXPECT_TRUE(host->Open(5, 2));
        return host;
    }

    // The next live-view reply of `type` on channel 5, setting aside frames' messages: only
    // while no frame is sent may the caller rely on nothing coming before it.
    static Bytes NextReply(HostMessenger& host, std::uint8_t type)
    {
        for (;;) {
            std::uint8_t subChannel = 0;
            // ReadAny takes a message from either sub-channel of channel 5; an empty message ends
            // the loop so that a missing reply fails the caller instead of hanging the test.
            const Bytes message = host.ReadAny(5, subChannel);
            if (message.empty() || IsMessage(message, 0x69, type))
                return message;
            // Any other message must be of class 0x02; one that is not is reported, and the loop
            // still goes on looking for the reply.
            EXPECT_EQ(message[4], 0x02) << "unexpected class " << int(message[4]) << " type " << int(message[5]);
        }
    }

    static WireConfiguration Configure(HostMessenger& host, const WireConfiguration& configuration)
    {
        host.Send(5, 1, SetConfiguration(configuration));
        const Bytes reply = host.Read(5, 1);
        // A configuration reply is 56 bytes long and carries its own length at offset 6; the
        // parsed echo is returned even when this check fails, so the caller's comparison still
        // runs.
        EXPECT_TRUE(IsMessage(reply, 0x69, 0x83) && reply.size() == 56 && Get16(reply, 6) == 56);
        return ParseConfiguration(reply);
    }

    // Starts live view, receives `count` frames and stops it while the last one waits for its
    // DataEndAck, so that no frame follows.
    static std::vector<ReceivedObject> RunFrames(HostMessenger& host, std::size_t count)
    {
        // Sends control 1 to start live view; its reply is not read here and may arrive between
        // frames.
        host.Send(5, 1, SetControl(1));
        std::vector<ReceivedObject> frames;
        for (std::size_t i = 0; i < count; ++i) {
            // Only the last frame is taken with ReceiveObjectUntilEnd, which leaves its DataEndAck
            // unsent so that the camera cannot begin another frame before the stop.
            const auto frame = i + 1 < count ? ReceiveObject(host, 5, 1) : ReceiveObjectUntilEnd(host, 5, 1);
            EXPECT_TRUE(frame);
            if (!frame)
                return frames;
            frames.push_back(*frame);
        }
        host.Send(5, 1, SetControl(0));
        // The control reply of the start may still be on its way, before the one of the stop.
        Bytes reply;
        // Control replies whose byte 16 is not zero belong to the start, so they are skipped. The
        // loop stops at the stop's reply (byte 16 is 0) or at an empty read, which the next check
        // reports.
        while (!(reply = NextReply(host, 0x85)).empty() && reply[16] != 0) {
        }
        EXPECT_FALSE(reply.empty());
        // The last frame is acknowledged only after the stop is confirmed; acknowledging it first
        // would let a further frame slip out after the runner returns.
        host.Send(5, 1, DataEndAck(frames.back().begin.dataId));
        return frames;
    }

    // The frame's file as the recipe, the camera's capabilities and configuration make it.
    static void ExpectFrame(const ReceivedObject& frame, const FrameRecipe& recipe,
                            const LiveViewCapabilities& capabilities, const LiveViewConfiguration& configuration)
    {
        using namespace SimulatedContent;
        const std::uint32_t number = frame.begin.dataId;
        SCOPED_TRACE("frame " + std::to_string(number) + " of format " + std::to_string(recipe.format));
        const Bytes& f = frame.bytes;
        const std::uint64_t pictureSize = FramePictureSize(recipe);
        EXPECT_EQ(frame.begin.name, FrameFileName(number));
        // A frame file is a 148-byte header followed by the picture; asserting the size first
        // keeps the byte reads below within the buffer.
        ASSERT_EQ(f.size(), 148 + pictureSize);
        EXPECT_EQ(frame.begin.maxSize, f.size());
        // Frame numbers start at 1, so frame 1 goes to 5.1, frame 2 to 5.2, and so on, matching
        // the sub-channels opened by ConnectViewer.
        EXPECT_EQ(frame.subChannel, number % 2 == 1 ? 1 : 2);
        EXPECT_EQ(Get32(f, 0), 0x4D49564Cu);
        // The header size at offset 4 and the picture offset at offset 8 are both 148, so the
        // picture starts directly after the header.
        EXPECT_EQ(Get16(f, 4), 148);
        EXPECT_EQ(f[6], 1);
        EXPECT_EQ(Get32(f, 8), 148u);
        EXPECT_EQ(Get32(f, 12), pictureSize);
        EXPECT_EQ(Get32(f, 16), number);
        EXPECT_EQ(Get32(f, 24), recipe.format);
        EXPECT_EQ(Get32(f, 28), recipe.width);
        EXPECT_EQ(Get32(f, 32), recipe.height);
        EXPECT_EQ(Get32(f, 36), FrameLineSize(recipe));
        EXPECT_EQ(Get16(f, 40), FramePixelSize(recipe.format));
        EXPECT_EQ(Get16(f, 42), 0);
        EXPECT_EQ(Get32(f, 44), capabilities.sourceWidth);
        EXPECT_EQ(Get32(f, 48), capabilities.sourceHeight);
        // The header holds the crop twice, at 52 and at 68; both must equal the configuration the
        // camera holds after clamping, not the one that was requested.
        for (const std::size_t crop : {52u, 68u}) {
            EXPECT_EQ(Get32(f, crop), configuration.cropX);
            EXPECT_EQ(Get32(f, crop + 4), configuration.cropY);
            EXPECT_EQ(Get32(f, crop + 8), configuration.cropWidth);
            EXPECT_EQ(Get32(f, crop + 12), configuration.cropHeight);
        }
        // Quality and lightness are compared as bits, so a clamped value such as a NaN quality
        // stored as 0 is checked exactly.
        EXPECT_EQ(Get32(f, 84), Bits(configuration.quality));
        EXPECT_EQ(Get32(f, 88), Bits(configuration.lightness));
        EXPECT_EQ(f[104], configuration.colorMode);
        bool pictureAsRecipe = true;
        // The comparison stops at the first differing byte, so a wrong picture yields one failure
        // rather than one per byte.
        for (std::uint64_t i = 0; i < pictureSize && pictureAsRecipe; ++i)
            pictureAsRecipe = f[148 + i] == FramePictureByte(recipe, number, i);
        EXPECT_TRUE(pictureAsRecipe);
    }
};

TEST_F(LiveViewTest, CapabilitiesAndAConfigurationClampedToThemAndEchoedWithItsId)
{
    Start();
    auto host = ConnectViewer();
    host->Send(5, 1, GetCapabilities());
    const Bytes capabilities = host->Read(5, 1);
    // The capabilities reply is a 56-byte message of type 0x81 with its length at offset 6. Its
    // fields give the source area 6000 x 4000, a largest dimension of 2048, quality 0 to 100,
    // lightness -1 to 1, the format mask and the colour modes.
    ASSERT_EQ(capabilities.size(), 56u);
    EXPECT_TRUE(IsMessage(capabilities, 0x69, 0x81));
    EXPECT_EQ(Get16(capabilities, 6), 56);
    EXPECT_EQ(Get32(capabilities, 16), 1u);
    EXPECT_EQ(Get32(capabilities, 20), 6000u);
    EXPECT_EQ(Get32(capabilities, 24), 4000u);
    EXPECT_EQ(Get32(capabilities, 28), 2048u);
    EXPECT_EQ(FloatAt(capabilities, 32), 0.0f);
    EXPECT_EQ(FloatAt(capabilities, 36), 100.0f);
    EXPECT_EQ(FloatAt(capabilities, 40), -1.0f);
    EXPECT_EQ(FloatAt(capabilities, 44), 1.0f);
    EXPECT_EQ(Get32(capabilities, 48), 0x10007u);
    EXPECT_EQ(capabilities[52], 3);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        WireConfiguration requested;
        WireConfiguration echoed;
    } rows[] = {
        {"within the capabilities", Configuration(7, 100, 200, 3000, 2000, 1000, 50, 0.5f, 4, 2, 1),
         Configuration(7, 100, 200, 3000, 2000, 1000, 50, 0.5f, 4, 2, 1)},
        {"a crop beyond the source area", Configuration(8, 5000, 4500, 2000, 10, 1000, 50, 0.5f, 4, 2),
         Configuration(8, 5000, 4000, 1000, 0, 1000, 50, 0.5f, 4, 2)},
        {"dimension, quality and lightness beyond their ranges", Configuration(9, 0, 0, 10, 10, 5000, 150, -3, 1, 1),
         Configuration(9, 0, 0, 10, 10, 2048, 100, -1, 1, 1)},
        {"no quality", Configuration(10, 0, 0, 10, 10, 100, nan, 1, 0x10000, 1),
         Configuration(10, 0, 0, 10, 10, 100, 0, 1, 0x10000, 1)},
        {"a format and colour mode not offered keep the ones before",
         Configuration(11, 0, 0, 10, 10, 100, 60, 0, 3, 3), Configuration(11, 0, 0, 10, 10, 100, 60, 0, 0x10000, 1)},
        {"an unknown format code", Configuration(12, 0, 0, 10, 10, 100, 60, 0, 8, 0),
         Configuration(12, 0, 0, 10, 10, 100, 60, 0, 0x10000, 1)},
    };
    for (const auto& row : rows) {
        // Each row is checked twice: once as the echo of the request and once through a later
        // GetConfiguration, which shows that the held state equals the echo.
        EXPECT_EQ(Configure(*host, row.requested), row.echoed) << row.what;
        host->Send(5, 1, GetConfiguration());
        EXPECT_EQ(ParseConfiguration(host->Read(5, 1)), row.echoed) << row.what;
    }

    // Smaller capabilities clamp the configuration the camera holds.
    LiveViewCapabilities smaller;
    smaller.sourceWidth = 8;
    smaller.sourceHeight = 6;
    smaller.formatMask = 4;
    // Setting new capabilities reclamps the configuration that is already held. The 10 x 10 crop
    // of the last row shrinks to 8 x 6 with no new request.
    m_simulator->LiveView().SetCapabilities(smaller);
    host->Send(5, 1, GetConfiguration());
    EXPECT_EQ(ParseConfiguration(host->Read(5, 1)), Configuration(12, 0, 0, 8, 6, 100, 60, 0, 0x10000, 1));
    host->Send(5, 1, GetCapabilities());
    EXPECT_EQ(Get32(host->Read(5, 1), 20), 8u);
    EXPECT_TRUE(Faults().empty());
}

TEST_F(LiveViewTest, ControlIsEchoedAndTimeAndWhiteBalanceAreTaken)
{
    Start();
    auto host = ConnectViewer();
    const struct {
        std::uint8_t requested;
        std::uint8_t echoed;
    } rows[] = {{2, 2}, {0, 0}, {2, 2}, {7, 0}};
    host->Send(5, 1, GetControl());
    // Before any request the control reply is a 20-byte message of type 0x85, equal to what
    // Message builds.
    EXPECT_EQ(host->Read(5, 1), Message(0x69, 0x85, 20));
    for (const auto& row : rows) {
        host->Send(5, 1, SetControl(row.requested));
        const Bytes reply = host->Read(5, 1);
        ASSERT_TRUE(IsMessage(reply, 0x69, 0x85) && reply.size() == 20) << int(row.requested);
        EXPECT_EQ(reply[16], row.echoed) << int(row.requested);
        host->Send(5, 1, GetControl());
        // A GetControl after a set must return the same bytes as the set's reply.
        EXPECT_EQ(host->Read(5, 1), reply) << int(row.requested);
        EXPECT_EQ(m_simulator->LiveView().Control(), row.echoed);
    }
    EXPECT_THAT(Faults(), Contains(HasSubstr("live-view control 7 taken as stopped")));

    host->Send(5, 1, GetTime());
    const Bytes first = host->Read(5, 1);
    ASSERT_TRUE(IsMessage(first, 0x69, 0x86) && first.size() == 20);
    host->Send(5, 1, GetTime());
    // The time reading must not go backwards between two requests.
    EXPECT_GE(Get32(host->Read(5, 1), 16), Get32(first, 16));

    host->Send(5, 1, SetWhiteBalancePoint(12, 34));
    host->Send(5, 1, GetControl());
    // The white-balance point has no reply, so the next message read must be the reply to
    // GetControl.
    EXPECT_TRUE(IsMessage(host->Read(5, 1), 0x69, 0x85)) << "the white-balance point has no answer";
    EXPECT_EQ(m_simulator->LiveView().WhiteBalancePoint(), std::make_pair(12u, 34u));
}

TEST_F(LiveViewTest, FramesFollowTheRecipeInEachFormatWhileLiveViewRuns)
{
    Start();
    LiveViewFrameSettings settings;
    settings.width = 64;
    settings.height = 32;
    settings.compressedSize = 5000;
    // A frame rate of 0 is used here; the rate test below shows that 20 frames per second spaces
    // frames at least 50 ms apart.
    settings.framesPerSecond = 0;
    settings.marker = 0xABCD1234;
    settings.blockSize = 1000;
    m_simulator->LiveView().SetFrameSettings(settings);
    auto host = ConnectViewer();
    for (const std::uint32_t format : {1u, 2u, 4u, 0x10000u}) {
        // The configuration id is the format, so every pass sends a different configuration.
        Configure(*host, Configuration(std::uint16_t(format), 10, 20, 300, 200, 500, 70, 0.25f, format, 2));
        // Frame width and height come from the frame settings (64 x 32) and not from the
        // configured crop or dimension 500; the crop and quality appear only in the header.
        const FrameRecipe recipe{format, 64, 32, 0xABCD1234, 5000};
        const std::vector<ReceivedObject> frames = RunFrames(*host, 3);
        ASSERT_EQ(frames.size(), 3u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Capabilities and configuration are read back from the simulator, so ExpectFrame
            // compares each frame with the clamped values the camera holds.
            ExpectFrame(frames[i], recipe, m_simulator->LiveView().Capabilities(),
                        m_simulator->LiveView().Configuration());
            if (i > 0) {
                // Frame numbers rise by one within a run.
                EXPECT_EQ(frames[i].begin.dataId, frames[i - 1].begin.dataId + 1);
            }
        }
        // The first block of a frame has the configured block size of 1000, which is smaller than
        // the 5000 compressed size.
        EXPECT_EQ(frames[0].blockSizes.front(), 1000u);
    }
    // Stopped, nothing but the answer to a request comes.
    host->Send(5, 1, GetControl());
    EXPECT_TRUE(IsMessage(host->Read(5, 1), 0x69, 0x85));
    EXPECT_TRUE(Faults().empty());
}

TEST_F(LiveViewTest, FramesComeAtTheirRateToTheViewerAndStopWithItsChannel)
{
    Start();
    LiveViewFrameSettings settings;
    settings.width = 16;
    settings.height = 16;
    settings.framesPerSecond = 20;
    m_simulator->LiveView().SetFrameSettings(settings);
    auto host = ConnectViewer();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<ReceivedObject> frames = RunFrames(*host, 5);
    ASSERT_EQ(frames.size(), 5u);
    // Five frames begin at least four periods of 50 ms apart, the first after the start.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    host->Send(5, 1, SetControl(1));
    // One frame is received here to show that live view is running again before the channel is
    // closed.
    ASSERT_TRUE(ReceiveObject(*host, 5, 1));
    EXPECT_EQ(m_simulator->LiveView().Control(), kLiveView_Running);
    // The close request goes over the raw link, with no reply awaited. The later Open of 5.1 can
    // be answered only after the close has been handled, so the stopped state is checked after it.
    host->Link().Send(CloseRequest(5, 1));
    ASSERT_TRUE(host->Open(5, 1)) << "the close is done once the next open is answered";
    EXPECT_EQ(m_simulator->LiveView().Control(), kLiveView_Stopped);
}

TEST_F(LiveViewTest, AMalformedHeaderOnRequestSpoilsTheNextFrameOnly)
{
    Start();
    LiveViewFrameSettings settings;
    settings.width = 8;
    settings.height = 4;
    settings.framesPerSecond = 0;
    m_simulator->LiveView().SetFrameSettings(settings);
    auto host = ConnectViewer();
    const struct {
        EnumFrameHeaderFault fault;
        std::size_t offset;
        std::uint32_t value;
        std::size_t width;
    } rows[] = {
        {kFrameHeaderFault_WrongMarker, 0, 0x5849564C, 4},
        {kFrameHeaderFault_UnknownVersion, 6, 2, 1},
        {kFrameHeaderFault_PictureBeyondFile, 12, 8 * 4 * 3 + 1, 4},
    };
    for (const auto& row : rows) {
        // A scheduled fault spoils only the next frame built; the run's second frame shows that
        // the fault is not kept.
        m_simulator->LiveView().ScheduleHeaderFault(row.fault);
        const std::vector<ReceivedObject> frames = RunFrames(*host, 2);
        ASSERT_EQ(frames.size(), 2u);
        Bytes spoilt = frames[0].bytes;
        // Row width 1 means the field is the version byte at offset 6; the other rows hold
        // four-byte fields.
        const std::uint32_t value = row.width == 1 ? spoilt[row.offset] : Get32(spoilt, row.offset);
        EXPECT_EQ(value, row.value) << row.fault;
        // Mended, it is the frame the recipe makes; and the next frame is sound.
        if (row.width == 1)
            spoilt[row.offset] = 1;
        else
            Put32(spoilt, row.offset, row.offset == 0 ? 0x4D49564C : 8 * 4 * 3);
        ReceivedObject mended = frames[0];
        mended.bytes = spoilt;
        // No configuration is sent in this test, so the frames use the camera's held
        // configuration, and the recipe expects format 1 with the default marker.
        const FrameRecipe recipe{1, 8, 4, SimulatedContent::kDefaultFrameMarker, settings.compressedSize};
        ExpectFrame(mended, recipe, m_simulator->LiveView().Capabilities(), m_simulator->LiveView().Configuration());
        ExpectFrame(frames[1], recipe, m_simulator->LiveView().Capabilities(),
                    m_simulator->LiveView().Configuration());
    }
}

TEST_F(LiveViewTest, GoldenBytesOfAnLvimHeader)
{
    Start();
    LiveViewFrameSettings settings;
    settings.width = 2;
    settings.height = 1;
    settings.framesPerSecond = 0;
    m_simulator->LiveView().SetFrameSettings(settings);
    auto host = ConnectViewer();
    Configure(*host, Configuration(9, 10, 20, 300, 200, 500, 50, 0.25f, 4, 2));
    const std::vector<ReceivedObject> frames = RunFrames(*host, 1);
    ASSERT_EQ(frames.size(), 1u);
    // Written from the file layout by hand; only the time stamp is the camera's.
    const Bytes timestamp(frames[0].bytes.begin() + 20, frames[0].bytes.begin() + 24);
    // Every multi-byte field is little-endian: header size 148 is written as 148, 0, and crop
    // width 300 (0x12C) as 0x2C, 1.
    Bytes expected = {
        'L', 'V', 'I', 'M', 148, 0, 1, 0, // marker, header size, version 1.0
        148, 0, 0, 0,                     // picture offset
        2, 0, 0, 0,                       // picture size
        1, 0, 0, 0,                       // frame number
    };
    expected.insert(expected.end(), timestamp.begin(), timestamp.end());
    // Format 4 uses one byte per pixel, so a 2 x 1 frame has a line size of 2 and a picture of 2
    // bytes, which makes the file 148 + 2 = 150 bytes.
    const Bytes rest = {
        4, 0, 0, 0,                                     // format: one byte per pixel
        2, 0, 0, 0, 1, 0, 0, 0,                         // width, height
        2, 0, 0, 0, 1, 0, 0x00, 0x00,                   // line size, pixel size, orientation
        0x70, 0x17, 0, 0, 0xA0, 0x0F, 0, 0,             // source area 6000 x 4000
        10, 0, 0, 0, 20, 0, 0, 0, 0x2C, 1, 0, 0, 200, 0, 0, 0, // source crop
        10, 0, 0, 0, 20, 0, 0, 0, 0x2C, 1, 0, 0, 200, 0, 0, 0, // requested crop
        0, 0, 0x48, 0x42,                               // quality 50
        0, 0, 0x80, 0x3E,                               // lightness 0.25
        0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, // white balance 1, 1, 1
        2, 0, 0, 0,                                     // colour mode, reserved
        0, 0, 0, 0,                                     // no status message
        0, 0, 0, 0, 0, 0, 0, 0,                         // camera angle and pitch 0
        0, 0, 0x12, 0x42,                               // sensor temperature 36.5
        0x10, 0x27, 0, 0,                               // integration time 10000
        0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, // gains 1
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // focus encoder and distance absent
        0x56, 0x53,                                     // the picture: the stamp's first bytes
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    // The frame must match the hand-written bytes exactly, so any change to the layout, including
    // the reserved and absent fields, fails this test.
    EXPECT_EQ(frames[0].bytes, expected);
}

} // namespace
