// What the live-view agent reads and asks beyond the data-transfer messages, without its threads:
// the replies of the live-view class and the rules for taking them over, the cached reads and
// their time-outs, the control value with live-view start, and the requests on the wire.

#include "DataTransferTestSupport.h"
#include "QuonPlatformWait.h"
#include "QuonUniversalModuleError.h"
#include "VrexLiveViewReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace Quon {
namespace Test {
namespace {

using Receiver = Vrex::DataTransferReceiver;

constexpr std::uint32_t kLightnessOne = 0x3F800000;     // 1.0f
constexpr std::uint32_t kLightnessQuarter = 0x3E800000; // 0.25f

MessageBytes ConfigurationReply(std::uint16_t id, std::uint32_t cropWidth, std::uint32_t lightness = kLightnessOne)
{
    MessageBytes m;
    m.CommonHeader(0x69, 0x83, 56, 56).U32(0x3).U32(10).U32(20).U32(cropWidth).U32(480).U32(1024);
    m.U32(0x3F000000).U32(lightness).U32(1).U8(2).U8(1).U16(id); // quality 0.5
    return m;
}

MessageBytes ControlReply(std::uint8_t control)
{
    return std::move(MessageBytes().CommonHeader(0x69, 0x85, 20, 20).U8(control).U8(0).U16(0));
}

class LiveViewReceiverTest : public testing::Test {
protected:
    bool Feed(const MessageBytes& message) { return m_h.Feed(m_receiver, message); }

    ReceiverHarness m_h{L"Vrex ch5 "};
    Vrex::LiveViewReceiver m_receiver{m_h.pool, m_h.sendQueue};
};

TEST_F(LiveViewReceiverTest, AConfigurationReplyIsTakenOverUnlessItNamesAnotherConfiguration)
{
    Platform::EventCondition_Win& changed = m_receiver.GetConfigurationChangeEvent();
    // Before any reply the host has nothing to change.
    Vrex::LiveViewConfiguration wanted;
    wanted.configurationId = 5;
    wanted.cropWidth = 111;
    m_receiver.SetLiveViewConfiguration(wanted);
    EXPECT_TRUE(m_h.TakeReplies().empty());
    EXPECT_FALSE(changed.IsSet());

    struct Step {
        const char* what;
        std::uint16_t replyId;
        std::uint32_t cropWidth;
        bool takenOver;
    };
    ASSERT_TRUE(Feed(ConfigurationReply(9, 640))); // stored id 0: taken, the id stays 0
    Vrex::LiveViewConfiguration stored = m_receiver.GetLiveViewConfiguration();
    EXPECT_EQ(0u, stored.configurationId);
    EXPECT_EQ(640u, stored.cropWidth);
    EXPECT_EQ(0x3u, stored.flags);
    EXPECT_EQ(0.5f, stored.quality);
    EXPECT_EQ(2u, stored.colorMode);
    EXPECT_EQ(1u, stored.noDownsample);

    wanted = stored;
    wanted.configurationId = 5;
    wanted.cropWidth = 800;
    changed.Reset();
    m_receiver.SetLiveViewConfiguration(wanted);
    EXPECT_TRUE(changed.IsSet());
    EXPECT_EQ(std::vector<std::wstring>{L"SetConfiguration (id = 5, crop = 800 x 480 (10, 20), pref dim = 1024, "
                                        L"quality = 0.500000, lightness = 1.000000, format = 0x1, color mode = 0x2, "
                                        L"no downsample = 1)"},
              m_h.TakeReplies());
    m_receiver.SetLiveViewConfiguration(wanted); // unchanged: nothing sent
    EXPECT_TRUE(m_h.TakeReplies().empty());

    const Step steps[] = {
        {"a reply of the configuration set", 5, 900, true},
        {"a reply of another configuration", 6, 1000, false},
        {"a reply without id", 0, 1100, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::uint32_t before = m_receiver.GetLiveViewConfiguration().cropWidth;
        changed.Reset();
        ASSERT_TRUE(Feed(ConfigurationReply(step.replyId, step.cropWidth)));
        const Vrex::LiveViewConfiguration now = m_receiver.GetLiveViewConfiguration();
        EXPECT_EQ(step.takenOver ? step.cropWidth : before, now.cropWidth);
        EXPECT_EQ(5u, now.configurationId);
        EXPECT_EQ(step.takenOver, changed.IsSet());
    }
    EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch5 Ignoring config change for id=6 (current=5)"));
}

TEST_F(LiveViewReceiverTest, AnEchoOfAnEarlierChangeDoesNotUndoALaterOne)
{
    m_receiver.OnLinkUp();
    ASSERT_TRUE(Feed(ConfigurationReply(0, 640))); // answers the link-up's GetConfiguration
    m_h.TakeReplies();

    // Two changes in a row, each made on the configuration stored at the time.
    Vrex::LiveViewConfiguration wanted = m_receiver.GetLiveViewConfiguration();
    wanted.cropWidth = 800;
    m_receiver.SetLiveViewConfiguration(wanted);
    wanted.lightness = 0.25f;
    m_receiver.SetLiveViewConfiguration(wanted);
    ASSERT_EQ(2u, m_h.TakeReplies().size());

    // The camera echoes the first change, with the lightness it had then: the second one stays,
    // so a change made on top of the stored configuration now would not undo it.
    ASSERT_TRUE(Feed(ConfigurationReply(0, 800)));
    Vrex::LiveViewConfiguration stored = m_receiver.GetLiveViewConfiguration();
    EXPECT_EQ(0.25f, stored.lightness);
    EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch5 config msg answers an earlier request; keeping the configuration set since"));

    // The answer to the newest change counts, with what the camera made of it.
    ASSERT_TRUE(Feed(ConfigurationReply(0, 700, kLightnessQuarter)));
    stored = m_receiver.GetLiveViewConfiguration();
    EXPECT_EQ(700u, stored.cropWidth);
    EXPECT_EQ(0.25f, stored.lightness);

    // With every change answered, the camera's word counts again, also the answer to a read.
    ASSERT_TRUE(Feed(ConfigurationReply(0, 640)));
    EXPECT_EQ(1.0f, m_receiver.GetLiveViewConfiguration().lightness);
}

TEST_F(LiveViewReceiverTest, CapabilitiesStoreTheirRangesInOrderAndAnUnknownControlMeansStopped)
{
    MessageBytes capabilities;
    capabilities.CommonHeader(0x69, 0x81, 56, 56).U32(0x1).U32(6000).U32(4000).U32(1920);
    capabilities.U32(0x3F800000).U32(0x3DCCCCCD); // quality 1.0 down to 0.1
    capabilities.U32(0x40000000).U32(0xBF800000); // lightness 2.0 down to -1.0
    capabilities.U32(0x5).U8(0x3).U8(0).U16(0);
    ASSERT_TRUE(Feed(capabilities));
    const Vrex::LiveViewCapabilities stored = m_receiver.GetLiveViewCapabilities();
    EXPECT_EQ(0.1f, stored.qualityMin);
    EXPECT_EQ(1.0f, stored.qualityMax);
    EXPECT_EQ(-1.0f, stored.lightnessMin);
    EXPECT_EQ(2.0f, stored.lightnessMax);
    EXPECT_EQ(6000u, stored.sourceAreaWidth);
    EXPECT_EQ(0x5u, stored.formatMask);
    EXPECT_EQ(0x3u, stored.colorMask);
    EXPECT_TRUE(m_receiver.IsWhiteBalancePointSupported());
    EXPECT_TRUE(m_receiver.GetCapabilitiesChangeEvent().IsSet());

    ASSERT_TRUE(Feed(ControlReply(1)));
    EXPECT_EQ(1u, m_receiver.GetLiveViewState());
    m_receiver.GetControlChangeEvent().Reset();
    ASSERT_TRUE(Feed(ControlReply(7)));
    EXPECT_EQ(0u, m_receiver.GetLiveViewState());
    EXPECT_TRUE(m_receiver.GetControlChangeEvent().IsSet());
    EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch5 Unknown control state - treating as 'stop'"));
}

TEST_F(LiveViewReceiverTest, AnEchoOfTheLinkUpsControlRequestDoesNotUndoLiveViewStart)
{
    m_receiver.OnLinkUp(); // asks for the control value the host had: stopped
    m_receiver.StartLiveView();
    EXPECT_EQ((std::vector<std::wstring>{L"GetCapabilities", L"GetConfiguration", L"SetControl (control=0)",
                                         L"SetControl (control=1)"}),
              m_h.TakeReplies());
    EXPECT_EQ(1u, m_receiver.GetControl());
    Platform::EventCondition_Win& changed = m_receiver.GetControlChangeEvent();
    changed.Reset();

    // The camera answers both requests in order: the first answer is out of date.
    ASSERT_TRUE(Feed(ControlReply(0)));
    EXPECT_EQ(1u, m_receiver.GetControl());
    EXPECT_FALSE(changed.IsSet());
    ASSERT_TRUE(Feed(ControlReply(1)));
    EXPECT_EQ(1u, m_receiver.GetControl());
    EXPECT_FALSE(changed.IsSet());
    // Images are taken meanwhile.
    ASSERT_TRUE(Feed(DataBegin(1, 100)));
    EXPECT_EQ(Receiver::kState_Begin, m_receiver.GetState());

    // With every request answered, the camera's word counts again.
    ASSERT_TRUE(Feed(ControlReply(0)));
    EXPECT_EQ(0u, m_receiver.GetControl());
    EXPECT_TRUE(changed.IsSet());

    // The answer to the newest request counts even when it differs (the camera refused).
    m_receiver.StartLiveView();
    ASSERT_TRUE(Feed(ControlReply(0)));
    EXPECT_EQ(0u, m_receiver.GetControl());
}

TEST_F(LiveViewReceiverTest, ControlChangesWaitInOrderAndAFloodOfThemStaysBounded)
{
    const auto passOn = [&] {
        std::vector<std::uint32_t> passed;
        std::uint32_t control;
        while (m_receiver.PeekControlChange(control)) {
            passed.push_back(control);
            m_receiver.ControlChangePassedOn();
        }
        return passed;
    };
    m_receiver.OnLinkUp();
    m_receiver.StartLiveView();
    m_receiver.StopLiveView();
    EXPECT_TRUE(m_receiver.GetControlChangeEvent().IsSet());
    EXPECT_EQ((std::vector<std::uint32_t>{1, 0}), passOn());
    EXPECT_FALSE(m_receiver.GetControlChangeEvent().IsSet());

    // A camera that flips the value while nothing passes the changes on: a bounded queue that
    // still starts with the first change, ends at the current value and holds changes only.
    for (std::uint32_t i = 1; i <= 1001; ++i)
        ASSERT_TRUE(Feed(ControlReply(static_cast<std::uint8_t>(i % 2))));
    const std::vector<std::uint32_t> passed = passOn();
    EXPECT_LE(passed.size(), 16u);
    ASSERT_GE(passed.size(), 1u);
    EXPECT_EQ(1u, passed.front());
    EXPECT_EQ(1u, m_receiver.GetControl());
    EXPECT_EQ(1u, passed.back());
    EXPECT_EQ(passed.end(), std::adjacent_find(passed.begin(), passed.end()));
}

TEST_F(LiveViewReceiverTest, ImagesAreTakenOnlyWhileLiveViewRuns)
{
    m_receiver.OnLinkUp();
    for (const std::uint32_t control : {0u, 2u}) {
        SCOPED_TRACE(control);
        if (control == 2) {
            m_receiver.StartLiveView();
            m_receiver.PauseLiveView();
        }
        m_h.TakeCommands();
        ASSERT_EQ(control, m_receiver.GetControl());
        ASSERT_TRUE(Feed(DataBegin(1, 100)));
        EXPECT_EQ(Receiver::kState_Abort, m_receiver.GetState());
        EXPECT_EQ(std::vector<std::wstring>{L"DataAbort (id=1)"}, m_h.TakeReplies());
        ASSERT_TRUE(Feed(DataAbort(1)));
    }
    // A live-view buffer is exactly the announced size, rounded by the pool; an empty frame
    // gets one allocation unit.
    m_receiver.StartLiveView();
    ASSERT_TRUE(Feed(DataBegin(2, 0)));
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver.ProvideBuffer({}));
    EXPECT_EQ(0u, m_receiver.GetTransferInfo().bufferSize);
    EXPECT_EQ(std::vector<std::uint32_t>{0x400000}, m_h.allocator->sizes);
    ASSERT_TRUE(Feed(DataEnd(2, 0)));
    EXPECT_TRUE(m_receiver.CompleteTransfer());
    EXPECT_EQ(1u, m_h.FreePoolBuffers());

    // A link reset stops live view: the frame not yet delivered goes, with its buffer.
    m_receiver.OnLinkReset();
    Vrex::ImageReceivePackage package;
    EXPECT_FALSE(m_receiver.PopPackage(package));
    EXPECT_EQ(2u, m_h.FreePoolBuffers());
}

TEST_F(LiveViewReceiverTest, CachedReadsAskTheCameraAndGiveUpAfterASecond)
{
    m_receiver.OnLinkUp();
    m_h.TakeCommands();
    // A reply that comes while the read waits is returned.
    auto read = std::async(std::launch::async, [&] { return m_receiver.GetLiveViewConfiguration(); });
    ASSERT_TRUE(Platform::Wait(&m_h.sendQueue.Queue().GetPendingEvent(), 20000));
    ASSERT_TRUE(Feed(ConfigurationReply(0, 321)));
    EXPECT_EQ(321u, read.get().cropWidth);
    EXPECT_EQ(std::vector<std::wstring>{L"GetConfiguration"}, m_h.TakeReplies());
    // A fresh value is returned without asking.
    EXPECT_EQ(321u, m_receiver.GetLiveViewConfiguration().cropWidth);
    EXPECT_TRUE(m_h.TakeReplies().empty());

    // No reply: the read times out after its second.
    try {
        m_receiver.GetLiveViewCapabilities();
        ADD_FAILURE() << "no error";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(0x6500CFu, error.GetCode());
        EXPECT_STREQ(L"Cannot retrieve live view capabilities.", error.GetContext().GetString());
    }
    EXPECT_EQ(std::vector<std::wstring>{L"GetCapabilities"}, m_h.TakeReplies());

    // While the send thread does not run nothing can be asked: the read fails at once, as not
    // connected.
    m_h.sendQueue.SetOpen(false);
    try {
        m_receiver.GetLiveViewState();
        ADD_FAILURE() << "no error";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(0x650070u, error.GetCode());
    }
}

TEST_F(LiveViewReceiverTest, WithoutAnAnswerTheCameraTimeIsZero)
{
    std::uint32_t time = 123;
    EXPECT_FALSE(m_receiver.GetLiveViewTime(time));
    EXPECT_EQ(0u, time);
    EXPECT_EQ(1u, m_h.log.Count(L"Cannot retrieve precise live view time."));
    EXPECT_EQ(std::vector<std::wstring>{L"GetTime"}, m_h.TakeReplies());
}

TEST_F(LiveViewReceiverTest, RequestsHaveTheirWireLayout)
{
    m_receiver.OnLinkUp();
    m_receiver.StartLiveView();
    m_receiver.PauseLiveView();
    m_receiver.StopLiveView();
    m_receiver.SetWhiteBalancePoint(0x01020304, 7);
    ASSERT_TRUE(Feed(ConfigurationReply(0, 640)));
    Vrex::LiveViewConfiguration wanted = m_receiver.GetLiveViewConfiguration();
    wanted.configurationId = 0x0102;
    wanted.colorMode = 4;
    m_receiver.SetLiveViewConfiguration(wanted);
    const std::vector<std::vector<std::uint8_t>> expected = {
        {0x11, 0x22, 0x33, 0x44, 0x69, 0x01, 16, 0, 16, 0, 0, 0, 0, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x69, 0x02, 16, 0, 16, 0, 0, 0, 0, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x69, 0x05, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x69, 0x05, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x69, 0x05, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x69, 0x05, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x69, 0x07, 24, 0, 24, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1, 7, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x69, 0x03, 56, 0, 56, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 10, 0, 0, 0,
         20, 0, 0, 0, 0x80, 2, 0, 0, 0xE0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F,
         1, 0, 0, 0, 4, 1, 0x02, 0x01},
    };
    std::vector<std::vector<std::uint8_t>> sent;
    for (const auto& command : m_h.TakeCommands())
        sent.push_back(command->message);
    EXPECT_EQ(expected, sent);
}

} // namespace
} // namespace Test
} // namespace Quon
