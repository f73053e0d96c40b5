#pragma once
// The camera's live-view channels 5.1 and 5.2. It answers the host's live-view requests: its
// capabilities; its configuration, which a SetConfiguration replaces (clamped to the
// capabilities: crop inside the source area, preferred dimension, quality and lightness in
// their ranges, format and colour mode among those offered, else kept as they were) and which
// it echoes with the host's id; the control value (0 stopped, 1 running, 2 paused), which it
// echoes in a control reply; its time. While the control value is 1 it sends frames, with the
// data-transfer messages, to the host that started it, at the frame settings' rate and size,
// one at a time (waiting for the DataBeginAck before the blocks and for the DataEndAck before
// the next frame). A frame is an LVIM file built from the recipe of SimulatedContent (format
// from the configuration; dimensions, marker and size from the frame settings); its number
// counts from 1 and is also its data id. When the host's channel closes, live view stops.
//
// One service serves every link of a simulator and owns the frame thread. Thread-safe: the
// links' reader threads, the frame thread and tests call it.

#include "LiveViewSettings.h"
#include "MessageServiceInterface.h"
#include "TransferOptions.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Quon {
namespace Simulator {

class DataTransferSender;
class NamedThread;
struct SimulatorContext;

// A header fault for the next frame; the frame's picture stays as the recipe says.
enum EnumFrameHeaderFault {
    kFrameHeaderFault_WrongMarker,       // "LVIX" in place of "LVIM"
    kFrameHeaderFault_UnknownVersion,    // major version 2
    kFrameHeaderFault_PictureBeyondFile, // imageSize one byte beyond the end of the file
};

class LiveViewService : public MessageServiceInterface {
public:
    // Starts the frame thread; the simulator's context outlives the service.
    explicit LiveViewService(SimulatorContext& context);
    ~LiveViewService() override;

    EnumMessageOutcome HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                     const std::uint8_t* message) override;
    void EndpointClosed(const MessageEndpoint& endpoint) override;

    // Replaces the capabilities announced from now on; the configuration is clamped to them.
    void SetCapabilities(const LiveViewCapabilities& capabilities);
    LiveViewCapabilities Capabilities() const;
    LiveViewConfiguration Configuration() const;
    // Applies from the next frame on. The pattern for the largest picture the settings allow is
    // generated here. Throws std::invalid_argument for a block size of 0 or a frame whose file
    // would not fit in 32 bits.
    void SetFrameSettings(const LiveViewFrameSettings& settings);
    LiveViewFrameSettings FrameSettings() const;
    EnumLiveViewControl Control() const;
    // The last white-balance point the host set.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> WhiteBalancePoint() const;
    // Plays `fault` in the next frame sent.
    void ScheduleFault(const TransferFault& fault);
    void ScheduleHeaderFault(EnumFrameHeaderFault fault);
    // Ends a frame in progress and the frame thread. Final.
    void Stop();

    // `configuration` within `capabilities`; a format or colour mode not offered keeps `current`'s.
    static LiveViewConfiguration Clamp(const LiveViewConfiguration& configuration,
                                       const LiveViewCapabilities& capabilities,
                                       const LiveViewConfiguration& current);

private:
    void Run();
    // The camera's time: milliseconds since the service started, in 32 bits.
    std::uint32_t Now() const;
    EnumMessageOutcome HandleLiveViewMessage(const MessageEndpoint& from, const MessageHeader& header,
                                             const std::uint8_t* message);

    SimulatorContext& m_context;
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    const std::unique_ptr<DataTransferSender> m_sender;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    LiveViewCapabilities m_capabilities;
    LiveViewConfiguration m_configuration;
    LiveViewFrameSettings m_frameSettings;
    // The content pattern, large enough for every picture the frame settings allow.
    std::shared_ptr<const std::vector<std::uint8_t>> m_pattern;
    EnumLiveViewControl m_control = kLiveView_Stopped;
    // The host that set the control value to 1: the frames go there.
    std::optional<MessageEndpoint> m_viewer;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_whiteBalancePoint;
    std::optional<TransferFault> m_fault;
    std::optional<EnumFrameHeaderFault> m_headerFault;
    std::uint32_t m_nextFrameNumber = 1;
    bool m_stopping = false;
    std::unique_ptr<NamedThread> m_thread;
};

} // namespace Simulator
} // namespace Quon
