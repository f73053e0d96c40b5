#pragma once
// Test fixture for the simulator's message services: a simulator on a loopback TCP port and
// hosts that connect to it with channels open, speaking messages through HostMessenger.

#include "CameraSimulator.h"
#include "HostMessenger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SimulatorTests {

class MessageTest : public ::testing::Test {
protected:
    void Start(const Quon::Simulator::SimulatorConfig& config = Quon::Simulator::SimulatorConfig());
    // A new link to the simulator with the channel open (the test fails when it does not open).
    std::unique_ptr<HostMessenger> Connect(std::uint8_t channel, std::uint8_t subChannel);
    std::vector<std::string> Faults() const { return m_simulator->Record().faults; }

    std::unique_ptr<Quon::Simulator::CameraSimulator> m_simulator;
    std::uint16_t m_port = 0;
};

} // namespace SimulatorTests
