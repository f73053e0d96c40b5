#pragma once
// A camera on the other end of the wire, for tests, benchmarks and the demo: it takes links
// from its transports (TCP listeners, a device on the virtual USB bus), speaks the packet and
// channel protocol on each of them and, above it, the messages of its services: enumeration on
// channel 0.0, programming on 1.0, device control on 2.0, image transfer on 4.1 and 4.2, live
// view on 5.1 and 5.2 and development on 255.0. A capture (ExecuteCmd 1, 0, 0 on 2.0) produces
// an image for image transfer. It can be scripted and observed by a test. It owns its
// transports, the links and their threads (one accept thread per TCP listener and one reader
// thread per link) and its services with their threads (one each for sending images, live-view
// frames and logs), which every link shares. Stop (or the destructor) ends and joins every thread.
//
// Connections are numbered from 1 in the order they arrive; every ReceivedPacket names its
// connection, so a test finds the connection to act on in the record.

#include "ActivityRecord.h"
#include "ByteStreamInterface.h"
#include "ChannelBehaviour.h"
#include "DeviceControlService.h"
#include "ImageTransferService.h"
#include "LiveViewService.h"
#include "MessageBehaviour.h"
#include "ProgrammingService.h"
#include "SimulatorConfig.h"
#include "TransportInterface.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {
struct VirtualUsbDeviceDescription;
} // namespace Win32Posix
} // namespace Platform

namespace Simulator {

class SimulatedConnection;
struct SimulatorContext;
class UsbTransport;

// What the camera does with the payload of each Data packet it accepts.
enum EnumDataMode {
    // The default: on a channel with a service (enumeration on 0.0, device control on 2.0)
    // the payloads are messages for that service; on any other channel they are counted only.
    kDataMode_Message,
    // Raw modes, for every channel: the payloads are not read as messages.
    kDataMode_Discard, // counted in the record only
    kDataMode_Echo,    // sent back on the same channel
    kDataMode_Handler, // handed to the data handler
};

class CameraSimulator {
public:
    // Called on the link's reader thread; `data` is valid only during the call. It may call the
    // simulator's send and drop operations, but not Stop.
    using DataHandler = std::function<void(std::uint32_t connectionId, std::uint8_t channel,
                                           std::uint8_t subChannel, const std::uint8_t* data,
                                           std::size_t size)>;
    // Receives one line per connection and channel event; called from the simulator's threads.
    using LogHandler = std::function<void(const std::string& line)>;
    using RecordPredicate = std::function<bool(const ActivityRecord&)>;

    // Throws std::invalid_argument for a configuration that SimulatorConfig::Validate rejects.
    explicit CameraSimulator(const SimulatorConfig& config = SimulatorConfig(), LogHandler log = LogHandler());
    ~CameraSimulator();
    CameraSimulator(const CameraSimulator&) = delete;
    CameraSimulator& operator=(const CameraSimulator&) = delete;

    // Listens on a dotted IPv4 address and port (0: a free port) and returns the port bound.
    // Throws std::system_error when the address cannot be bound.
    std::uint16_t ListenTcp(const std::string& address, std::uint16_t port);
#ifndef _WIN32
    // Attaches the camera to the virtual USB bus, one link per pair of bulk pipes. The transport
    // (for detaching and re-attaching the device) stays the simulator's until Stop. The bus is
    // part of Win32Posix, so it exists on Linux only.
    UsbTransport& AttachUsb(const Platform::Win32Posix::VirtualUsbDeviceDescription& description);
#endif
    // Starts taking links from any transport; the simulator owns it from now on.
    void AddTransport(std::unique_ptr<TransportInterface> transport);
    // Stops the transports, then ends every link (FIN), then the services' threads, and joins
    // every thread. Final.
    void Stop();

    // Scripting. Settings apply from the next packet on.
    void SetChannelBehaviour(std::uint8_t channel, std::uint8_t subChannel, const ChannelBehaviour& behaviour);
    void SetDataMode(EnumDataMode mode, DataHandler handler = DataHandler());
    void SetRecordData(bool record);
    // Whether messages of the data-transfer class (the host's acknowledgements, its uploads) are
    // kept in the record; they are counted either way. Benchmarks turn this off.
    void SetRecordTransferMessages(bool record);
    void SetReadPaused(bool paused);
    // Whether each link is ended with FIN as soon as it is taken, before a byte is read or sent,
    // as by a camera whose process is ending. The record lists such a link as accepted and ended.
    void SetLinksEndedOnArrival(bool ended);
    void SetSlowReading(std::size_t bytesPerRead, std::chrono::milliseconds pause);
    // The camera sends the Data of every sub-channel of `channel` in packets of at most
    // `bytesPerPacket` payload bytes (0: as many as the host allows), each followed by `pause`,
    // as over a slow but steady link; a message whose channel the host closes meanwhile is cut
    // off there. (0, 0) sends at full speed again.
    void SetSlowSending(std::uint8_t channel, std::size_t bytesPerPacket, std::chrono::milliseconds pause);
    // How messages of one class and type on a channel are answered, from the next one on.
    void SetMessageBehaviour(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t messageClass,
                             std::uint8_t messageType, const MessageBehaviour& behaviour);

    // The device-control service of channel 2.0: its property table, the connections that have
    // events on, and the hook for commands. The simulator sets a command handler that captures an
    // image on ExecuteCmd 1, 0, 0; a test that sets its own takes that over.
    DeviceControlService& DeviceControl() { return *m_deviceControl; }
    // Image transfer on 4.1 and 4.2: captures, image size and blocks, faults.
    ImageTransferService& ImageTransfer() { return *m_imageTransfer; }
    // Live view on 5.1 and 5.2: capabilities, configuration, frames, faults.
    LiveViewService& LiveView() { return *m_liveView; }
    // Programming on 1.0: logs and uploaded files.
    ProgrammingService& Programming() { return *m_programming; }

    // Packets sent on a connection on request. Each returns false when the connection is
    // unknown or its link has ended.
    bool SendPing(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel, std::uint8_t pingId);
    bool SendCloseRequest(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel);
    bool SendErrorReply(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel,
                        std::uint8_t code, std::uint8_t sequenceNumber);
    bool SendNull(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel,
                  std::uint16_t payloadLength);
    // Splits `data` into Data packets of at most the payload the host announced for the
    // channel (65535 when it sent no OpenRequest), padded to the camera's alignment. The packets
    // never interleave with a message the channel's service sends, so `data` may be a message.
    bool SendData(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel,
                  const void* data, std::size_t size);
    // Writes the bytes unchanged, between two whole packets.
    bool InjectRaw(std::uint32_t connectionId, const void* data, std::size_t size);
    // Ends the link with FIN or RST and waits until its reader has stopped.
    bool Drop(std::uint32_t connectionId, EnumDropMode mode);

    // Observation.
    ActivityRecord Record() const;
    bool WaitFor(const RecordPredicate& predicate, std::chrono::milliseconds timeout) const;
    void ClearRecord();

private:
    void AddStream(std::unique_ptr<ByteStreamInterface> stream);
    std::shared_ptr<SimulatedConnection> FindConnection(std::uint32_t connectionId) const;

    std::unique_ptr<SimulatorContext> m_context;
    // Also registered with the context's message router.
    std::shared_ptr<DeviceControlService> m_deviceControl;
    std::shared_ptr<ImageTransferService> m_imageTransfer;
    std::shared_ptr<LiveViewService> m_liveView;
    std::shared_ptr<ProgrammingService> m_programming;
    std::mutex m_transportsMutex;
    std::vector<std::unique_ptr<TransportInterface>> m_transports;
    mutable std::mutex m_connectionsMutex;
    std::map<std::uint32_t, std::shared_ptr<SimulatedConnection>> m_connections;
    std::uint32_t m_nextConnectionId = 1;
    bool m_stopped = false;
    bool m_linksEndedOnArrival = false;
};

} // namespace Simulator
} // namespace Quon
