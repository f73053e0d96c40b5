/*
 * Reads and writes one numbered endpoint of a UsbDevice's platform device. Read keeps calling the
 * endpoint until the buffer is full, and all those calls share one deadline. Write passes the
 * whole buffer to the endpoint in a single call. Both return the endpoint's status, cast to
 * unsigned.
 */
#include "VrexTransport_UsbPipe.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonUniversalAssert.h"
#include "VrexTransport_UsbDevice.h"

namespace Quon {
namespace Vrex {
namespace Transport {

UsbPipe::UsbPipe(UsbDevice& device, std::uint8_t pipeId)
    : m_device(device), m_pipeId(pipeId), m_endpoint(device.GetPlatformDevice())
{
}

DeviceInterface& UsbPipe::GetDevice()
{
    return m_device;
}

std::uint32_t UsbPipe::Open()
{
    return static_cast<std::uint32_t>(m_endpoint.Open(m_pipeId));
}

std::uint32_t UsbPipe::Read(void* buffer, std::uint32_t size, const WaitObjectList& abort, std::uint32_t* bytesRead,
                            std::uint32_t timeoutMs)
{
    // The deadline is measured from entry, so timeoutMs bounds the whole read rather than each
    // chunk. With a timeout of 100 and a first chunk arriving after 70 ms, the next call gets 30;
    // once 100 ms have passed it gets 0.
    const std::uint64_t startMs = Platform::GetTickMilliseconds();
    auto* const bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < size) {
        std::uint32_t left = timeoutMs;
        if (timeoutMs != kNoTimeout) {
            const std::uint64_t elapsed = Platform::GetTickMilliseconds() - startMs;
            left = elapsed >= timeoutMs ? 0 : static_cast<std::uint32_t>(timeoutMs - elapsed);
        }
        const std::uint32_t wanted = size - done;
        std::uint32_t endpointRead = 0;
        const std::int32_t status = m_endpoint.Read(bytes + done, wanted, &endpointRead, &abort, left);
        QUON_ASSERT(endpointRead <= wanted);
        done += endpointRead;
        // The count is added to, not assigned, so the caller must zero it first; Write, in
        // contrast, assigns.
        if (bytesRead)
            *bytesRead += endpointRead;
        // A non-zero status ends the read at once, and the bytes received so far have already been
        // counted.
        if (status != 0)
            return static_cast<std::uint32_t>(status);
    }
    // Reached only when all size bytes have arrived; a size of 0 returns here without touching the
    // endpoint.
    return kTransfer_Done;
}

std::uint32_t UsbPipe::Write(const void* data, std::uint32_t size, const WaitObjectList& abort,
                             std::uint32_t* bytesWritten, std::uint32_t timeoutMs)
{
    std::uint32_t written = 0;
    const std::int32_t status = m_endpoint.Write(data, size, &written, &abort, timeoutMs);
    if (bytesWritten)
        *bytesWritten = written;
    return static_cast<std::uint32_t>(status);
}

} // namespace Transport
} // namespace Vrex
} // namespace Quon
