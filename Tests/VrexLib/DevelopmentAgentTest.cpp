// The development channel: messages built byte for byte, the camera's messages read through a byte
// stream (a longer header, no payload, a payload above the cap skipped without allocating it), and
// the agent end to end against the simulated camera, which echoes development messages: the
// receiver gets each one whole, a foreign class is answered and skipped, sending while stopped
// does nothing, and a receiver that throws ends the threads with its error posted.

#include "ByteVectorChannelStream.h"
#include "MessageTestSupport.h"
#include "QuonPlatformSha256.h"
#include "QuonUniversalModuleError.h"
#include "SimulatedCameraLink.h"
#include "VrexDevelopmentAgent.h"
#include "VrexDevelopmentMessages.h"
#include "VrexMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DevelopmentMessagesTest, MessagesAreBuiltAsAHeaderAndThePayload)
{
    // Payload and header are built together: class 0xFF, type 0x10, a 16-byte header and 19 bytes
    // in all, 16 plus the 3 payload bytes.
    const std::uint8_t payload[] = {0xA1, 0xB2, 0xC3};
    auto command = Vrex::Development::BuildMessage(0x10, payload, 3, 250);
    EXPECT_EQ(MessageBytes().CommonHeader(0xFF, 0x10, 16, 19).U8(0xA1).U8(0xB2).U8(0xC3).Bytes(), command->message);
    // The timeout and the description (type in hex, payload size in decimal) travel with the
    // command.
    EXPECT_EQ(250u, command->timeout);
    EXPECT_STREQ(L"message 0x10 (payload=3)", command->description.GetString());

    // No payload pointer: a bare header, whatever size came with it.
    command = Vrex::Development::BuildMessage(0x7F, nullptr, 5, 0xFFFFFFFFu);
    EXPECT_EQ(MessageBytes().CommonHeader(0xFF, 0x7F, 16, 16).Bytes(), command->message);
}

TEST(DevelopmentMessagesTest, TheCamerasMessagesAreReadWholeAndAnOversizePayloadIsSkipped)
{
    // The skip log expected below names 16777217 as the size of a payload of cap + 1 bytes.
    const std::uint32_t cap = Vrex::Development::kLargestReceivedPayload;
    struct Case {
        const char* name;
        MessageBytes message;
        bool accepted;
        Bytes payload;
    };
    // Each case is one camera message read through a fresh stream: how ReadMessage must judge it
    // and the payload it must hand back.
    const Case cases[] = {
        {"payload", std::move(MessageBytes().CommonHeader(0xFF, 0x90, 16, 20).Pattern(4, 1)), true, {1, 2, 3, 4}},
        {"longer header, no payload", std::move(MessageBytes().CommonHeader(0xFF, 0x91, 20, 20).U32(0xDEADBEEF)), true,
         {}},
        {"longer header and payload", std::move(MessageBytes().CommonHeader(0xFF, 0x92, 20, 22).U32(0).U8(7).U8(8)),
         true, {7, 8}},
        {"largest payload", std::move(MessageBytes().CommonHeader(0xFF, 0x93, 16, 16 + cap).Pattern(cap, 0)), true,
         Bytes()},
        {"payload above the cap", std::move(MessageBytes().CommonHeader(0xFF, 0x94, 16, 17 + cap).Pattern(cap + 1, 0)),
         false, {}},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteVectorChannelStream stream(c.message.Bytes());
        Vrex::CommonMessageHeader header{};
        ASSERT_EQ(0u, Vrex::ReadCommonMessageHeader(header, stream, {}, Vrex::Transport::kNoTimeout, L""));
        // The payload starts non-empty and accepted starts at the opposite of the expected answer,
        // so a ReadMessage that left either untouched fails the checks.
        Bytes payload{9, 9};
        bool accepted = !c.accepted;
        EXPECT_EQ(0u, Vrex::Development::ReadMessage(header, stream, {}, L"Vrex ch255 ", payload, accepted));
        EXPECT_EQ(c.accepted, accepted);
        // Everything is consumed in every case: the extra header bytes, the payload and a skipped
        // payload alike.
        EXPECT_EQ(0u, stream.BytesLeft());
        // Only the two cap-sized messages exceed 1 MiB; for them only the size is compared, cap
        // when accepted and 0 when skipped, so their expected payloads are never looked at.
        if (c.message.Size() > 0x100000) {
            EXPECT_EQ(accepted ? cap : 0u, payload.size());
        } else {
            EXPECT_EQ(c.payload, payload);
        }
    }
    EXPECT_EQ(1u, log.Count(L"Vrex ch255 development message 0x94 payload size (16777217) is too large; skipped."));
    // The skipped payload went through the small scratch buffer, never through one of its size.
    ByteVectorChannelStream stream(cases[4].message.Bytes());
    Vrex::CommonMessageHeader header{};
    ASSERT_EQ(0u, Vrex::ReadCommonMessageHeader(header, stream, {}, Vrex::Transport::kNoTimeout, L""));
    Bytes payload;
    bool accepted = true;
    Vrex::Development::ReadMessage(header, stream, {}, L"", payload, accepted);
    for (const std::uint32_t size : stream.ReadSizes())
        EXPECT_LE(size, 0x10000u);

    // A payload cut short by the link ends reading.
    ByteVectorChannelStream cut(cases[0].message.Bytes());
    // Accepted was left true by the read above, so the false after the failed read shows
    // ReadMessage cleared it; the 4 set here is what ReadMessage must return.
    cut.FailReadsAt(18, 4);
    ASSERT_EQ(0u, Vrex::ReadCommonMessageHeader(header, cut, {}, Vrex::Transport::kNoTimeout, L""));
    EXPECT_EQ(4u, Vrex::Development::ReadMessage(header, cut, {}, L"", payload, accepted));
    EXPECT_FALSE(accepted);
}

// The messages the agent hands its receiver.
class MessageCollector {
public:
    struct Message {
        std::uint8_t type;
        bool nullPayload;
        Bytes payload;
    };

    // Runs on the agent's receive thread; the message is recorded and waiters woken before any
    // throw, so a test sees a message even from a receiver that fails.
    void OnMessage(std::uint8_t type, const void* payload, std::uint32_t size)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(payload);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // A null pointer is kept apart from an empty payload, so a test can tell a message
            // with no payload from one with zero bytes.
            m_messages.push_back(Message{type, payload == nullptr, bytes != nullptr ? Bytes(bytes, bytes + size) : Bytes()});
        }
        // Notified after the lock is released, so a woken waiter does not block on it at once.
        m_changed.notify_all();
        if (m_throw)
            throw std::runtime_error("receiver failed");
    }

    bool WaitForCount(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // False when fewer than count messages arrived within 20 s; a later message still counts
        // toward an earlier wait.
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_messages.size() >= count; });
    }
    std::vector<Message> Messages() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    void ThrowOnEveryCall() { m_throw = true; }

    // The receiver holds a pointer to this collector, so the collector must outlive the agent's
    // threads.
    Vrex::DevelopmentAgent::MessageReceiver Receiver() { return {this, &MessageCollector::OnMessage}; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_messages;
    bool m_throw = false;
};

class DevelopmentAgentTest : public testing::Test {
protected:
    DevelopmentAgentTest()
    {
        m_link.reset(new SimulatedCameraLink());
        // A throw here fails the test before any agent exists.
        if (!m_link->Connect())
            throw std::runtime_error("the link to the simulated camera did not come up");
        m_agent.reset(new Vrex::DevelopmentAgent(m_link->Transport()));
        m_agent->SetMessageReceiver(m_messages.Receiver());
        m_agent->SetErrorCallback({this, &DevelopmentAgentTest::OnError});
    }
    ~DevelopmentAgentTest() override
    {
        // The agent goes first, while the link it uses and the log capture, collector and error
        // list it calls into still exist.
        m_agent.reset();
        m_link.reset();
    }

    // Called from the agent's threads, hence the lock that the test also takes when reading the
    // ids.
    void OnError(const Universal::UniversalError& error)
    {
        const std::lock_guard<std::mutex> lock(m_errorMutex);
        m_errorIds.push_back(error.GetId());
    }

    // Counts what the simulated camera recorded receiving, so a message that never left the host
    // counts 0.
    std::size_t MessagesSeen(std::uint8_t messageClass, std::uint8_t messageType)
    {
        return m_link->Camera().Record().MessagesOf(messageClass, messageType).size();
    }

    LogCapture m_log;
    MessageCollector m_messages;
    std::mutex m_errorMutex;
    std::vector<std::uint32_t> m_errorIds;
    std::unique_ptr<SimulatedCameraLink> m_link;
    std::unique_ptr<Vrex::DevelopmentAgent> m_agent;
};

TEST_F(DevelopmentAgentTest, MessagesGoOutAndTheCamerasComeBackWhole)
{
    m_agent->Start();
    const Bytes payload = {1, 2, 3};
    m_agent->SendMessage(0x10, payload.data(), 3, 0xFFFFFFFFu);
    m_agent->SendMessage(0x11, nullptr, 0, 0xFFFFFFFFu);
    // Both sends, one with a null payload, must leave the queue within 10 s before the echoes are
    // checked.
    EXPECT_TRUE(m_agent->WaitUntilSent(10000));
    ASSERT_TRUE(m_messages.WaitForCount(2));
    auto messages = m_messages.Messages();
    EXPECT_EQ(0x10, messages[0].type);
    EXPECT_EQ(payload, messages[0].payload);
    EXPECT_EQ(0x11, messages[1].type);
    EXPECT_TRUE(messages[1].nullPayload);

    const Simulator::ActivityRecord record = m_link->Camera().Record();
    const auto sent = record.MessagesOf(0xFF, 0x10);
    ASSERT_EQ(1u, sent.size());
    // The camera saw exactly the bytes built by BuildMessage, so the agent adds nothing on the
    // wire.
    EXPECT_EQ(MessageBytes().CommonHeader(0xFF, 0x10, 16, 19).U8(1).U8(2).U8(3).Bytes(), sent[0]->bytes);

    // A camera message with a longer header and nothing behind it reaches the receiver without a
    // payload; one of another class is answered with a CommonError and skipped.
    m_link->Camera().SetMessageBehaviour(
        255, 0, 0xFF, 0x20,
        Simulator::MessageBehaviour::RawReply(MessageBytes().CommonHeader(0xFF, 0xA0, 20, 20).U32(5).Bytes()));
    m_link->Camera().SetMessageBehaviour(
        255, 0, 0xFF, 0x21,
        Simulator::MessageBehaviour::RawReply(MessageBytes().CommonHeader(0x66, 0x81, 16, 24).U64(0).Bytes()));
    // Type 0x20 is answered by the 0xA0 reply, 0x21 by the foreign-class message, and 0x22 is
    // echoed as usual.
    m_agent->SendMessage(0x20, nullptr, 0, 0xFFFFFFFFu);
    m_agent->SendMessage(0x21, nullptr, 0, 0xFFFFFFFFu);
    m_agent->SendMessage(0x22, payload.data(), 1, 0xFFFFFFFFu);
    ASSERT_TRUE(m_messages.WaitForCount(4));
    messages = m_messages.Messages();
    ASSERT_EQ(4u, messages.size());
    // The 0xA0 reply takes the third slot; the foreign reply to 0x21 never reaches the receiver.
    EXPECT_EQ(0xA0, messages[2].type);
    EXPECT_TRUE(messages[2].nullPayload);
    // The echo of 0x22 arriving whole after the skipped message shows the stream was still read at
    // message boundaries.
    EXPECT_EQ(0x22, messages[3].type);
    EXPECT_EQ(Bytes{1}, messages[3].payload);
    EXPECT_TRUE(m_link->Camera().WaitFor(
        [](const Simulator::ActivityRecord& record) { return !record.MessagesOf(0x01, 0xFF).empty(); },
        std::chrono::seconds(20)));
    // The log gives the foreign class in decimal: 0x66 is 102.
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch255 Received unknown message: class = 102 type = 0x81"));
    // An unknown class is logged but posts no error.
    EXPECT_TRUE(m_errorIds.empty());

    m_agent->Stop();
    // Stop ends both threads, and each logs its exit once.
    EXPECT_EQ(1u, m_log.Count(L"exited [Vrex ch255 send]"));
    EXPECT_EQ(1u, m_log.Count(L"exited [Vrex ch255 recv]"));
}

TEST_F(DevelopmentAgentTest, SendingWhileStoppedDoesNothingAndANullPayloadWithASizeIsRefused)
{
    const std::uint8_t byte = 1;
    // Before Start both calls return quietly, even the null payload with a size of 4 that throws
    // once the agent runs.
    m_agent->SendMessage(0x10, &byte, 1, 0xFFFFFFFFu);
    m_agent->SendMessage(0x10, nullptr, 4, 0xFFFFFFFFu);
    // While stopped, WaitUntilSent reports false at once instead of waiting.
    EXPECT_FALSE(m_agent->WaitUntilSent(0));

    m_agent->Start();
    try {
        m_agent->SendMessage(0x10, nullptr, 4, 0xFFFFFFFFu);
        ADD_FAILURE() << "no error";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(0x650001u, error.GetCode());
        EXPECT_STREQ(L"Vrex ch255 SendMessage()", error.GetContext().GetString());
    }
    m_agent->SendMessage(0x12, &byte, 1, 0xFFFFFFFFu);
    ASSERT_TRUE(m_messages.WaitForCount(1));
    m_agent->Stop();
    m_agent->SendMessage(0x13, &byte, 1, 0xFFFFFFFFu);
    // Only the message sent while running reached the camera: the sends before Start and after
    // Stop went nowhere.
    EXPECT_EQ(1u, MessagesSeen(0xFF, 0x12));
    EXPECT_EQ(0u, MessagesSeen(0xFF, 0x10));
    EXPECT_EQ(0u, MessagesSeen(0xFF, 0x13));
    EXPECT_EQ(1u, m_messages.Messages().size());
}

TEST_F(DevelopmentAgentTest, AReceiverThatThrowsEndsTheThreadsWithItsErrorPosted)
{
    m_messages.ThrowOnEveryCall();
    m_agent->Start();
    // The receiver throws on this first echo, which ends the receive thread and then the send
    // thread.
    m_agent->SendMessage(0x10, nullptr, 0, 0xFFFFFFFFu);
    ASSERT_TRUE(m_messages.WaitForCount(1));
    ASSERT_TRUE(m_log.WaitFor(L"exited [Vrex ch255 recv]"));
    ASSERT_TRUE(m_log.WaitFor(L"exited [Vrex ch255 send]"));
    {
        const std::lock_guard<std::mutex> lock(m_errorMutex);
        // One receiver failure posts exactly one error.
        EXPECT_EQ(1u, m_errorIds.size());
    }
    // Sending is quiet now, and Stop and Start bring the agent back (Stop first: the thread
    // objects may still be ending after their last log line).
    m_agent->SendMessage(0x11, nullptr, 0, 0xFFFFFFFFu);
    m_agent->Stop();
    m_agent->Start();
    m_agent->SendMessage(0x12, nullptr, 0, 0xFFFFFFFFu);
    ASSERT_TRUE(m_messages.WaitForCount(2));
    // The second message recorded is 0x12, so the 0x11 sent while the threads were gone never
    // arrived.
    EXPECT_EQ(0x12, m_messages.Messages()[1].type);
}

TEST_F(DevelopmentAgentTest, ALostLinkEndsTheThreadsAndStopReturns)
{
    m_agent->Start();
    m_agent->SendMessage(0x10, nullptr, 0, 0xFFFFFFFFu);
    ASSERT_TRUE(m_messages.WaitForCount(1));
    // The camera closes the connection as if it ended normally, which must end both threads
    // without Stop.
    ASSERT_TRUE(m_link->Camera().Drop(m_link->ConnectionId(), Simulator::kDropMode_Fin));
    ASSERT_TRUE(m_log.WaitFor(L"exited [Vrex ch255 send]"));
    ASSERT_TRUE(m_log.WaitFor(L"exited [Vrex ch255 recv]"));
    // Sending after the threads ended by themselves returns without throwing.
    m_agent->SendMessage(0x11, nullptr, 0, 0xFFFFFFFFu);
    m_agent->Stop();
    // The camera's transport is closed for good: Start says so and leaves the agent stopped.
    EXPECT_THROW(m_agent->Start(), Universal::ModuleError);
    // Stop on an agent whose Start failed must still return.
    m_agent->Stop();
}

} // namespace
} // namespace Test
} // namespace Quon
