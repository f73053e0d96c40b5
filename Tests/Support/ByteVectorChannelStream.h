#pragma once
// A channel stream over a byte buffer, for tests and fuzz targets of the message layer and of the
// agents' message readers: no threads, no camera.
//
// Reads take the next bytes of the buffer, in whatever pieces the reader asks for. Like a real
// channel, a read returns 0 only with every byte it asked for; when the buffer runs out it hands
// over what is left and returns 4 (disconnected), the status of a lost link. FailReadsAt makes
// the reads stop at a chosen offset with a chosen status instead, to show interrupted reads.
// Writes are recorded one message per write and return 0, or the status set by SetWriteStatus
// (then nothing is recorded).
//
// Wait objects and time-outs are ignored: nothing here ever blocks. Use from one thread at a time.

#include "VrexChannelStreamInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quon {
namespace Test {

class ByteVectorChannelStream : public Vrex::ChannelStreamInterface {
public:
    explicit ByteVectorChannelStream(std::vector<std::uint8_t> bytes = {});

    // Appends bytes for later reads.
    void AddBytes(const void* data, std::size_t size);
    void AddBytes(const std::vector<std::uint8_t>& bytes) { AddBytes(bytes.data(), bytes.size()); }

    // Reads stop at `offset` (counted from the first byte of the buffer) with `status`.
    void FailReadsAt(std::size_t offset, std::int32_t status);
    // Every later write returns `status` (0 records writes again).
    void SetWriteStatus(std::int32_t status) { m_writeStatus = status; }

    // How many bytes the reads have taken so far, and how many are left.
    std::size_t ReadOffset() const { return m_readOffset; }
    std::size_t BytesLeft() const { return m_bytes.size() - m_readOffset; }
    // The size asked for by every read with a non-zero size, in order.
    const std::vector<std::uint32_t>& ReadSizes() const { return m_readSizes; }
    // The bytes of every successful write, in order.
    const std::vector<std::vector<std::uint8_t>>& Writes() const { return m_writes; }

    std::int32_t Read(void* buffer, std::uint32_t size, const Vrex::Transport::WaitObjectList& abort,
                      std::uint32_t* bytesRead, std::uint32_t timeoutMs) override;
    std::int32_t Write(const void* data, std::uint32_t size, const Vrex::Transport::WaitObjectList& abort,
                       std::uint32_t* bytesWritten, std::uint32_t timeoutMs) override;

    // The status of a read that runs out of bytes.
    static constexpr std::int32_t kEndOfBytesStatus = 4;

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_readOffset = 0;
    bool m_failReads = false;
    std::size_t m_failOffset = 0;
    std::int32_t m_failStatus = 0;
    std::int32_t m_writeStatus = 0;
    std::vector<std::uint32_t> m_readSizes;
    std::vector<std::vector<std::uint8_t>> m_writes;
};

} // namespace Test
} // namespace Quon
