// Win32Posix: the Winsock functions. Each looks its socket up in the socket table, lets the
// socket object do the work on Linux and turns the result into the Winsock return convention
// with the thread's last error.

#include <mstcpip.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Win32PosixSocketControl.h"
#include "Win32PosixSocketSystem.h"
#include "Win32PosixSocketObject.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Win32Posix = Quon::Platform::Win32Posix;
using Win32Posix::EnumSocketOption;
using Win32Posix::SocketObject;

namespace {

// Raised by each successful WSAStartup; socket and getaddrinfo refuse to work while it is 0.
std::atomic<int> g_startupCount{0};

// The highest version offered; any request above 2.2 is answered with 2.2.
constexpr WORD kHighestVersion = MAKEWORD(2, 2);

// The error goes into the thread's last error, which is also what WSAGetLastError reads.
int Fail(int error)
{
    SetLastError(static_cast<DWORD>(error));
    return SOCKET_ERROR;
}

// A failure of the resolver functions, which return their error as well.
int FailResolve(int error)
{
    SetLastError(static_cast<DWORD>(error));
    return error;
}

// Like Windows, a call that succeeds leaves the last error as it was.
int Complete(int error)
{
    return error == 0 ? 0 : Fail(error);
}

std::shared_ptr<SocketObject> FindSocket(SOCKET s)
{
    // A value that was never issued or is already closed is not in the registry and gives
    // WSAENOTSOCK.
    std::shared_ptr<SocketObject> socket = SocketObject::Registry().Find(s);
    if (!socket)
        SetLastError(WSAENOTSOCK);
    return socket;
}

// send and recv: the count moved, or SOCKET_ERROR with the last error.
template <class Operation>
int Transfer(SOCKET s, int length, Operation operation)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    // A negative length is refused before the operation runs.
    if (length < 0)
        return Fail(WSAEINVAL);
    int count = 0;
    // The operation returns 0 or a Winsock error, and on success it fills count with the bytes
    // moved.
    if (const int error = operation(*socket, count))
        return Fail(error);
    return count;
}

bool IsStarted()
{
    if (g_startupCount.load() > 0)
        return true;
    SetLastError(WSANOTINITIALISED);
    return false;
}

struct KnownOption {
    int level;
    int name;
    EnumSocketOption option;
};

// OptionOf uses the first pair that matches; any pair not listed here makes setsockopt and
// getsockopt fail.
const KnownOption kKnownOptions[] = {
    {SOL_SOCKET, SO_KEEPALIVE, EnumSocketOption::kKeepAlive},
    {SOL_SOCKET, SO_LINGER, EnumSocketOption::kLinger},
    {SOL_SOCKET, SO_REUSEADDR, EnumSocketOption::kReuseAddress},
    {SOL_SOCKET, SO_SNDBUF, EnumSocketOption::kSendBuffer},
    {SOL_SOCKET, SO_RCVBUF, EnumSocketOption::kReceiveBuffer},
    {SOL_SOCKET, SO_SNDTIMEO, EnumSocketOption::kSendTimeout},
    {SOL_SOCKET, SO_RCVTIMEO, EnumSocketOption::kReceiveTimeout},
    {SOL_SOCKET, SO_ERROR, EnumSocketOption::kError},
    {SOL_SOCKET, SO_TYPE, EnumSocketOption::kType},
    {IPPROTO_TCP, TCP_NODELAY, EnumSocketOption::kNoDelay},
};

// The option of a (level, name) pair; false with the Winsock error for one this layer does not
// know (an unknown level is invalid, an unknown name at a known level is no such option).
bool OptionOf(int level, int name, EnumSocketOption& option, int& error)
{
    for (const KnownOption& known : kKnownOptions) {
        if (known.level == level && known.name == name) {
            option = known.option;
            return true;
        }
    }
    // For example, (SOL_SOCKET, SO_BROADCAST) gives WSAENOPROTOOPT and (IPPROTO_IP, anything)
    // gives WSAEINVAL.
    error = level == SOL_SOCKET || level == IPPROTO_TCP ? WSAENOPROTOOPT : WSAEINVAL;
    return false;
}

// setsockopt and getsockopt: 0, or SOCKET_ERROR with the last error.
template <class Operation>
int OnOption(SOCKET s, int level, int name, Operation operation)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    EnumSocketOption option;
    int error = 0;
    if (!OptionOf(level, name, option, error))
        return Fail(error);
    return Complete(operation(*socket, option));
}

// Adds the sockets of one set to the select entries, merging repeated sockets.
int CollectSet(const fd_set* set, bool SocketObject::SelectEntry::*want,
               std::vector<SocketObject::SelectEntry>& entries, std::vector<SOCKET>& handles)
{
    if (set == nullptr)
        return 0;
    // A count above FD_SETSIZE is refused before fd_array is read past its end.
    if (set->fd_count > FD_SETSIZE)
        return WSAEINVAL;
    for (u_int i = 0; i < set->fd_count; ++i) {
        const SOCKET handle = set->fd_array[i];
        // handles runs parallel to entries, index for index. A socket that appears in several
        // sets, or twice in one set, gets a single entry with several want flags set.
        const auto known = std::find(handles.begin(), handles.end(), handle);
        if (known != handles.end()) {
            entries[static_cast<size_t>(known - handles.begin())].*want = true;
            continue;
        }
        std::shared_ptr<SocketObject> socket = SocketObject::Registry().Find(handle);
        // One unknown socket fails the whole select; the caller then drops the entries already
        // collected.
        if (!socket)
            return WSAENOTSOCK;
        SocketObject::SelectEntry entry;
        entry.socket = std::move(socket);
        entry.*want = true;
        entries.push_back(std::move(entry));
        handles.push_back(handle);
    }
    return 0;
}

// Leaves in the set only its sockets that are ready in the given way.
void KeepReady(fd_set* set, bool SocketObject::SelectEntry::*ready,
               const std::vector<SocketObject::SelectEntry>& entries, const std::vector<SOCKET>& handles)
{
    if (set == nullptr)
        return;
    u_int kept = 0;
    for (u_int i = 0; i < set->fd_count; ++i) {
        // Each socket here was added by CollectSet from this same set, so the search always finds
        // it. The set is compacted in place and keeps its order: [A, B, C] with only C ready
        // becomes [C] with fd_count 1.
        const auto known = std::find(handles.begin(), handles.end(), set->fd_array[i]);
        if (entries[static_cast<size_t>(known - handles.begin())].*ready)
            set->fd_array[kept++] = set->fd_array[i];
    }
    set->fd_count = kept;
}

} // namespace

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData)
{
    // The low byte is the major version, so a request for major version 0 is refused.
    if (LOBYTE(wVersionRequested) < 1)
        return WSAVERNOTSUPPORTED;
    if (lpWSAData == nullptr)
        return WSAEFAULT;
    // 3.0 or 2.3 counts as newer and gets 2.2, while a request for 1.1 is granted as 1.1.
    const bool newer = LOBYTE(wVersionRequested) > 2 ||
                       (LOBYTE(wVersionRequested) == 2 && HIBYTE(wVersionRequested) > 2);
    std::memset(lpWSAData, 0, sizeof(*lpWSAData));
    lpWSAData->wVersion = newer ? kHighestVersion : wVersionRequested;
    lpWSAData->wHighVersion = kHighestVersion;
    std::strcpy(lpWSAData->szDescription, "Win32Posix sockets over Linux");
    std::strcpy(lpWSAData->szSystemStatus, "Running");
    // The count is raised only once every check has passed.
    ++g_startupCount;
    return 0;
}

int WINAPI WSAGetLastError(void)
{
    // Winsock errors share the thread's last error with the rest of the layer.
    return static_cast<int>(GetLastError());
}

void WINAPI WSASetLastError(int iError)
{
    SetLastError(static_cast<DWORD>(iError));
}

int WINAPI __WSAFDIsSet(SOCKET fd, fd_set* set)
{
    // A null set gives 0, and the scan stops at FD_SETSIZE even if fd_count claims more.
    for (u_int i = 0; set != nullptr && i < set->fd_count && i < FD_SETSIZE; ++i) {
        if (set->fd_array[i] == fd)
            return 1;
    }
    return 0;
}

SOCKET WINAPI socket(int af, int type, int protocol)
{
    if (!IsStarted())
        return INVALID_SOCKET;
    int error = 0;
    std::shared_ptr<SocketObject> created = SocketObject::Create(af, type, protocol, error);
    if (!created) {
        SetLastError(static_cast<DWORD>(error));
        return INVALID_SOCKET;
    }
    // The SOCKET value returned is the registry value.
    return SocketObject::Registry().Insert(std::move(created));
}

int WINAPI closesocket(SOCKET s)
{
    // Removing the socket first means no later call can find it. Callers that already hold the
    // shared pointer keep the object alive until they release it.
    std::shared_ptr<SocketObject> socket = SocketObject::Registry().Remove(s);
    if (!socket)
        return Fail(WSAENOTSOCK);
    socket->Cancel();
    return 0;
}

int WINAPI shutdown(SOCKET s, int how)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    return socket ? Complete(socket->Shutdown(how)) : SOCKET_ERROR;
}

int WINAPI ioctlsocket(SOCKET s, long cmd, u_long* argp)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    // Only FIONBIO is supported. Both sides are compared as LONG so the command matches whatever
    // width long has.
    if (static_cast<LONG>(cmd) != static_cast<LONG>(FIONBIO))
        return Fail(WSAEINVAL);
    if (argp == nullptr)
        return Fail(WSAEFAULT);
    // Any nonzero argument turns non-blocking mode on.
    socket->SetNonBlocking(*argp != 0);
    return 0;
}

int WINAPI WSAIoctl(SOCKET s, DWORD dwIoControlCode, LPVOID lpvInBuffer, DWORD cbInBuffer,
                    LPVOID /*lpvOutBuffer*/, DWORD /*cbOutBuffer*/, LPDWORD lpcbBytesReturned,
                    LPWSAOVERLAPPED lpOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    if (dwIoControlCode != SIO_KEEPALIVE_VALS)
        return Fail(WSAEINVAL);
    if (lpOverlapped != nullptr || lpCompletionRoutine != nullptr)
        return Fail(WSAEOPNOTSUPP);
    if (lpvInBuffer == nullptr || cbInBuffer < sizeof(tcp_keepalive))
        return Fail(WSAEFAULT);
    tcp_keepalive values;
    // The values are copied instead of read through a cast, so an unaligned input buffer still
    // works.
    std::memcpy(&values, lpvInBuffer, sizeof(values));
    // Nothing is written to the output buffer, so the byte count is 0.
    if (lpcbBytesReturned != nullptr)
        *lpcbBytesReturned = 0;
    return Complete(socket->SetKeepAliveValues(values.onoff, values.keepalivetime, values.keepaliveinterval));
}

int WINAPI bind(SOCKET s, const struct sockaddr* name, int namelen)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    return socket ? Complete(socket->Bind(name, namelen)) : SOCKET_ERROR;
}

int WINAPI listen(SOCKET s, int backlog)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    return socket ? Complete(socket->Listen(backlog)) : SOCKET_ERROR;
}

SOCKET WINAPI accept(SOCKET s, struct sockaddr* addr, int* addrlen)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    if (!socket)
        return INVALID_SOCKET;
    int error = 0;
    std::shared_ptr<SocketObject> accepted = socket->Accept(addr, addrlen, error);
    if (!accepted) {
        SetLastError(static_cast<DWORD>(error));
        return INVALID_SOCKET;
    }
    return SocketObject::Registry().Insert(std::move(accepted));
}

int WINAPI connect(SOCKET s, const struct sockaddr* name, int namelen)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    return socket ? Complete(socket->Connect(name, namelen)) : SOCKET_ERROR;
}

int WINAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    return socket ? Complete(socket->GetLocalName(name, namelen)) : SOCKET_ERROR;
}

int WINAPI getpeername(SOCKET s, struct sockaddr* name, int* namelen)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    return socket ? Complete(socket->GetPeerName(name, namelen)) : SOCKET_ERROR;
}

int WINAPI send(SOCKET s, const char* buf, int len, int flags)
{
    return Transfer(s, len, [&](SocketObject& socket, int& sent) { return socket.Send(buf, len, flags, sent); });
}

int WINAPI WSASend(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, LPDWORD lpNumberOfBytesSent,
                   DWORD dwFlags, LPWSAOVERLAPPED lpOverlapped,
                   LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine)
{
    std::shared_ptr<SocketObject> socket = FindSocket(s);
    if (!socket)
        return SOCKET_ERROR;
    if (lpOverlapped != nullptr || lpCompletionRoutine != nullptr)
        return Fail(WSAEOPNOTSUPP);
    if ((lpBuffers == nullptr && dwBufferCount > 0) || lpNumberOfBytesSent == nullptr)
        return Fail(WSAEFAULT);
    // SendParts takes an int count, so larger counts are refused here.
    if (dwBufferCount > static_cast<DWORD>(INT_MAX))
        return Fail(WSAEINVAL);
    // The simulator sends a packet as a few parts on every write: keep those off the heap.
    constexpr DWORD kPartsOnStack = 8;
    iovec partsOnStack[kPartsOnStack];
    // The vector allocates only above 8 parts: 3 buffers use the stack array, while 12 use a
    // 12-element vector.
    std::vector<iovec> partsOnHeap(dwBufferCount > kPartsOnStack ? dwBufferCount : 0);
    iovec* parts = dwBufferCount > kPartsOnStack ? partsOnHeap.data() : partsOnStack;
    for (DWORD i = 0; i < dwBufferCount; ++i) {
        // A null buffer is accepted only when its length is 0.
        if (lpBuffers[i].buf == nullptr && lpBuffers[i].len > 0)
            return Fail(WSAEFAULT);
        parts[i] = iovec{lpBuffers[i].buf, lpBuffers[i].len};
    }
    int sent = 0;
    // The byte count is written only when the send succeeds.
    if (const int error = socket->SendParts(parts, static_cast<int>(dwBufferCount),
                                            static_cast<int>(dwFlags), sent))
        return Fail(error);
    *lpNumberOfBytesSent = static_cast<DWORD>(sent);
    return 0;
}

int WINAPI recv(SOCKET s, char* buf, int len, int flags)
{
    return Transfer(s, len, [&](SocketObject& socket, int& received) {
        return socket.Receive(buf, len, flags, received);
    });
}

int WINAPI select(int /*nfds*/, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                  const struct timeval* timeout)
{
    std::vector<SocketObject::SelectEntry> entries;
    std::vector<SOCKET> handles;
    // Each set adds its sockets with its own want flag, in the order read, write, except.
    for (const auto& [set, want] : {std::make_pair(readfds, &SocketObject::SelectEntry::wantRead),
                                    std::make_pair(writefds, &SocketObject::SelectEntry::wantWrite),
                                    std::make_pair(exceptfds, &SocketObject::SelectEntry::wantExcept)}) {
        if (const int error = CollectSet(set, want, entries, handles))
            return Fail(error);
    }
    // Windows refuses a select without any socket.
    if (entries.empty())
        return Fail(WSAEINVAL);
    int timeoutMs = -1;
    if (timeout != nullptr) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0)
            return Fail(WSAEINVAL);
        // Microseconds are rounded up to whole milliseconds: 1 s and 1500 us give 1000 + 2 = 1002
        // ms, and 1 us gives 1 ms rather than 0. The result is capped at 0x7FFFFFFF; a null
        // timeout leaves -1.
        const long long ms = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
        timeoutMs = static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF));
    }
    const int result = SocketObject::Select(entries, timeoutMs);
    // Select returns the count of ready sockets, or a Winsock error negated.
    if (result < 0)
        return Fail(-result);
    // The caller's sets are rewritten only after a successful Select; on any failure they stay as
    // given.
    KeepReady(readfds, &SocketObject::SelectEntry::readable, entries, handles);
    KeepReady(writefds, &SocketObject::SelectEntry::writable, entries, handles);
    KeepReady(exceptfds, &SocketObject::SelectEntry::exception, entries, handles);
    return result;
}

int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    return OnOption(s, level, optname, [&](SocketObject& socket, EnumSocketOption option) {
        return socket.SetOption(option, optval, optlen);
    });
}

int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen)
{
    return OnOption(s, level, optname, [&](SocketObject& socket, EnumSocketOption option) {
        return socket.GetOption(option, optval, optlen);
    });
}

INT WINAPI getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult)
{
    if (ppResult == nullptr)
        return FailResolve(WSAEFAULT);
    *ppResult = nullptr;
    if (!IsStarted())
        return WSANOTINITIALISED;
    if (pNodeName == nullptr && pServiceName == nullptr)
        return FailResolve(WSAHOST_NOT_FOUND);
    Win32Posix::ResolveHints hints;
    if (pHints != nullptr) {
        hints.flags = pHints->ai_flags;
        hints.family = pHints->ai_family;
        hints.socketType = pHints->ai_socktype;
        hints.protocol = pHints->ai_protocol;
    }
    std::vector<Win32Posix::ResolvedAddress> resolved;
    // Hints are passed only when the caller gave some, and null otherwise.
    const int error = Win32Posix::ResolveAddresses(pNodeName, pServiceName, pHints != nullptr ? &hints : nullptr,
                                                    resolved);
    if (error != 0)
        return FailResolve(error);
    // Each record is one block: the record, its address, then its canonical name.
    PADDRINFOA* tail = ppResult;
    for (const Win32Posix::ResolvedAddress& entry : resolved) {
        // The size includes the terminator; an empty name adds no space and leaves ai_canonname
        // null as calloc set it.
        const size_t nameSize = entry.canonicalName.empty() ? 0 : entry.canonicalName.size() + 1;
        // An IPv4 sockaddr of 16 bytes with the name "host" takes sizeof(ADDRINFOA) + 16 + 5
        // bytes. calloc also zeroes ai_next and ai_canonname.
        char* block = static_cast<char*>(std::calloc(1, sizeof(ADDRINFOA) + entry.address.size() + nameSize));
        if (block == nullptr) {
            // Frees the records already linked from *ppResult; if this is the first record, the
            // list is empty and nothing is freed.
            freeaddrinfo(*ppResult);
            *ppResult = nullptr;
            return FailResolve(WSA_NOT_ENOUGH_MEMORY);
        }
        ADDRINFOA* record = reinterpret_cast<ADDRINFOA*>(block);
        record->ai_flags = entry.flags;
        record->ai_family = entry.family;
        record->ai_socktype = entry.socketType;
        record->ai_protocol = entry.protocol;
        record->ai_addrlen = entry.address.size();
        record->ai_addr = reinterpret_cast<sockaddr*>(block + sizeof(ADDRINFOA));
        std::memcpy(record->ai_addr, entry.address.data(), entry.address.size());
        if (nameSize != 0) {
            record->ai_canonname = block + sizeof(ADDRINFOA) + entry.address.size();
            std::memcpy(record->ai_canonname, entry.canonicalName.c_str(), nameSize);
        }
        *tail = record;
        tail = &record->ai_next;
    }
    return 0;
}

void WINAPI freeaddrinfo(PADDRINFOA pAddrInfo)
{
    // Each record was allocated by getaddrinfo as one block, so one free per record also releases
    // its address and name.
    while (pAddrInfo != nullptr) {
        ADDRINFOA* next = pAddrInfo->ai_next;
        std::free(pAddrInfo);
        pAddrInfo = next;
    }
}

INT WINAPI inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf)
{
    if (pszAddrString == nullptr || pAddrBuf == nullptr)
        return Fail(WSAEFAULT);
    // A negative result means the family is not supported; any other result is returned as it is.
    const int result = Win32Posix::ParseAddressText(Family, pszAddrString, pAddrBuf);
    if (result < 0)
        return Fail(WSAEAFNOSUPPORT);
    return result;
}

PCSTR WINAPI inet_ntop(INT Family, const VOID* pAddr, PSTR pStringBuf, size_t StringBufSize)
{
    // Any nonzero error gives a null result with that error as the last error.
    const int error = Win32Posix::FormatAddressText(Family, pAddr, pStringBuf, StringBufSize);
    if (error != 0) {
        SetLastError(static_cast<DWORD>(error));
        return nullptr;
    }
    return pStringBuf;
}

// Copies the keepalive state of a live socket; an unknown socket gives false with WSAENOTSOCK.
bool Quon::Platform::Win32Posix::GetSocketKeepAlive(UINT_PTR socket, SocketKeepAliveState& state)
{
    std::shared_ptr<SocketObject> found = FindSocket(socket);
    if (!found)
        return false;
    state = found->GetKeepAliveState();
    return true;
}
