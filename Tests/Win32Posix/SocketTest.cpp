// Winsock behaviour over loopback, as documented for Windows: these tests pass unchanged against
// the real Windows sockets.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#ifndef _WIN32
#include "Win32PosixSocketControl.h"
#endif

#include <gtest/gtest.h>

#include "QuonTestWine.h"

#include <chrono>
#include <cstring>
#include <string>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Exercises Winsock over loopback TCP: non-blocking and refused connects, orderly and abortive
// closes, closing under a blocked receive, large and gathered sends, receive time-outs, keep-alive
// settings, bad arguments and address text. The fixture starts Winsock once for the whole suite.
// Every socket made through Track, NewTcpSocket, Listen or ConnectedPair is recorded in m_sockets
// and closed in TearDown, so a test may stop at any failed assertion and still leave nothing open.
// Listen binds port 0 and reads back the port the system chose, and Connect, ClosedPort and
// ConnectedPair build on that port. Blocks built only off Windows also check this system's own
// keep-alive state and the Linux pending-connect case.
class SocketTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test; the version reported back in data must be the 2.2
    // that was requested.
    static void SetUpTestSuite()
    {
        WSADATA data;
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
        EXPECT_EQ(MAKEWORD(2, 2), data.wVersion);
    }

    // Closes every tracked socket without checking the result, so a socket the test already closed
    // itself only yields an unchecked error here.
    void TearDown() override
    {
        for (SOCKET s : m_sockets)
            closesocket(s);
    }

    // Records the socket even when it is INVALID_SOCKET: the EXPECT only marks the failure, with
    // the last Winsock error in its message, and the test goes on.
    SOCKET Track(SOCKET s)
    {
        EXPECT_NE(INVALID_SOCKET, s) << WSAGetLastError();
        m_sockets.push_back(s);
        return s;
    }

    SOCKET NewTcpSocket() { return Track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)); }

    static sockaddr_in Loopback(u_short port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // A listening socket on an ephemeral loopback port.
    SOCKET Listen(int backlog, u_short& port)
    {
        SOCKET listener = NewTcpSocket();
        sockaddr_in address = Loopback(0);
        EXPECT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        EXPECT_EQ(0, listen(listener, backlog));
        int length = sizeof(address);
        // Port 0 was bound, so getsockname is how the assigned port is learned; it overwrites both
        // address and length.
        EXPECT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
        port = ntohs(address.sin_port);
        return listener;
    }

    // A loopback port on which nobody listens.
    u_short ClosedPort()
    {
        // Listening takes a free port and closing gives it up again, so the returned port had no
        // listener a moment ago and a connect to it is refused.
        u_short port = 0;
        SOCKET listener = Listen(1, port);
        closesocket(listener);
        return port;
    }

    int Connect(SOCKET s, u_short port)
    {
        sockaddr_in address = Loopback(port);
        return connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }

    // A connected pair: client and the server side accepted from a listener.
    void ConnectedPair(SOCKET& client, SOCKET& server)
    {
        // With backlog 1 the blocking connect completes against the listen queue before accept
        // runs, so one thread can do both. The listener stays tracked until TearDown, and a failed
        // connect assertion returns before server is set.
        u_short port = 0;
        SOCKET listener = Listen(1, port);
        client = NewTcpSocket();
        ASSERT_EQ(0, Connect(client, port)) << WSAGetLastError();
        server = Track(accept(listener, nullptr, nullptr));
    }

    static void SetNonBlocking(SOCKET s, bool on)
    {
        // FIONBIO takes a nonzero u_long for non-blocking mode and zero for blocking.
        u_long mode = on ? 1 : 0;
        ASSERT_EQ(0, ioctlsocket(s, FIONBIO, &mode));
    }

    // select over one socket for writing and exceptions, as a time-out connect does.
    static int SelectConnect(SOCKET s, long seconds, bool& writable, bool& failed)
    {
        fd_set writeSet;
        fd_set exceptSet;
        FD_ZERO(&writeSet);
        FD_ZERO(&exceptSet);
        FD_SET(s, &writeSet);
        FD_SET(s, &exceptSet);
        timeval timeout{seconds, 0};
        // Winsock ignores select's first argument, hence 0. select rewrites both sets to hold only
        // the ready sockets, so FD_ISSET afterwards tells which condition fired. The result is 0
        // after the time-out.
        const int result = select(0, nullptr, &writeSet, &exceptSet, &timeout);
        writable = FD_ISSET(s, &writeSet) != 0;
        failed = FD_ISSET(s, &exceptSet) != 0;
        return result;
    }

    // Receives until `size` bytes arrived or the connection fails (fewer bytes then).
    static std::vector<char> ReceiveExactly(SOCKET s, size_t size)
    {
        std::vector<char> received(size);
        size_t total = 0;
        // A TCP recv may return fewer bytes than asked, so each call continues at total. A result
        // of 0 (orderly close) or SOCKET_ERROR records a non-fatal failure and stops, and the
        // shrink to total lets the caller's comparison show the shortfall.
        while (total < size) {
            const int count = recv(s, received.data() + total, static_cast<int>(size - total), 0);
            if (count <= 0) {
                ADD_FAILURE() << "recv: " << count << ", error " << WSAGetLastError();
                break;
            }
            total += static_cast<size_t>(count);
        }
        received.resize(total);
        return received;
    }

    static int SocketError(SOCKET s)
    {
        // Starts at -1 so that a failing getsockopt cannot read as "no error". SO_ERROR holds the
        // outcome of a finished non-blocking connect.
        int error = -1;
        int length = sizeof(error);
        EXPECT_EQ(0, getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length));
        return error;
    }

    std::vector<SOCKET> m_sockets;
};

TEST_F(SocketTest, NonBlockingConnectReportsProgressThenWritable)
{
    u_short port = 0;
    SOCKET listener = Listen(1, port);
    SOCKET client = NewTcpSocket();
    SetNonBlocking(client, true);

    // A non-blocking connect cannot finish inside the call. Its completion shows as writability
    // within the 10 s select, with SO_ERROR 0.
    ASSERT_EQ(SOCKET_ERROR, Connect(client, port));
    EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());

    bool writable = false;
    bool failed = false;
    EXPECT_EQ(1, SelectConnect(client, 10, writable, failed));
    EXPECT_TRUE(writable);
    EXPECT_FALSE(failed);
    EXPECT_EQ(0, SocketError(client));

    // Back to blocking, the connection carries data both ways.
    SetNonBlocking(client, false);
    // The connection already completed against the listen queue, so accept returns at once even
    // though it runs after select.
    SOCKET server = Track(accept(listener, nullptr, nullptr));
    EXPECT_EQ(5, send(client, "hello", 5, 0));
    // The buffer is zero-filled and larger than the 5 bytes, so the received text ends in a
    // terminator for EXPECT_STREQ.
    char buffer[8] = {};
    EXPECT_EQ(5, recv(server, buffer, sizeof(buffer), 0));
    EXPECT_STREQ("hello", buffer);
    EXPECT_EQ(2, send(server, "ok", 2, 0));
    EXPECT_EQ(2, recv(client, buffer, sizeof(buffer), 0));
}

TEST_F(SocketTest, RefusedNonBlockingConnectShowsOnlyAsException)
{
    const u_short port = ClosedPort();
    SOCKET client = NewTcpSocket();
    SetNonBlocking(client, true);

    ASSERT_EQ(SOCKET_ERROR, Connect(client, port));
    EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());

    // writable starts true so the check below proves that select removed the socket from the write
    // set.
    bool writable = true;
    bool failed = false;
    EXPECT_EQ(1, SelectConnect(client, 10, writable, failed));
    EXPECT_FALSE(writable);
    EXPECT_TRUE(failed);
    EXPECT_EQ(WSAECONNREFUSED, SocketError(client));
}

TEST_F(SocketTest, RefusedBlockingConnectFails)
{
    SOCKET client = NewTcpSocket();
    EXPECT_EQ(SOCKET_ERROR, Connect(client, ClosedPort()));
    EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
}

#ifndef _WIN32
// Linux drops a connection request that finds the accept queue full, so the connect stays pending
// (Windows refuses it instead).
TEST_F(SocketTest, PendingConnectTimesOutInSelect)
{
    u_short port = 0;
    // Backlog 0: the blocking connect below is queued and never accepted, so the next request
    // finds the queue full. The listener is tracked even though its handle is dropped here.
    Listen(0, port);
    SOCKET queued = NewTcpSocket();
    ASSERT_EQ(0, Connect(queued, port));

    SOCKET pending = NewTcpSocket();
    SetNonBlocking(pending, true);
    ASSERT_EQ(SOCKET_ERROR, Connect(pending, port));
    EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
    // A second connect while the first is still in progress reports WSAEALREADY instead of
    // starting over.
    EXPECT_EQ(SOCKET_ERROR, Connect(pending, port));
    EXPECT_EQ(WSAEALREADY, WSAGetLastError());

    // Both flags start true, so the zero-time-out select must clear them. A result of 0 means
    // neither condition holds, so the connect is still pending.
    bool writable = true;
    bool failed = true;
    EXPECT_EQ(0, SelectConnect(pending, 0, writable, failed));
    EXPECT_FALSE(writable);
    EXPECT_FALSE(failed);
}
#endif

TEST_F(SocketTest, OrderlyCloseReadsAsZero)
{
    SOCKET client;
    SOCKET server;
    ConnectedPair(client, server);
    EXPECT_EQ(3, send(server, "end", 3, 0));
    // SD_SEND ends the stream after the 3 queued bytes. The client reads the data first and then
    // gets 0 for the orderly end.
    EXPECT_EQ(0, shutdown(server, SD_SEND));

    char buffer[8];
    EXPECT_EQ(3, recv(client, buffer, sizeof(buffer), 0));
    EXPECT_EQ(0, recv(client, buffer, sizeof(buffer), 0));
}

TEST_F(SocketTest, AbortiveCloseResetsThePeerWithoutSignal)
{
    SOCKET client;
    SOCKET server;
    ConnectedPair(client, server);
    // l_onoff 1 with l_linger 0 makes closesocket reset the connection instead of closing it
    // gracefully.
    LINGER abortive{1, 0};
    ASSERT_EQ(0, setsockopt(server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                            sizeof(abortive)));
    ASSERT_EQ(0, closesocket(server));

    char buffer[8];
    const int received = recv(client, buffer, sizeof(buffer), 0);
    if (Quon::Test::RunningUnderWine()) {
        // Windows resets the peer; Wine's receive reports an orderly end of the stream instead.
        EXPECT_EQ(0, received);
    } else {
        EXPECT_EQ(SOCKET_ERROR, received);
        EXPECT_EQ(WSAECONNRESET, WSAGetLastError());
    }

    // Writing to the dead connection fails; it must not end the process with a signal.
    int result = 0;
    // Sends right after the reset may still be accepted locally. So up to three attempts are made,
    // stopping at the first SOCKET_ERROR, and either reset or abort is accepted as the error.
    for (int i = 0; i < 3 && result != SOCKET_ERROR; ++i)
        result = send(client, "x", 1, 0);
    EXPECT_EQ(SOCKET_ERROR, result);
    const int error = WSAGetLastError();
    EXPECT_TRUE(error == WSAECONNRESET || error == WSAECONNABORTED) << error;
}

TEST_F(SocketTest, CloseFromAnotherThreadWakesBlockedReceive)
{
    SOCKET client;
    SOCKET server;
    ConnectedPair(client, server);

    // entering is set just before recv. Waiting on it shows that the thread has started, not that
    // it has blocked.
    std::promise<void> entering;
    auto receiver = std::async(std::launch::async, [&] {
        char buffer[8];
        entering.set_value();
        return recv(client, buffer, sizeof(buffer), 0);
    });
    entering.get_future().wait();
    std::this_thread::sleep_for(50ms); // let it block; a later close is caught the same way
    ASSERT_EQ(0, closesocket(client));

    // The 10 s bound keeps a recv that is never woken from hanging the test. A ready future with
    // SOCKET_ERROR shows that the close ended the call.
    ASSERT_EQ(std::future_status::ready, receiver.wait_for(10s));
    EXPECT_EQ(SOCKET_ERROR, receiver.get());

    char buffer[8];
    // The closed handle is no longer a socket, so any further use, a second close included, fails
    // with WSAENOTSOCK. TearDown's own close of it goes unchecked.
    EXPECT_EQ(SOCKET_ERROR, recv(client, buffer, sizeof(buffer), 0));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
    EXPECT_EQ(SOCKET_ERROR, closesocket(client));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
}

TEST_F(SocketTest, BlockingSendDeliversLargeBufferWhole)
{
    SOCKET client;
    SOCKET server;
    ConnectedPair(client, server);
    // 4 << 20 is 4194304 bytes, filled with i * 7 truncated to char so the bytes vary along the
    // buffer.
    std::vector<char> data(4 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);

    // The blocking send runs on another thread because it cannot return until the receiver drains
    // the data. The main thread receives meanwhile, and afterwards send must report the whole
    // size.
    auto sender = std::async(std::launch::async,
                             [&] { return send(client, data.data(), static_cast<int>(data.size()), 0); });
    const std::vector<char> received = ReceiveExactly(server, data.size());
    EXPECT_EQ(static_cast<int>(data.size()), sender.get());
    EXPECT_EQ(data, received);
}

TEST_F(SocketTest, GatherSendDeliversItsPartsInOrder)
{
    SOCKET client;
    SOCKET server;
    ConnectedPair(client, server);
    // A small part, an empty one and one larger than the loopback buffers, so the send has to
    // go on from the middle of a part.
    std::string head = "head";
    std::vector<char> body(4 << 20);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 13);
    std::string tail = "tail";
    // The empty part has a null pointer and length 0 and must add no bytes. expected is 4 +
    // 4194304 + 4 = 4194312 bytes.
    WSABUF parts[] = {{static_cast<ULONG>(head.size()), head.data()},
                      {0, nullptr},
                      {static_cast<ULONG>(body.size()), body.data()},
                      {static_cast<ULONG>(tail.size()), tail.data()}};
    std::vector<char> expected(head.begin(), head.end());
    expected.insert(expected.end(), body.begin(), body.end());
    expected.insert(expected.end(), tail.begin(), tail.end());

    auto sender = std::async(std::launch::async, [&] {
        DWORD sent = 0;
        const int result = WSASend(client, parts, 4, &sent, 0, nullptr, nullptr);
        // A failure returns the negated error code, which can never equal the positive byte count
        // expected below.
        return result == 0 ? static_cast<long long>(sent) : -static_cast<long long>(WSAGetLastError());
    });
    const std::vector<char> received = ReceiveExactly(server, expected.size());
    EXPECT_EQ(static_cast<long long>(expected.size()), sender.get());
    EXPECT_EQ(expected, received);

    // Without a place for the count, and with no overlapped structure, nothing can be reported.
    EXPECT_EQ(SOCKET_ERROR, WSASend(client, parts, 1, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(WSAEFAULT, WSAGetLastError());
}

TEST_F(SocketTest, ReceiveTimeoutEndsAWaitingReceive)
{
    SOCKET client;
    SOCKET server;
    ConnectedPair(client, server);
    // SO_RCVTIMEO takes a DWORD in milliseconds. Nothing is ever sent to the client, so recv waits
    // about 100 ms and then fails with WSAETIMEDOUT.
    DWORD timeoutMs = 100;
    ASSERT_EQ(0, setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                            sizeof(timeoutMs)));
    char buffer[8];
    EXPECT_EQ(SOCKET_ERROR, recv(client, buffer, sizeof(buffer), 0));
    EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
}

TEST_F(SocketTest, KeepAliveValuesSwitchKeepAlive)
{
    SOCKET s = NewTcpSocket();
    // on starts TRUE, so the first query must overwrite it with the default, which is off.
    BOOL on = TRUE;
    int length = sizeof(on);
    ASSERT_EQ(0, getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), &length));
    EXPECT_FALSE(on);

    // The fields are onoff, keepalivetime and keepaliveinterval, the times in milliseconds: on,
    // 7200000 ms idle, 300 ms between probes. The ioctl has no output, so no output buffer is
    // given.
    tcp_keepalive values{1, 7200000, 300};
    DWORD returned = 0;
    ASSERT_EQ(0, WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof(values), nullptr, 0, &returned, nullptr,
                          nullptr));
    length = sizeof(on);
    ASSERT_EQ(0, getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), &length));
    EXPECT_TRUE(on);

#ifndef _WIN32
    // On this system the recorded state holds both the values asked for and the setting applied to
    // the socket.
    Quon::Platform::Win32Posix::SocketKeepAliveState state;
    ASSERT_TRUE(Quon::Platform::Win32Posix::GetSocketKeepAlive(s, state));
    EXPECT_EQ(1u, state.requestedOn);
    EXPECT_EQ(7200000u, state.requestedTimeMs);
    EXPECT_EQ(300u, state.requestedIntervalMs);
    EXPECT_TRUE(state.systemOn);
#endif

    // Switching keep-alive off through the same ioctl also clears SO_KEEPALIVE.
    values.onoff = 0;
    ASSERT_EQ(0, WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof(values), nullptr, 0, &returned, nullptr,
                          nullptr));
    length = sizeof(on);
    ASSERT_EQ(0, getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), &length));
    EXPECT_FALSE(on);
}

#ifndef _WIN32
// Windows sends ten probes at the given interval; Linux counts in whole seconds. The stand-in
// keeps the whole time Windows would take (idle time, then ten intervals): more probes of one
// second for an interval below a second, and the same time as the limit for data that is never
// acknowledged, which no probe covers.
TEST_F(SocketTest, KeepAliveValuesKeepTheWholeProbingTimeInWholeSeconds)
{
    struct Case {
        ULONG timeMs, intervalMs;
        int idleSeconds, intervalSeconds, probes;
        unsigned userTimeoutMs;
    };
    // An interval of 1500 ms becomes 1 s with 15 probes (10 × 1500 ms = 15 s), so the limit is 1 s
    // + 15 s = 16000 ms. An idle time of 500 ms is raised to 1 s, giving 1 s + 10 × 30 s = 301000
    // ms. In the same way 1 ms and 1 ms give 1 s idle, 1 probe and 2000 ms.
    const Case cases[] = {
        {1000, 300, 1, 1, 3, 4000},              // the TCP pipe's 1 s, 1 s and 3 probes
        {7200000, 1000, 7200, 1, 10, 7210000},   // the system's defaults
        {1000, 1500, 1, 1, 15, 16000},
        {500, 30000, 1, 30, 10, 301000},
        {1, 1, 1, 1, 1, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.timeMs) + " ms, " + std::to_string(c.intervalMs) + " ms");
        SOCKET s = NewTcpSocket();
        tcp_keepalive values{1, c.timeMs, c.intervalMs};
        DWORD returned = 0;
        ASSERT_EQ(0, WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof(values), nullptr, 0, &returned, nullptr,
                              nullptr));
        Quon::Platform::Win32Posix::SocketKeepAliveState state;
        ASSERT_TRUE(Quon::Platform::Win32Posix::GetSocketKeepAlive(s, state));
        EXPECT_EQ(c.idleSeconds, state.systemIdleSeconds);
        EXPECT_EQ(c.intervalSeconds, state.systemIntervalSeconds);
        EXPECT_EQ(c.probes, state.systemProbeCount);
        EXPECT_EQ(c.userTimeoutMs, state.systemUserTimeoutMs);

        // Switched off, nothing of it limits the connection any more.
        values.onoff = 0;
        ASSERT_EQ(0, WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof(values), nullptr, 0, &returned, nullptr,
                              nullptr));
        ASSERT_TRUE(Quon::Platform::Win32Posix::GetSocketKeepAlive(s, state));
        // Off means systemOn is false and no user time-out is left on the socket.
        EXPECT_FALSE(state.systemOn);
        EXPECT_EQ(0u, state.systemUserTimeoutMs);
    }
}
#endif

TEST_F(SocketTest, BadSocketsAndEmptySelectsAreRefused)
{
    SOCKET s = NewTcpSocket();
    ASSERT_EQ(0, closesocket(s));
    char buffer[4];
    // The handle was closed before this use, so send fails with WSAENOTSOCK.
    EXPECT_EQ(SOCKET_ERROR, send(s, buffer, 1, 0));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());

    fd_set readSet;
    FD_ZERO(&readSet);
    timeval timeout{0, 0};
    // With every set empty (the read set zeroed, the others null), Winsock select fails with
    // WSAEINVAL instead of returning 0.
    EXPECT_EQ(SOCKET_ERROR, select(0, &readSet, nullptr, nullptr, &timeout));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());

    // Putting the closed handle in the set changes the error to WSAENOTSOCK.
    FD_SET(s, &readSet);
    EXPECT_EQ(SOCKET_ERROR, select(0, &readSet, nullptr, nullptr, &timeout));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());

    EXPECT_EQ(SOCKET_ERROR, setsockopt(NewTcpSocket(), SOL_SOCKET, 0x7777, buffer, sizeof(int)));
    EXPECT_EQ(WSAENOPROTOOPT, WSAGetLastError());
}

TEST_F(SocketTest, ResolvesNumericAndRefusesUnknownHosts)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    // Numeric host and service strings are parsed without any name lookup. ai_addrlen is checked
    // before the cast so that the sockaddr_in read stays inside the returned block.
    ASSERT_EQ(0, getaddrinfo("127.0.0.7", "7381", &hints, &result));
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(AF_INET, result->ai_family);
    ASSERT_GE(result->ai_addrlen, sizeof(sockaddr_in));
    const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    EXPECT_EQ(AF_INET, address->sin_family);
    EXPECT_EQ(7381, ntohs(address->sin_port));
    EXPECT_EQ(0x7F000007u, ntohl(address->sin_addr.s_addr));
    // The list is freed before the second lookup reuses result.
    freeaddrinfo(result);

    result = nullptr;
    // A .invalid name does not resolve, and result must stay null on failure so there is nothing
    // to free.
    EXPECT_NE(0, getaddrinfo("no-such-host.invalid", nullptr, &hints, &result));
    EXPECT_EQ(nullptr, result);
}

TEST_F(SocketTest, AddressTextsRoundTrip)
{
    in_addr address{};
    ASSERT_EQ(1, inet_pton(AF_INET, "192.168.10.3", &address));
    EXPECT_EQ(0xC0A80A03u, ntohl(address.s_addr));
    char text[INET_ADDRSTRLEN];
    ASSERT_NE(nullptr, inet_ntop(AF_INET, &address, text, sizeof(text)));
    EXPECT_STREQ("192.168.10.3", text);

    // Three parts, or an octet above 255, are malformed text: the result is 0, not the -1 kept for
    // an unknown family.
    EXPECT_EQ(0, inet_pton(AF_INET, "192.168.10", &address));
    EXPECT_EQ(0, inet_pton(AF_INET, "300.1.1.1", &address));
    EXPECT_EQ(-1, inet_pton(12345, "1.2.3.4", &address));
    EXPECT_EQ(WSAEAFNOSUPPORT, WSAGetLastError());
    // Any dotted quad needs at least 8 bytes with its terminator, so a 4-byte buffer fails
    // whatever address holds.
    EXPECT_EQ(nullptr, inet_ntop(AF_INET, &address, text, 4));
}

} // namespace
