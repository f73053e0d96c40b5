// Fuzz target: what a camera sends on the development channel 255.0, as the agent's receive thread
// takes it: each message's common header is read and checked; a development message (class 0xFF)
// is read whole, its payload handed on as the receiver would get it; a Common error is logged; any
// other message is answered as unknown and skipped. This goes on until the stream ends, a read
// breaks off, or a malformed message throws ModuleError 0x650003 (the agent then ends its
// threads): all fine outcomes. A crash, a hang, a leak, an out-of-bounds access, any other
// exception or a broken property below is a finding.
//
// Properties: a message handled without error leaves the stream exactly at the next message; an
// accepted payload is exactly the message's bytes behind its header and never above the cap; a
// skipped one was above the cap.
//
// Input (see FuzzChannelInput.h for bytes 0-3):
//   byte 4      bit 0: the send thread does not run (no CommonError answers are queued)
//   bytes 5...  the camera's bytes

#include "FuzzChannelInput.h"

#include "QuonPlatformEventCondition_Win.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexDevelopmentMessages.h"
#include "VrexMessage.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace Quon;

namespace {

const wchar_t* const kPrefix = L"Vrex ch255 ";

class DevelopmentRun {
public:
    explicit DevelopmentRun(FuzzTest::FuzzInput& input)
    {
        FuzzTest::TakeReadBreak(input, m_stream);
        const std::uint8_t options = input.TakeByte();
        m_bytes = input.Rest();
        m_stream.AddBytes(input.Rest(), input.RestSize());
        m_sendThreadRuns = (options & 1) == 0;
        m_done.Set();
    }

    void Run()
    {
        try {
            while (ReceiveOne()) {
            }
        } catch (const Universal::ModuleError& error) {
            FUZZ_CHECK(error.GetCode() == Universal::kErrorInvalidData);
        }
        std::unique_ptr<Vrex::SendMessageCommand> command;
        while (m_queue.WaitForCommand(command, {&m_done})) {
        }
    }

private:
    bool ReceiveOne()
    {
        const std::size_t start = m_stream.ReadOffset();
        Vrex::CommonMessageHeader commonHeader;
        if (Vrex::ReadCommonMessageHeader(commonHeader, m_stream, {}, Vrex::Transport::kNoTimeout, kPrefix) != 0)
            return false;
        const std::size_t end = start + commonHeader.ReceivedMessageSize();
        std::uint32_t status;
        if (commonHeader.messageClass == Vrex::kMessageClass_Development) {
            bool accepted = false;
            status = Vrex::Development::ReadMessage(commonHeader, m_stream, {}, kPrefix, m_payload, accepted);
            if (status == 0) {
                const std::uint32_t payloadSize = commonHeader.ReceivedMessageSize() - commonHeader.messageHeaderSize;
                if (accepted) {
                    FUZZ_CHECK(payloadSize <= Vrex::Development::kLargestReceivedPayload);
                    FUZZ_CHECK(m_payload.size() == payloadSize);
                    FUZZ_CHECK(payloadSize == 0 ||
                               std::memcmp(m_payload.data(), m_bytes + end - payloadSize, payloadSize) == 0);
                } else {
                    FUZZ_CHECK(payloadSize > Vrex::Development::kLargestReceivedPayload);
                    FUZZ_CHECK(m_payload.empty());
                }
            }
        } else if (commonHeader.messageClass == Vrex::kMessageClass_Common &&
                   commonHeader.messageType == Vrex::kMessageType_Error) {
            status = Vrex::ReadCommonErrorMessage(commonHeader, m_stream, {}, kPrefix);
        } else {
            status = Vrex::SkipUnknownMessage(commonHeader, m_sendThreadRuns ? &m_queue : nullptr, m_stream, {},
                                              kPrefix, Vrex::kMaxControlMessageSize);
        }
        if (status != 0)
            return false;
        FUZZ_CHECK(m_stream.ReadOffset() == end);
        return true;
    }

    Test::ByteVectorChannelStream m_stream;
    const std::uint8_t* m_bytes = nullptr;
    // Always signalled: no wait of the queue blocks.
    Platform::EventCondition_Win m_done;
    Vrex::SendMessageQueue m_queue;
    bool m_sendThreadRuns = true;
    std::vector<std::uint8_t> m_payload;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::FuzzInput input(data, size);
    DevelopmentRun run(input);
    run.Run();
    return 0;
}
