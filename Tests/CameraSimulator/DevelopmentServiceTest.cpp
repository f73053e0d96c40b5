// Development on channel 255.0: messages come back unchanged unless a test scripts the answer.

#include "HostMessages.h"
#include "MessageTestFixture.h"

#include <gtest/gtest.h>

using namespace Quon::Simulator;
using namespace SimulatorTests;

namespace {

class DevelopmentTest : public MessageTest {};

TEST_F(DevelopmentTest, MessagesAreEchoedAndRecordedUnlessTheAnswerIsScripted)
{
    Start();
    auto host = Connect(255, 0);
    const Bytes withPayload = Message(0xFF, 0x10, 16, {1, 2, 3});
    const Bytes longHeader = Message(0xFF, 0x20, 20);
    const Bytes scripted = Message(0xFF, 0x91, 16, {9});
    // Only type 0x30 gets the scripted answer. The other two messages, one with a 20-byte header,
    // come back byte for byte.
    m_simulator->SetMessageBehaviour(255, 0, 0xFF, 0x30, MessageBehaviour::RawReply(scripted));
    host->Send(255, 0, withPayload);
    host->Send(255, 0, longHeader);
    host->Send(255, 0, Message(0xFF, 0x30, 16));
    EXPECT_EQ(host->Read(255, 0), withPayload);
    EXPECT_EQ(host->Read(255, 0), longHeader);
    EXPECT_EQ(host->Read(255, 0), scripted);

    // Another class is not a development message.
    host->Send(255, 0, GetPropList());
    // GetPropList belongs to device control's class 0x66, so 255.0 answers it with a common error
    // instead of echoing it.
    const auto error = ParseCommonError(host->Read(255, 0));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorId, 0x01000001u);

    // The record keeps what the host sent, including the message whose answer was scripted.
    const ActivityRecord record = m_simulator->Record();
    ASSERT_EQ(record.MessagesOf(0xFF, 0x10).size(), 1u);
    EXPECT_EQ(record.MessagesOf(0xFF, 0x10)[0]->bytes, withPayload);
    EXPECT_EQ(record.MessagesOf(0xFF, 0x30).size(), 1u);
}

} // namespace
