// The TCP client socket over loopback: connect outcomes (refused, timed out), exact-length
// receives, the ways a link ends (reset, orderly close, closed from another thread) and the
// keep-alive settings handed to the system.

#include "QuonPlatformIoStatus.h"
#include "QuonPlatformSocket.h"
#include "QuonTestWine.h"
#include "QuonUniversalModuleError.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#ifndef _WIN32
#include "Win32PosixSocketControl.h"
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using Quon::Platform::PlatformAddress;
using Quon::Platform::PlatformSocket;

namespace Quon {
namespace Platform {

class PlatformSocketInspector {
public:
#ifndef _WIN32
    // Reads back the keep-alive values that the socket handed to the system.
    static bool KeepAliveState(PlatformSocket& socket, Win32Posix::SocketKeepAliveState& state)
    {
        return Win32Posix::GetSocketKeepAlive(socket.m_socket.load(), state) && state.requestedOn;
    }
#endif
    // A send buffer of a fixed size, which the system then no longer grows by itself.
    static bool SetSendBuffer(PlatformSocket& socket, int bytes)
    {
        return setsockopt(static_cast<SOCKET>(socket.m_socket.load()), SOL_SOCKET, SO_SNDBUF,
                          reinterpret_cast<const char*>(&bytes), sizeof(bytes)) == 0;
    }
};

} // namespace Platform
} // namespace Quon

namespace {

const std::uint32_t kLoopback = 0x7F000001;

// A listening socket on 127.0.0.1 with an ephemeral port, served by the test itself.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 4)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        int length = sizeof(address);
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_socket, backlog);
    }
    ~LoopbackListener() { closesocket(m_socket); }

    SOCKET Accept() { return accept(m_socket, nullptr, nullptr); }
    std::uint16_t Port() const { return m_port; }
    PlatformAddress Address(std::int32_t timeoutSeconds) const
    {
        return PlatformAddress(AF_INET, m_port, kLoopback, timeoutSeconds);
    }

private:
    SOCKET m_socket;
    std::uint16_t m_port = 0;
};

// A loopback port on which nobody listens.
std::uint16_t UnusedPort()
{
    LoopbackListener probe;
    return probe.Port();
}

// Sends on the non-blocking `socket` until the system takes nothing more, in large pieces and
// then byte by byte (a small send may still fit where a large one does not), also after a pause
// in which data still on its way could make room; returns the bytes queued.
std::uint64_t FillSendPath(PlatformSocket& socket)
{
    const std::vector<char> data(1 << 20, 'x');
    std::uint64_t queued = 0;
    for (int idleRounds = 0; idleRounds < 2;) {
        std::uint64_t round = 0;
        for (const std::uint32_t piece : {static_cast<std::uint32_t>(data.size()), 1u}) {
            for (std::uint32_t count = 1; count != 0; round += count) {
                if (socket.SendAvailable(data.data(), piece, &count) != Quon::Platform::kIoStatus_Done) {
                    ADD_FAILURE() << "the link went while filling it";
                    return queued + round;
                }
            }
        }
        queued += round;
        idleRounds = round == 0 ? idleRounds + 1 : 0;
        if (idleRounds < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return queued;
}

// A connected client socket with the server's end of the connection.
class SocketClientConnectedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_client.OpenConnection(m_listener.Address(5)), Quon::Platform::kIoStatus_Done);
        m_server = m_listener.Accept();
        ASSERT_NE(m_server, INVALID_SOCKET);
        EXPECT_TRUE(m_client.IsConnected());
    }
    void TearDown() override
    {
        if (m_server != INVALID_SOCKET)
            closesocket(m_server);
    }

    LoopbackListener m_listener;
    PlatformSocket m_client;
    SOCKET m_server = INVALID_SOCKET;
};

TEST(SocketClientTest, NeverOpenedSocketReadsAsClosed)
{
    PlatformSocket socket;
    char byte = 0;
    std::uint32_t count = 99;
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(socket.Receive(&byte, 1, &count, 0), Quon::Platform::kIoStatus_Closed);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(socket.Send(&byte, 1, &count, 0), Quon::Platform::kIoStatus_Closed);
}

// A refusal is reported at once as a lost link, with or without a connect time-out.
TEST(SocketClientTest, RefusedConnectIsDisconnectedAtOnce)
{
    const std::uint16_t port = UnusedPort();
    for (std::int32_t timeoutSeconds : {0, 30}) {
        PlatformSocket socket;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(socket.OpenConnection(PlatformAddress(AF_INET, port, kLoopback, timeoutSeconds)),
                  Quon::Platform::kIoStatus_Disconnected)
            << "time-out " << timeoutSeconds;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "not after the time-out";
        EXPECT_TRUE(socket.GetDisconnectEvent().IsSet());
        EXPECT_FALSE(socket.IsOpen());
    }
}

// A listener with backlog 0 whose queue is full leaves further connects pending.
TEST(SocketClientTest, ConnectTimesOutWhenNobodyAnswers)
{
    LoopbackListener listener(0);
    std::vector<std::unique_ptr<PlatformSocket>> clients;
    std::int32_t status = Quon::Platform::kIoStatus_Done;
    for (int attempt = 0; attempt < 8 && status == Quon::Platform::kIoStatus_Done; ++attempt) {
        clients.emplace_back(new PlatformSocket());
        status = clients.back()->OpenConnection(listener.Address(1));
    }
    EXPECT_EQ(status, Quon::Platform::kIoStatus_TimedOut);
    EXPECT_FALSE(clients.back()->IsOpen());
}

TEST_F(SocketClientConnectedTest, ReceiveWaitsForTheWholeLength)
{
    std::thread sender([&] {
        send(m_server, "hello ", 6, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        send(m_server, "world", 5, 0);
    });
    char buffer[12] = {};
    std::uint32_t count = 0;
    EXPECT_EQ(m_client.Receive(buffer, 11, &count, 0), Quon::Platform::kIoStatus_Done);
    sender.join();
    EXPECT_EQ(count, 11u);
    EXPECT_STREQ(buffer, "hello world");

    EXPECT_EQ(m_client.Send("ping", 4, &count, 0), Quon::Platform::kIoStatus_Done);
    EXPECT_EQ(count, 4u);
    char echoed[4] = {};
    int received = 0;
    for (int count = 1; received < 4 && count > 0; received += count)
        count = recv(m_server, echoed + received, 4 - received, 0);
    EXPECT_EQ(received, 4);
    EXPECT_EQ(std::memcmp(echoed, "ping", 4), 0);
}

// On a non-blocking socket "would block" is no success: Receive waits for the whole length as
// on a blocking one, and ends with the link, never with less than it was asked for.
TEST_F(SocketClientConnectedTest, ReceiveOnANonBlockingSocketWaitsForTheWholeLength)
{
    ASSERT_TRUE(m_client.SetNonBlocking(true));
    send(m_server, "hello ", 6, 0);
    char buffer[12] = {};
    std::uint32_t count = 0;
    std::int32_t status = -1;
    std::thread reader([&] { status = m_client.Receive(buffer, 11, &count, 0); });
    send(m_server, "world", 5, 0);
    reader.join();
    EXPECT_EQ(status, Quon::Platform::kIoStatus_Done);
    EXPECT_EQ(count, 11u);
    EXPECT_STREQ(buffer, "hello world");

    // Nothing more comes: the receive waits until the socket is closed.
    reader = std::thread([&] { status = m_client.Receive(buffer, 4, &count, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_client.Close();
    reader.join();
    EXPECT_EQ(status, Quon::Platform::kIoStatus_Closed);
    EXPECT_EQ(count, 0u);
}

// Send on a non-blocking socket with no room waits for room, as a blocking send does, and never
// reports success with nothing sent; only SendAvailable reports that nothing fits.
TEST_F(SocketClientConnectedTest, SendOnAFullNonBlockingSocketWaitsForRoom)
{
    ASSERT_TRUE(m_client.SetNonBlocking(true));
    ASSERT_TRUE(Quon::Platform::PlatformSocketInspector::SetSendBuffer(m_client, 65536));
    std::vector<char> data(1 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + (i >> 12));
    const std::uint64_t queued = FillSendPath(m_client);
    // The peer starts reading only once the send has met the full link.
    std::vector<char> received(data.size());
    bool drained = false;
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::uint64_t read = 0;
        for (int count = 1; read < queued && count > 0; read += static_cast<std::uint64_t>(count)) {
            const std::uint64_t wanted = std::min<std::uint64_t>(received.size(), queued - read);
            count = recv(m_server, received.data(), static_cast<int>(wanted), 0);
        }
        drained = read == queued;
    });
    std::uint32_t sent = 0;
    const std::int32_t status = m_client.Send(data.data(), data.size(), &sent, 0);
    peer.join();
    ASSERT_TRUE(drained);
    EXPECT_EQ(status, Quon::Platform::kIoStatus_Done);
    ASSERT_GT(sent, 0u);
    int tail = 0;
    for (int count = 1; tail < static_cast<int>(sent) && count > 0; tail += count)
        count = recv(m_server, received.data() + tail, static_cast<int>(sent) - tail, 0);
    ASSERT_EQ(tail, static_cast<int>(sent));
    EXPECT_EQ(std::memcmp(received.data(), data.data(), sent), 0);
}

// The peer ending the link, by reset or in order, is a lost link; the receive does not spin.
TEST(SocketClientTest, PeerEndingTheLinkIsDisconnected)
{
    LoopbackListener listener;
    for (const bool reset : {true, false}) {
        PlatformSocket client;
        ASSERT_EQ(client.OpenConnection(listener.Address(5)), Quon::Platform::kIoStatus_Done);
        const SOCKET server = listener.Accept();
        if (reset) {
            linger abortive{};
            abortive.l_onoff = 1;
            abortive.l_linger = 0;
            setsockopt(server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof(abortive));
        } else {
            send(server, "ab", 2, 0);  // fewer bytes than asked for, then the end
        }
        closesocket(server);

        char buffer[4];
        std::uint32_t count = 99;
        EXPECT_EQ(client.Receive(buffer, sizeof(buffer), &count, 0), Quon::Platform::kIoStatus_Disconnected)
            << (reset ? "reset" : "orderly close");
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(client.GetDisconnectEvent().IsSet());
        EXPECT_TRUE(client.IsOpen()) << "still ours to close";
        EXPECT_EQ(client.Send("x", 1, &count, 0), Quon::Platform::kIoStatus_Disconnected);
    }
}

TEST_F(SocketClientConnectedTest, CloseFromAnotherThreadWakesBlockedReceive)
{
    std::int32_t status = -1;
    std::thread reader([&] {
        char buffer[4];
        status = m_client.Receive(buffer, sizeof(buffer), nullptr, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_client.Close();
    reader.join();
    EXPECT_EQ(status, Quon::Platform::kIoStatus_Closed);
    EXPECT_FALSE(m_client.IsOpen());
}

// A transfer that starts while another thread closes the socket sees it closed, never as a lost
// link: Close sets both events, and a check between the two must not read "disconnected" alone.
TEST(SocketClientTest, CloseIsNeverSeenAsALostLinkByATransferStartingMeanwhile)
{
    LoopbackListener listener(64);
    int lost = 0;
    for (int round = 0; round < 300; ++round) {
        PlatformSocket client;
        ASSERT_EQ(client.OpenConnection(listener.Address(5)), Quon::Platform::kIoStatus_Done);
        const SOCKET server = listener.Accept();
        std::atomic<bool> polling{false};
        std::int32_t status = Quon::Platform::kIoStatus_Done;
        std::thread poller([&] {
            char byte = 0;
            polling = true;
            // A receive of nothing only checks the link.
            while (status == Quon::Platform::kIoStatus_Done)
                status = client.Receive(&byte, 0, nullptr, 0);
        });
        while (!polling)
            std::this_thread::yield();
        client.Close();
        poller.join();
        closesocket(server);
        lost += status == Quon::Platform::kIoStatus_Disconnected ? 1 : 0;
        ASSERT_TRUE(status == Quon::Platform::kIoStatus_Closed || status == Quon::Platform::kIoStatus_Disconnected);
    }
    EXPECT_EQ(lost, 0) << "closes seen as a lost link";
}

// A send blocked on a peer that reads nothing, cut short by Close: it did not succeed.
TEST_F(SocketClientConnectedTest, CloseFromAnotherThreadEndsBlockedSendAsClosed)
{
    // Windows cancels every blocking call on a socket that is closed; Wine leaves a send that
    // waits for buffer space blocked for ever.
    if (Quon::Test::RunningUnderWine())
        GTEST_SKIP() << "Wine does not end a blocked send when its socket is closed";
    std::vector<char> data(64 << 20);  // far more than the loopback buffers hold
    std::int32_t status = -1;
    std::uint32_t count = 99;
    std::thread sender([&] { status = m_client.Send(data.data(), data.size(), &count, 0); });
    char first = 0;
    ASSERT_EQ(recv(m_server, &first, 1, MSG_PEEK), 1) << "the send is under way";
    m_client.Close();
    sender.join();
    EXPECT_EQ(status, Quon::Platform::kIoStatus_Closed);
    EXPECT_EQ(count, 0u);
}

#ifndef _WIN32
TEST_F(SocketClientConnectedTest, KeepAliveSettingsReachTheSystem)
{
    struct Case {
        std::uint32_t idleSeconds, intervalSeconds, probes;
        std::uint32_t expectedTimeMs, expectedIntervalMs;
        // Idle time and probes as the system runs them: the time after which an unanswered
        // link is given up, also with data waiting for its acknowledgement.
        unsigned expectedBudgetMs;
    };
    const Case cases[] = {{7200, 1, 10, 7200000, 1000, 7210000},
                          {60, 1, 3, 60000, 300, 63000},
                          {1, 1, 3, 1000, 300, 4000}, // the TCP pipe's setting
                          {0, 0, 10, 1, 1, 2000}};
    ASSERT_TRUE(m_client.SetBoolOption(PlatformSocket::kLevelSocket, PlatformSocket::kOptionKeepAlive, true));
    for (const Case& c : cases) {
        EXPECT_TRUE(m_client.SetIntOption(PlatformSocket::kLevelTcp, PlatformSocket::kOptionKeepAliveTime, c.idleSeconds));
        EXPECT_TRUE(m_client.SetIntOption(PlatformSocket::kLevelTcp, PlatformSocket::kOptionKeepAliveInterval,
                                          c.intervalSeconds));
        EXPECT_TRUE(m_client.SetIntOption(PlatformSocket::kLevelTcp, PlatformSocket::kOptionKeepAliveCount, c.probes));
        Quon::Platform::Win32Posix::SocketKeepAliveState state;
        ASSERT_TRUE(Quon::Platform::PlatformSocketInspector::KeepAliveState(m_client, state));
        EXPECT_EQ(state.requestedTimeMs, c.expectedTimeMs) << "idle " << c.idleSeconds;
        EXPECT_EQ(state.requestedIntervalMs, c.expectedIntervalMs)
            << "interval " << c.intervalSeconds << " x " << c.probes;
        const unsigned budgetMs =
            (state.systemIdleSeconds + state.systemIntervalSeconds * state.systemProbeCount) * 1000;
        EXPECT_EQ(budgetMs, c.expectedBudgetMs) << "idle " << c.idleSeconds << ", " << c.probes << " probes";
        EXPECT_EQ(state.systemUserTimeoutMs, c.expectedBudgetMs);
    }
    bool on = false;
    EXPECT_TRUE(m_client.GetBoolOption(PlatformSocket::kLevelSocket, PlatformSocket::kOptionKeepAlive, &on));
    EXPECT_TRUE(on);
    std::uint32_t probes = 0;
    EXPECT_TRUE(m_client.GetIntOption(PlatformSocket::kLevelTcp, PlatformSocket::kOptionKeepAliveCount, &probes));
    EXPECT_EQ(probes, 10u);
}
#endif

TEST(SocketClientTest, UnknownOptionsAreRefused)
{
    PlatformSocket socket;
    EXPECT_THROW(socket.SetIntOption(PlatformSocket::kLevelTcp, 5, 1), Quon::Universal::ModuleError);
    EXPECT_THROW(socket.SetIntOption(PlatformSocket::kLevelSocket, PlatformSocket::kOptionKeepAlive, 1),
                 Quon::Universal::ModuleError);
    EXPECT_THROW(socket.SetBoolOption(PlatformSocket::kLevelTcp, PlatformSocket::kOptionKeepAliveTime, true),
                 Quon::Universal::ModuleError);
}

TEST(PlatformAddressTest, ParsePortAcceptsOnlyOneNumberInRange)
{
    EXPECT_EQ(PlatformAddress::ParsePort("0"), 0);
    EXPECT_EQ(PlatformAddress::ParsePort("7381"), 7381);
    EXPECT_EQ(PlatformAddress::ParsePort("65535"), 65535);
    for (const char* text : {"65536", "12a", "-1", "", " 12", "99999999999"})
        EXPECT_THROW(PlatformAddress::ParsePort(text), Quon::Universal::ModuleError) << '"' << text << '"';
}

TEST(PlatformAddressTest, ParsesPrintsAndResolvesAddresses)
{
    EXPECT_EQ(PlatformAddress::ParseIPv4Address("192.168.1.20"), 0xC0A80114u);
    EXPECT_THROW(PlatformAddress::ParseIPv4Address("192.168.1"), Quon::Universal::ModuleError);

    EXPECT_STREQ(PlatformAddress(AF_INET, 7381, 0xC0A80114u, 0).ToString().GetString(), "[ 192.168.1.20:7381 ]");
    EXPECT_STREQ(PlatformAddress().ToString().GetString(), "[ (null):(null) ]");
    EXPECT_THROW(PlatformAddress().GetPort(), Quon::Universal::ModuleError);

    const std::vector<PlatformAddress> resolved = PlatformAddress::Resolve("127.0.0.3");
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[0].GetIPv4Address(), 0x7F000003u);
}

} // namespace
