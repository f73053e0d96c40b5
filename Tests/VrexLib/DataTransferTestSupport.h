#pragma once
// What the tests of the image-transfer and live-view receivers share: the camera's messages built
// field by field from the wire layouts (independent of the library's structures), a harness that
// feeds them to a receiver through a byte stream, and the replies the receiver queued.

#include "ByteVectorChannelStream.h"
#include "MessageTestSupport.h"
#include "QuonPlatformEventCondition_Win.h"
#include "VrexAgentSendQueue.h"
#include "VrexBufferPool.h"
#include "VrexDataTransferReceiver.h"
#include "VrexMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Quon {
namespace Test {

// The camera's side of the data-transfer class (0x02).
inline MessageBytes DataBegin(std::uint32_t id, std::uint64_t maxSize, const std::string& name = "image.pelx")
{
    MessageBytes m;
    m.CommonHeader(0x02, 0x01, 56, 56 + name.size()).U32(0).U32(id).U64(0).U64(maxSize).U32(0).U32(0xFFFFFFFFu);
    return std::move(m.U16(static_cast<std::uint16_t>(name.size())).U16(56).U32(0).Text(name));
}

inline MessageBytes DataBlock(std::uint32_t id, const std::vector<std::uint8_t>& bytes)
{
    MessageBytes m;
    m.CommonHeader(0x02, 0x04, 36, 36 + bytes.size()).U32(id).U64(0).U32(0xFFFFFFFFu).U32(
        static_cast<std::uint32_t>(bytes.size()));
    for (std::uint8_t byte : bytes)
        m.U8(byte);
    return m;
}

inline MessageBytes DataSeek(std::uint32_t id, std::uint64_t offset)
{
    return std::move(MessageBytes().CommonHeader(0x02, 0x05, 32, 32).U32(id).U32(0).U64(offset));
}

inline MessageBytes DataEnd(std::uint32_t id, std::uint64_t size)
{
    return std::move(MessageBytes().CommonHeader(0x02, 0x02, 32, 32).U32(id).U32(0).U64(size));
}

inline MessageBytes DataAbort(std::uint32_t id)
{
    return std::move(MessageBytes().CommonHeader(0x02, 0x03, 24, 24).U32(id).U32(0));
}

inline MessageBytes DataError(std::uint32_t errorId, std::uint32_t id, const std::string& text = "")
{
    MessageBytes m;
    m.CommonHeader(0x02, 0xFF, 32, 32 + text.size()).U32(errorId).U8(0x02).U8(0x81).U16(0);
    return std::move(m.U16(static_cast<std::uint16_t>(text.size())).U16(32).U32(id).Text(text));
}

// `count` bytes that differ from their neighbours, starting at `seed`.
inline std::vector<std::uint8_t> Pattern(std::size_t count, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t value = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        value = value * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(value >> 16);
    }
    return bytes;
}

// A heap allocator that remembers the size of each allocation. With placeholders it allocates
// nothing and hands out addresses (16 distinct ones, in turn) that must be neither read nor
// written: for buffers of gigabytes that a test only sizes, never fills.
class CountingAllocator : public Vrex::IAllocator<unsigned char> {
public:
    explicit CountingAllocator(bool placeholders = false) : m_placeholders(placeholders) {}

    unsigned char* Allocate(std::uint32_t count) override
    {
        sizes.push_back(count);
        if (m_placeholders)
            return &m_placeholderBytes[sizes.size() % sizeof(m_placeholderBytes)];
        return new unsigned char[count];
    }
    void Free(unsigned char* pointer) override
    {
        if (!m_placeholders)
            delete[] pointer;
    }

    std::vector<std::uint32_t> sizes;

private:
    const bool m_placeholders;
    unsigned char m_placeholderBytes[16] = {};
};

// A receiver's surroundings: its pool, an open send queue and a log capture.
class ReceiverHarness {
public:
    explicit ReceiverHarness(const wchar_t* prefix, std::uint32_t bufferCount = 2,
                             std::shared_ptr<CountingAllocator> poolAllocator = std::make_shared<CountingAllocator>())
        : allocator(std::move(poolAllocator)), pool(allocator, bufferCount, 0, prefix)
    {
        sendQueue.SetOpen(true);
    }

    // Feeds one whole message; every byte of it must be consumed.
    bool Feed(Vrex::DataTransferReceiver& receiver, const MessageBytes& message)
    {
        ByteVectorChannelStream stream(message.Bytes());
        Vrex::CommonMessageHeader commonHeader{};
        EXPECT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, L""));
        const bool result = receiver.HandleMessage(commonHeader, stream, {});
        EXPECT_EQ(0u, stream.BytesLeft());
        return result;
    }

    // The queued messages, oldest first, taken out of the queue.
    std::vector<std::unique_ptr<Vrex::SendMessageCommand>> TakeCommands()
    {
        std::vector<std::unique_ptr<Vrex::SendMessageCommand>> commands;
        Platform::EventCondition_Win stop;
        stop.Set();
        std::unique_ptr<Vrex::SendMessageCommand> command;
        while (sendQueue.Queue().WaitForCommand(command, {&stop}))
            commands.push_back(std::move(command));
        return commands;
    }

    // The descriptions of the queued messages, taken out of the queue.
    std::vector<std::wstring> TakeReplies()
    {
        std::vector<std::wstring> replies;
        for (const auto& command : TakeCommands())
            replies.push_back(command->description.GetString());
        return replies;
    }

    // How many pool buffers are free right now (taken at once and given back).
    std::size_t FreePoolBuffers()
    {
        Platform::EventCondition_Win stop;
        stop.Set();
        std::vector<BufferPtr> taken;
        for (;;) {
            BufferPtr buffer = pool.GetBuffer(1, {&stop});
            if (!buffer)
                return taken.size();
            taken.push_back(std::move(buffer));
        }
    }

    std::shared_ptr<CountingAllocator> allocator;
    BufferPool pool;
    Vrex::AgentSendQueue sendQueue;
    LogCapture log;
};

} // namespace Test
} // namespace Quon
