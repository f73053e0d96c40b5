/*
 * Builds the simulated camera around one shared context: a validated config, the services routed
 * by channel and sub-channel, and a command hook that turns a shutter-release command into a
 * capture. Transports hand each new stream to AddStream, which numbers it, records it as accepted
 * and starts a connection for it, unless links are set to end on arrival. Stop takes the
 * transports down first, then drops every connection, then stops the services' threads. After
 * Stop, AddTransport throws and newly arriving streams are closed. Most test controls forward to
 * the context, while the per-connection sends look the connection up by id and return false when
 * it is gone.
 */
#include "CameraSimulator.h"

#include "DevelopmentService.h"
#include "EnumerationService.h"

#include "QuonPlatformSha256.h"
#include "SimulatedConnection.h"
#include "SimulatorContext.h"
#include "TcpTransport.h"
#ifndef _WIN32
#include "UsbTransport.h"
#endif

#include <stdexcept>
#include <utility>

namespace Quon {
namespace Simulator {

namespace {

std::array<std::uint8_t, 32> DigestOf(const std::string& authCode)
{
    // An empty auth code skips hashing and returns a value-initialised array.
    if (authCode.empty())
        return {};
    return Platform::Sha256::Hash(authCode);
}

// Lets validation run inside the initialiser list, so a config that fails Validate throws before
// any context or service is built.
const SimulatorConfig& Validated(const SimulatorConfig& config)
{
    config.Validate();
    return config;
}

} // namespace

// The services that take *m_context rely on m_context being initialised before them.
CameraSimulator::CameraSimulator(const SimulatorConfig& config, LogHandler log)
    : m_context(new SimulatorContext(Validated(config), DigestOf(config.authCode), std::move(log))),
      m_deviceControl(std::make_shared<DeviceControlService>(config.properties)),
      m_imageTransfer(std::make_shared<ImageTransferService>(*m_context)),
      m_liveView(std::make_shared<LiveViewService>(*m_context)),
      m_programming(std::make_shared<ProgrammingService>(*m_context))
{
    m_context->messages.Register(0, 0, std::make_shared<EnumerationService>(config.deviceInfo, config.channelList));
    m_context->messages.Register(1, 0, m_programming);
    m_context->messages.Register(2, 0, m_deviceControl);
    // Channels 4 and 5 share one service each across sub-channels 1 and 2, so the sub-channel a
    // transfer uses does not change which service handles it.
    for (const std::uint8_t subChannel : {1, 2}) {
        m_context->messages.Register(4, subChannel, m_imageTransfer);
        m_context->messages.Register(5, subChannel, m_liveView);
    }
    m_context->messages.Register(255, 0, std::make_shared<DevelopmentService>());
    // The shutter release.
    m_deviceControl->SetCommandHandler([images = m_imageTransfer](const MessageEndpoint&, std::uint32_t command,
                                                                  std::uint32_t firstArgument,
                                                                  std::uint32_t secondArgument) {
        // Only command 1 with both arguments 0 captures; this handler ignores every other command.
        // The lambda holds the service's shared pointer, keeping it alive as long as the handler.
        if (command == 1 && firstArgument == 0 && secondArgument == 0)
            images->Capture();
    });
}

CameraSimulator::~CameraSimulator()
{
    Stop();
}

std::uint16_t CameraSimulator::ListenTcp(const std::string& address, std::uint16_t port)
{
    auto transport = std::make_unique<TcpTransport>(address, port);
    // The reference is taken before the move empties the unique pointer; the transport itself
    // stays owned by m_transports.
    TcpTransport& tcp = *transport;
    AddTransport(std::move(transport));
    m_context->Log("listening on " + tcp.Description());
    return tcp.Port();
}

#ifndef _WIN32
UsbTransport& CameraSimulator::AttachUsb(const Platform::Win32Posix::VirtualUsbDeviceDescription& description)
{
    auto transport = std::make_unique<UsbTransport>(description);
    UsbTransport& usb = *transport;
    AddTransport(std::move(transport));
    m_context->Log("attached as " + usb.Description());
    return usb;
}
#endif

void CameraSimulator::AddTransport(std::unique_ptr<TransportInterface> transport)
{
    // Holding m_transportsMutex through Start serialises this with Stop. A transport whose Start
    // throws is never stored.
    std::lock_guard<std::mutex> lock(m_transportsMutex);
    {
        std::lock_guard<std::mutex> connectionsLock(m_connectionsMutex);
        if (m_stopped)
            throw std::logic_error("CameraSimulator already stopped");
    }
    // The sink captures this, so every transport must stop before the simulator goes away; the
    // destructor's call to Stop does that.
    transport->Start([this](std::unique_ptr<ByteStreamInterface> stream) { AddStream(std::move(stream)); });
    m_transports.push_back(std::move(transport));
}

void CameraSimulator::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_transportsMutex);
        for (const auto& transport : m_transports)
            transport->Stop();
        m_transports.clear();
    }
    // Connections are swapped out under the lock and dropped after it is released, so Drop runs
    // without m_connectionsMutex while AddStream already sees m_stopped.
    std::map<std::uint32_t, std::shared_ptr<SimulatedConnection>> connections;
    {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        m_stopped = true;
        connections.swap(m_connections);
    }
    for (const auto& entry : connections)
        entry.second->Drop(kDropMode_Fin);
    // Their transfers have lost their links by now, so the threads end at once.
    m_imageTransfer->Stop();
    m_liveView->Stop();
    m_programming->Stop();
}

// Runs on the transport's own threads, once for each arriving link.
void CameraSimulator::AddStream(std::unique_ptr<ByteStreamInterface> stream)
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    if (m_stopped)
        return; // the stream's destructor closes the link
    // Links whose reader has ended are joined and released here, so none piles up.
    for (auto entry = m_connections.begin(); entry != m_connections.end();)
        entry = entry->second->HasEnded() ? m_connections.erase(entry) : std::next(entry);
    // Every arriving link takes an id and is recorded as accepted, including those ended on
    // arrival, which are then recorded as ended as well.
    const std::uint32_t id = m_nextConnectionId++;
    m_context->recorder.AddConnection(id);
    if (m_linksEndedOnArrival) {
        stream->Shutdown(kDropMode_Fin);
        stream->Close();
        m_context->recorder.EndConnection(id);
        return;
    }
    auto connection = std::make_shared<SimulatedConnection>(id, std::move(stream), *m_context);
    // When Start throws, the end is recorded and the exception goes back to the transport; the
    // connection is not kept, so FindConnection never returns it.
    try {
        connection->Start();
    } catch (...) {
        m_context->recorder.EndConnection(id);
        throw;
    }
    m_connections.emplace(id, connection);
}

// Returns a shared pointer, so the caller can use the connection after the lock is released, even
// if Stop or pruning removes it meanwhile.
std::shared_ptr<SimulatedConnection> CameraSimulator::FindConnection(std::uint32_t connectionId) const
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    const auto found = m_connections.find(connectionId);
    return found == m_connections.end() ? nullptr : found->second;
}

void CameraSimulator::SetChannelBehaviour(std::uint8_t channel, std::uint8_t subChannel,
                                          const ChannelBehaviour& behaviour)
{
    m_context->script.Set(channel, subChannel, behaviour);
}

void CameraSimulator::SetDataMode(EnumDataMode mode, DataHandler handler)
{
    m_context->dataRouting.Set(mode, std::move(handler));
}

void CameraSimulator::SetRecordData(bool record)
{
    m_context->recorder.SetRecordData(record);
}

void CameraSimulator::SetRecordTransferMessages(bool record)
{
    m_context->recorder.SetRecordTransferMessages(record);
}

void CameraSimulator::SetReadPaused(bool paused)
{
    m_context->readGate.SetPaused(paused);
}

void CameraSimulator::SetLinksEndedOnArrival(bool ended)
{
    // Set under the connections mutex because AddStream reads it under that lock.
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_linksEndedOnArrival = ended;
}

void CameraSimulator::SetSlowReading(std::size_t bytesPerRead, std::chrono::milliseconds pause)
{
    m_context->readGate.SetSlowReading(bytesPerRead, pause);
}

void CameraSimulator::SetSlowSending(std::uint8_t channel, std::size_t bytesPerPacket, std::chrono::milliseconds pause)
{
    m_context->sendPace.Set(channel, SendPace::Pace{bytesPerPacket, pause});
}

void CameraSimulator::SetMessageBehaviour(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t messageClass,
                                          std::uint8_t messageType, const MessageBehaviour& behaviour)
{
    m_context->messages.Script().Set(channel, subChannel, messageClass, messageType, behaviour);
}

bool CameraSimulator::SendPing(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel,
                               std::uint8_t pingId)
{
    // False for an id never assigned or already pruned; otherwise the connection's own result.
    const auto connection = FindConnection(connectionId);
    return connection && connection->SendPing(channel, subChannel, pingId);
}

bool CameraSimulator::SendCloseRequest(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel)
{
    const auto connection = FindConnection(connectionId);
    return connection && connection->SendCloseRequest(channel, subChannel);
}

bool CameraSimulator::SendErrorReply(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel,
                                     std::uint8_t code, std::uint8_t sequenceNumber)
{
    const auto connection = FindConnection(connectionId);
    return connection && connection->SendErrorReply(channel, subChannel, code, sequenceNumber);
}

bool CameraSimulator::SendNull(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel,
                               std::uint16_t payloadLength)
{
    const auto connection = FindConnection(connectionId);
    return connection && connection->SendNull(channel, subChannel, payloadLength);
}

bool CameraSimulator::SendData(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel,
                               const void* data, std::size_t size)
{
    const auto connection = FindConnection(connectionId);
    return connection && connection->SendData(channel, subChannel, data, size);
}

bool CameraSimulator::InjectRaw(std::uint32_t connectionId, const void* data, std::size_t size)
{
    const auto connection = FindConnection(connectionId);
    return connection && connection->InjectRaw(data, size);
}

// True once the connection is found, whatever the drop itself achieves.
bool CameraSimulator::Drop(std::uint32_t connectionId, EnumDropMode mode)
{
    const auto connection = FindConnection(connectionId);
    if (!connection)
        return false;
    connection->Drop(mode);
    return true;
}

// A copy, so later activity does not change what the caller holds.
ActivityRecord CameraSimulator::Record() const
{
    return m_context->recorder.Snapshot();
}

bool CameraSimulator::WaitFor(const RecordPredicate& predicate, std::chrono::milliseconds timeout) const
{
    return m_context->recorder.WaitFor(predicate, timeout);
}

void CameraSimulator::ClearRecord()
{
    m_context->recorder.Clear();
}

} // namespace Simulator
} // namespace Quon
