/*
 * Serves the live-view message class for one camera channel and streams frames to the endpoint
 * that last set the control to running. Host requests arrive through HandleMessage and are
 * answered under m_mutex, with any new configuration clamped to the capabilities. The thread
 * started in the constructor waits on m_changed until streaming is on. It then builds each frame's
 * header and stamp, points the rest of the picture into the shared pattern buffer, and hands both
 * parts to the data-transfer sender with the mutex released. Each scheduled fault is consumed by
 * the next frame, and Stop must end the thread before the members it reads go away.
 */
#include "LiveViewService.h"

#include "DataTransferSender.h"
#include "Format.h"
#include "LiveViewFrameHeader.h"
#include "LiveViewMessages.h"
#include "LittleEndian.h"
#include "NamedThread.h"
#include "SimulatorContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace Quon {
namespace Simulator {

namespace {

using namespace LiveViewMessages;
using Clock = std::chrono::steady_clock;

// A value within [a, b] or [b, a]; NaN becomes the lower end.
float ClampToRange(float value, float a, float b)
{
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    // This check is needed because std::max and std::min pass a NaN first argument straight
    // through, so without it NaN would come out unclamped.
    if (std::isnan(value))
        return low;
    // For example, value 12 with ends 10 and 0 gives 10, and value -3 gives 0.
    return std::min(std::max(value, low), high);
}

bool IsOfferedFormat(std::uint32_t format, std::uint32_t mask)
{
    // One code, and one the camera offers.
    return format != 0 && (format & (format - 1)) == 0 && (format & mask) == format;
}

bool IsOfferedColorMode(std::uint8_t mode, std::uint8_t mask)
{
    // Mode 1 maps to bit 0 and mode 2 to bit 1. Any other mode is rejected before the shift is
    // evaluated.
    return (mode == 1 || mode == 2) && (mask & (1u << (mode - 1))) != 0;
}

// The largest picture the settings allow, in any format.
std::uint64_t LargestPicture(const LiveViewFrameSettings& settings)
{
    // The product is taken in 64 bits so large dimensions cannot wrap; 1920 x 1080 x 4 gives
    // 8,294,400.
    const std::uint64_t lines = std::uint64_t(settings.width) * settings.height * 4;
    return std::max<std::uint64_t>(lines, settings.compressedSize);
}

} // namespace

LiveViewService::LiveViewService(SimulatorContext& context)
    : m_context(context), m_sender(std::make_unique<DataTransferSender>(context))
{
    // Validates the default settings and fills m_pattern before the thread exists, so Run never
    // reads a missing pattern; a throw here happens before any thread is started.
    SetFrameSettings(m_frameSettings);
    m_thread = std::make_unique<NamedThread>("vsim liveview", [this] { Run(); });
}

LiveViewService::~LiveViewService()
{
    // The thread reads this object's members, so it must be joined before they are destroyed.
    Stop();
}

void LiveViewService::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is set under the lock so that Run's wait predicates cannot miss it between a
        // check and the wait.
        m_stopping = true;
    }
    m_changed.notify_all();
    // The thread may be inside m_sender->Send with the lock released, so the sender is stopped
    // before the join waits for the thread.
    m_sender->Stop();
    m_thread->Join();
}

LiveViewConfiguration LiveViewService::Clamp(const LiveViewConfiguration& configuration,
                                             const LiveViewCapabilities& capabilities,
                                             const LiveViewConfiguration& current)
{
    LiveViewConfiguration clamped = configuration;
    // Offsets are clamped before the widths so the subtraction cannot wrap. With sourceWidth 640,
    // cropX 700 becomes 640 and cropWidth becomes 0, while cropX 600 with cropWidth 100 keeps
    // cropWidth 40.
    clamped.cropX = std::min(clamped.cropX, capabilities.sourceWidth);
    clamped.cropWidth = std::min(clamped.cropWidth, capabilities.sourceWidth - clamped.cropX);
    clamped.cropY = std::min(clamped.cropY, capabilities.sourceHeight);
    clamped.cropHeight = std::min(clamped.cropHeight, capabilities.sourceHeight - clamped.cropY);
    clamped.preferredMaxDimension = std::min(clamped.preferredMaxDimension, capabilities.maxDimension);
    clamped.quality = ClampToRange(clamped.quality, capabilities.qualityMin, capabilities.qualityMax);
    clamped.lightness = ClampToRange(clamped.lightness, capabilities.lightnessMin, capabilities.lightnessMax);
    // An unoffered format or colour mode is not replaced by a nearby value; it keeps the value
    // from `current`.
    if (!IsOfferedFormat(clamped.format, capabilities.formatMask))
        clamped.format = current.format;
    if (!IsOfferedColorMode(clamped.colorMode, capabilities.colorMask))
        clamped.colorMode = current.colorMode;
    return clamped;
}

void LiveViewService::SetCapabilities(const LiveViewCapabilities& capabilities)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_capabilities = capabilities;
    // Re-fits crop, dimension, quality and lightness to the new limits. Because the configuration
    // is its own `current`, format and colour mode keep their values.
    m_configuration = Clamp(m_configuration, m_capabilities, m_configuration);
}

LiveViewCapabilities LiveViewService::Capabilities() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capabilities;
}

LiveViewConfiguration LiveViewService::Configuration() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configuration;
}

void LiveViewService::SetFrameSettings(const LiveViewFrameSettings& settings)
{
    // Every check runs before any member changes, so a throw leaves the old settings and pattern
    // in place.
    if (settings.blockSize == 0)
        throw std::invalid_argument("LiveViewFrameSettings: a block size of 0");
    const std::uint64_t largest = LargestPicture(settings);
    // The header plus the largest picture must fit in a 32-bit size.
    if (largest + SimulatedContent::kFrameHeaderSize > 0xFFFFFFFFu)
        throw std::invalid_argument("LiveViewFrameSettings: frames beyond 4 GiB");
    // Byte i of frame f's picture is pattern byte i + (f mod kPatternShifts); the stamp's bytes
    // are skipped, not replaced.
    auto pattern = m_context.patterns.AtLeast(std::size_t(largest) + SimulatedContent::kFrameStampSize +
                                              SimulatedContent::kPatternShifts);
    // The pattern is obtained before the lock is taken, so whatever AtLeast does runs without
    // holding m_mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameSettings = settings;
    // A frame already being sent holds its own reference to the old pattern (see Run), so swapping
    // the pattern here cannot free bytes still in use.
    m_pattern = std::move(pattern);
}

LiveViewFrameSettings LiveViewService::FrameSettings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frameSettings;
}

EnumLiveViewControl LiveViewService::Control() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_control;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> LiveViewService::WhiteBalancePoint() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_whiteBalancePoint;
}

void LiveViewService::ScheduleFault(const TransferFault& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = fault;
}

void LiveViewService::ScheduleHeaderFault(EnumFrameHeaderFault fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_headerFault = fault;
}

std::uint32_t LiveViewService::Now() const
{
    // The value is milliseconds since m_started, cut to 32 bits, so it wraps after about 49.7
    // days.
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started).count());
}

void LiveViewService::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Clock::time_point nextFrame = Clock::now();
    const auto streaming = [this] { return m_control == kLiveView_Running && m_viewer.has_value(); };
    for (;;) {
        // Streaming needs both Running and a viewer; a paused or stopped control, or a closed
        // viewer, parks the thread here.
        m_changed.wait(lock, [&] { return m_stopping || streaming(); });
        if (m_stopping)
            return;
        // With framesPerSecond 0, frames go back to back. Otherwise the thread waits for
        // nextFrame, and `continue` re-checks stop and streaming, so a pause during the wait holds
        // the frame back.
        if (m_frameSettings.framesPerSecond > 0 && Clock::now() < nextFrame) {
            m_changed.wait_until(lock, nextFrame, [&] { return m_stopping || !streaming(); });
            continue;
        }
        const Clock::time_point frameStart = Clock::now();
        // This snapshot keeps one frame consistent while the lock is released for the send.
        const LiveViewFrameSettings settings = m_frameSettings;
        // Frame numbers keep rising across pauses and restarts; nothing here resets them.
        const std::uint32_t number = m_nextFrameNumber++;
        const SimulatedContent::FrameRecipe recipe{m_configuration.format, settings.width, settings.height,
                                                   settings.marker, settings.compressedSize};
        const std::size_t pictureSize = std::size_t(SimulatedContent::FramePictureSize(recipe));
        // A picture smaller than the stamp gets only as many stamp bytes as it has.
        const std::size_t stampSize = std::min(pictureSize, SimulatedContent::kFrameStampSize);
        // The header and the stamp are the frame's own; the rest of the picture is cut from the pattern.
        std::array<std::uint8_t, SimulatedContent::kFrameHeaderSize + SimulatedContent::kFrameStampSize> head;
        const LiveViewFrameHeader::Bytes header =
            LiveViewFrameHeader::Build(recipe, number, Now(), m_capabilities, m_configuration, m_headerFault);
        std::copy(header.begin(), header.end(), head.begin());
        for (std::size_t i = 0; i < stampSize; ++i)
            head[header.size() + i] = SimulatedContent::FramePictureByte(recipe, number, i);
        OutgoingObject object;
        object.begin.dataId = number;
        object.begin.name = SimulatedContent::FrameFileName(number);
        object.parts[0] = {head.data(), header.size() + stampSize};
        // The start shifts by number mod kPatternShifts, so consecutive frames differ.
        // SetFrameSettings sized the pattern for the largest shift plus a full picture.
        object.parts[1] = {m_pattern->data() + SimulatedContent::kFrameStampSize +
                               number % SimulatedContent::kPatternShifts,
                           pictureSize - stampSize};
        object.partCount = 2;
        // This reference keeps the buffer behind parts[1] alive while the lock is released, even
        // if SetFrameSettings swaps m_pattern meanwhile.
        const std::shared_ptr<const std::vector<std::uint8_t>> pattern = m_pattern;
        const MessageEndpoint to = m_viewer->OnSubChannel(SubChannelFor(settings.subChannels, number));
        // Both faults apply to this frame only; the header fault was already used in Build above.
        const TransferFault fault = m_fault.value_or(TransferFault());
        m_fault.reset();
        m_headerFault.reset();
        // The lock is released so requests such as a pause are served during a long transfer.
        // head, header and object live on this stack until Send returns.
        lock.unlock();
        m_context.recorder.AddTransfer(m_sender->Send(to, object, settings.blockSize, fault));
        lock.lock();
        if (settings.framesPerSecond > 0)
            nextFrame = std::max(frameStart + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(1.0 / settings.framesPerSecond)),
                                 Clock::now());
    }
}

EnumMessageOutcome LiveViewService::HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                                  const std::uint8_t* message)
{
    // Data-transfer messages on this channel belong to the frame transfers, so they go to the
    // sender.
    if (header.messageClass == kMessageClass_DataTransfer)
        return m_sender->HandleMessage(from, header, message);
    if (header.messageClass != kMessageClass_LiveView)
        return kMessage_Unknown;
    return HandleLiveViewMessage(from, header, message);
}

EnumMessageOutcome LiveViewService::HandleLiveViewMessage(const MessageEndpoint& from, const MessageHeader& header,
                                                          const std::uint8_t* message)
{
    // The reply is built under the lock and sent after it is released, so m_mutex is never held
    // across a send.
    std::vector<std::uint8_t> reply;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        switch (header.messageType) {
        case kGetCapabilities:
            reply = LiveViewMessages::Capabilities(m_capabilities);
            break;
        case kGetConfiguration:
            reply = LiveViewMessages::Configuration(m_configuration);
            break;
        case kSetConfiguration:
            // A header shorter than the set-request size lacks the fields, so nothing is parsed.
            if (header.headerSize < kSetConfigurationSize)
                return kMessage_Malformed;
            m_configuration = Clamp(ParseConfiguration(message), m_capabilities, m_configuration);
            reply = LiveViewMessages::Configuration(m_configuration);
            break;
        case kGetControl:
            reply = LiveViewMessages::Control(m_control);
            break;
        case kSetControl: {
            if (header.headerSize < kSetControlSize)
                return kMessage_Malformed;
            // The control byte follows the 16-byte common header.
            const std::uint8_t control = message[16];
            // Values above kLiveView_Paused are noted as a host fault and treated as stopped.
            if (control > kLiveView_Paused)
                m_context.recorder.AddFault(from.ConnectionId(),
                                            Format("channel %u.%u: live-view control %u taken as stopped",
                                                   from.Channel(), from.SubChannel(), control));
            m_control = control > kLiveView_Paused ? kLiveView_Stopped : EnumLiveViewControl(control);
            // Only Running records the viewer. Stop and pause keep the old one, and a later run
            // from another endpoint replaces it.
            if (m_control == kLiveView_Running)
                m_viewer = from;
            // This wakes Run for both starting and stopping.
            m_changed.notify_all();
            reply = LiveViewMessages::Control(m_control);
            break;
        }
        case kGetTime:
            reply = Time(Now());
            break;
        case kSetWhiteBalancePoint:
            if (header.headerSize < kSetWhiteBalancePointSize)
                return kMessage_Malformed;
            m_whiteBalancePoint = std::make_pair(LittleEndian::ReadU32(message + 16), LittleEndian::ReadU32(message + 20));
            // White balance is acknowledged with no reply, so this case returns before the send.
            return kMessage_Handled;
        default:
            return kMessage_Unknown;
        }
    }
    from.Send(reply);
    return kMessage_Handled;
}

void LiveViewService::EndpointClosed(const MessageEndpoint& endpoint)
{
    // The sender is told first and without m_mutex.
    m_sender->EndpointClosed(endpoint);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Streaming ends only when the closed endpoint is the viewer; closing any other endpoint
    // leaves the stream running.
    if (m_viewer && *m_viewer == endpoint) {
        m_viewer.reset();
        m_control = kLiveView_Stopped;
    }
}

} // namespace Simulator
} // namespace Quon
