/*
 * Starts a simulator that listens on loopback and opens host links to it. Start must run before
 * Connect, because Connect dials the port that Start stored in m_port.
 */
#include "MessageTestFixture.h"

#include "TcpHostLink.h"


namespace SimulatorTests {

void MessageTest::Start(const Quon::Simulator::SimulatorConfig& config)
{
    m_simulator = std::make_unique<Quon::Simulator::CameraSimulator>(config);
    m_port = m_simulator->ListenTcp("127.0.0.1", 0);
}

std::unique_ptr<HostMessenger> MessageTest::Connect(std::uint8_t channel, std::uint8_t subChannel)
{
    auto host = std::make_unique<HostMessenger>(std::make_unique<TcpHostLink>(m_port));
    EXPECT_TRUE(host->Open(channel, subChannel)) << "channel " << int(channel) << "." << int(subChannel);
    return host;
}

} // namespace SimulatorTests
