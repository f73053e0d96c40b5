#pragma once
// Test fixture: sets the floor and the limit of how long the image-transfer and live-view agents
// let a transfer go without a word from the camera, for as long as the object lives, and puts
// the ones before back when it goes. With a floor of 0 the camera's own time-out (from its
// OpenReply, SimulatorConfig::timeoutMs) sets the bound, so a test waits that long and no longer.

#include "VrexDataTransferAgentCore.h"

#include <cstdint>

namespace Quon {
namespace Test {

class TransferSilenceBounds {
public:
    TransferSilenceBounds(std::uint32_t floorMs, std::uint32_t limitMs)
        : m_previous(Vrex::DataTransferAgentCore::SetSilenceBoundsForTesting({floorMs, limitMs}))
    {
    }
    ~TransferSilenceBounds() { Vrex::DataTransferAgentCore::SetSilenceBoundsForTesting(m_previous); }
    TransferSilenceBounds(const TransferSilenceBounds&) = delete;
    TransferSilenceBounds& operator=(const TransferSilenceBounds&) = delete;

private:
    const Vrex::DataTransferAgentCore::SilenceBounds m_previous;
};

} // namespace Test
} // namespace Quon
