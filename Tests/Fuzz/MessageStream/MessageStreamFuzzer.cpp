// Fuzz target: the messages a camera sends on a channel, through the receive steps that every
// agent shares, as an agent's receive thread runs them. Each message's common header is read and
// checked; a Common error message goes to its handler, a message of the class this agent knows
// has its header completed to the agent's layout and its payload read in pieces, and any other
// message is answered with a CommonError and skipped (unless it lacks the message magic, as a
// header read out of place does, or claims more than any message of a control channel can have:
// then it is malformed). This goes on until the stream ends, a read breaks off, or a malformed
// header throws ModuleError 0x650003 (the agent then resets its channel): all fine outcomes. A
// crash, a hang, a leak, an out-of-bounds access, any other exception or a broken property below
// is a finding.
//
// Properties checked for every message handled without error: the stream stands exactly at the
// next message's common header; a completed header holds the common header and then the camera's
// own bytes up to the layout's size, with the layout's defaults behind a shorter header; the
// payload arrives as sent, whatever the size of the reads; each unknown message has queued
// exactly one CommonError naming its class and type, or, when it cannot be a message (no magic,
// or too large), nothing and the stream stands right behind its common header.
//
// Input (see FuzzChannelInput.h for bytes 0-3):
//   byte 4      the message class this agent knows
//   byte 5      the size of its header layout: 16 + byte % 49 (16 to 64 bytes)
//   byte 6      how much of the layout it cannot do without: 16 + byte % (layout size - 15)
//   byte 7      the size of its payload reads: 1 + byte (1 to 256 bytes)
//   bytes 8...  the camera's bytes

#include "FuzzChannelInput.h"

#include "QuonPlatformEventCondition_Win.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexCommonClassMessages.h"
#include "VrexMessage.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace Quon;

namespace {

constexpr const wchar_t* kChannelPrefix = L"Vrex ch2 ";
constexpr std::uint32_t kLargestLayout = 64;
// Payload bytes that the agent keeps; the rest is dropped.
constexpr std::uint32_t kPayloadKept = 1024;
constexpr std::uint8_t kLayoutDefault = 0xA5;

struct AgentLayout {
    std::uint8_t knownClass;
    std::uint32_t headerSize;
    std::uint32_t minHeaderSize;
    std::uint32_t payloadPiece;
};

class MessageReceiver {
public:
    explicit MessageReceiver(FuzzTest::FuzzInput& input)
    {
        FuzzTest::TakeReadBreak(input, m_stream);
        m_layout.knownClass = input.TakeByte();
        m_layout.headerSize = sizeof(Vrex::CommonMessageHeader) + input.TakeByte() % 49u;
        m_layout.minHeaderSize =
            sizeof(Vrex::CommonMessageHeader) + input.TakeByte() % (m_layout.headerSize - 15u);
        m_layout.payloadPiece = 1u + input.TakeByte();
        m_cameraBytes = input.Rest();
        m_stream.AddBytes(m_cameraBytes, input.RestSize());
        // Always signalled: WaitForCommand hands out a queued command first and, on an empty
        // queue, returns false at once instead of waiting.
        m_noMoreCommands.Set();
        m_stopWhenEmpty.push_back(&m_noMoreCommands);
    }

    // Handles messages until one step ends the stream.
    void Run()
    {
        try {
            while (ReceiveOne()) {
            }
        } catch (const Universal::ModuleError& error) {
            FUZZ_CHECK(error.GetCode() == Universal::kErrorInvalidData);
        }
    }

private:
    bool ReceiveOne()
    {
        const std::size_t start = m_stream.ReadOffset();
        Vrex::CommonMessageHeader commonHeader;
        if (Vrex::ReadCommonMessageHeader(commonHeader, m_stream, m_waitObjects, Vrex::Transport::kNoTimeout,
                                          kChannelPrefix) != 0)
            return false;

        std::uint32_t status;
        if (commonHeader.messageClass == Vrex::kMessageClass_Common &&
            commonHeader.messageType == Vrex::kMessageType_Error) {
            status = Vrex::ReadCommonErrorMessage(commonHeader, m_stream, m_waitObjects, kChannelPrefix);
        } else if (commonHeader.messageClass == m_layout.knownClass &&
                   commonHeader.messageClass != Vrex::kMessageClass_Common) {
            status = ReadKnownMessage(commonHeader, start);
        } else {
            try {
                status = Vrex::SkipUnknownMessage(commonHeader, &m_queue, m_stream, m_waitObjects, kChannelPrefix,
                                                  Vrex::kMaxControlMessageSize);
            } catch (const Universal::ModuleError&) {
                // Not a message of the channel: nothing of it is read or answered.
                FUZZ_CHECK(commonHeader.magic != Vrex::kMessageMagic ||
                           commonHeader.ReceivedMessageSize() > Vrex::kMaxControlMessageSize);
                FUZZ_CHECK(m_stream.ReadOffset() == start + sizeof(commonHeader));
                std::unique_ptr<Vrex::SendMessageCommand> command;
                FUZZ_CHECK(!m_queue.WaitForCommand(command, m_stopWhenEmpty));
                throw;
            }
            FUZZ_CHECK(commonHeader.magic == Vrex::kMessageMagic);
            CheckOneAnswerQueued(commonHeader);
        }
        if (status != 0)
            return false;
        FUZZ_CHECK(m_stream.ReadOffset() == start + commonHeader.ReceivedMessageSize());
        return true;
    }

    std::uint32_t ReadKnownMessage(const Vrex::CommonMessageHeader& commonHeader, std::size_t start)
    {
        std::uint8_t header[kLargestLayout];
        std::memset(header, kLayoutDefault, sizeof(header));
        std::uint32_t status = Vrex::ReadMessageHeader(header, m_layout.headerSize, m_layout.minHeaderSize,
                                                       commonHeader, m_stream, m_waitObjects);
        if (status != 0)
            return status;

        FUZZ_CHECK(std::memcmp(header, &commonHeader, sizeof(commonHeader)) == 0);
        const std::uint32_t filled = std::min<std::uint32_t>(m_layout.headerSize, commonHeader.messageHeaderSize);
        FUZZ_CHECK(std::memcmp(header + sizeof(commonHeader), m_cameraBytes + start + sizeof(commonHeader),
                               filled - sizeof(commonHeader)) == 0);
        for (std::uint32_t i = filled; i < sizeof(header); ++i)
            FUZZ_CHECK(header[i] == kLayoutDefault);
        FUZZ_CHECK(m_stream.ReadOffset() == start + commonHeader.messageHeaderSize);

        // The payload is read in pieces of the agent's size, as a list or text is read item by
        // item, and must arrive as sent; what does not fit the agent's buffer is dropped.
        const std::size_t payloadStart = start + commonHeader.messageHeaderSize;
        std::uint32_t left = commonHeader.ReceivedMessageSize() - commonHeader.messageHeaderSize;
        std::uint8_t payload[kPayloadKept];
        std::uint32_t kept = 0;
        while (left > 0 && kept < kPayloadKept) {
            const std::uint32_t piece = std::min({left, m_layout.payloadPiece, kPayloadKept - kept});
            status = static_cast<std::uint32_t>(
                m_stream.Read(payload + kept, piece, m_waitObjects, nullptr, Vrex::Transport::kNoTimeout));
            if (status != 0)
                return status;
            kept += piece;
            left -= piece;
        }
        FUZZ_CHECK(std::memcmp(payload, m_cameraBytes + payloadStart, kept) == 0);
        return Vrex::DiscardMessageBytes(left, m_stream, m_waitObjects);
    }

    void CheckOneAnswerQueued(const Vrex::CommonMessageHeader& commonHeader)
    {
        std::unique_ptr<Vrex::SendMessageCommand> command;
        FUZZ_CHECK(m_queue.WaitForCommand(command, m_stopWhenEmpty));
        FUZZ_CHECK(command->message.size() == sizeof(Vrex::CommonErrorMessageHeader));
        Vrex::CommonErrorMessageHeader answer;
        std::memcpy(&answer, command->message.data(), sizeof(answer));
        FUZZ_CHECK(answer.errorId == Vrex::kErrorId_UnknownMessage);
        FUZZ_CHECK(answer.sourceClass == commonHeader.messageClass);
        FUZZ_CHECK(answer.sourceType == commonHeader.messageType);
        FUZZ_CHECK(!m_queue.WaitForCommand(command, m_stopWhenEmpty));
    }

    AgentLayout m_layout{};
    const std::uint8_t* m_cameraBytes = nullptr;
    Test::ByteVectorChannelStream m_stream;
    const Vrex::Transport::WaitObjectList m_waitObjects;
    Vrex::SendMessageQueue m_queue;
    Platform::EventCondition_Win m_noMoreCommands;
    Vrex::Transport::WaitObjectList m_stopWhenEmpty;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::FuzzInput input(data, size);
    MessageReceiver receiver(input);
    receiver.Run();
    return 0;
}
