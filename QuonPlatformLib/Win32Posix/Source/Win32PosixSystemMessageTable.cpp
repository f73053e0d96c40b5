/*
 * Maps a DWORD message code to a fixed English text for FormatMessageW. A code is first narrowed
 * if it is an HRESULT of facility Win32, then matched by a linear scan of one constant table that
 * holds Win32 codes, Winsock codes and a few whole COM HRESULTs. The texts are string literals, so
 * a returned pointer stays valid for the life of the process and needs no freeing. The table keeps
 * no state and needs no setup, so Find may be called from any thread at any time.
 */
#include "Win32PosixSystemMessageTable.h"

namespace Quon::Platform::Win32Posix {

namespace {

// One table row: the numeric code and its text, which is a literal with static storage.
struct SystemMessage {
    DWORD code;
    const wchar_t* text;
};

// The scan in Find stops at the first row whose code matches, so a code must appear only once;
// rows may be added in any order, though they are kept grouped and ascending. COM codes are stored
// whole, since their upper bits are not the facility Win32 pattern.
constexpr SystemMessage kMessages[] = {
    // Win32.
    {0, L"The operation succeeded."},
    {1, L"The function is not valid for this object."},
    {2, L"The file cannot be found."},
    {3, L"The path cannot be found."},
    {4, L"Too many files are open."},
    {5, L"Access was denied."},
    {6, L"The handle is not valid."},
    {8, L"There is not enough memory to carry out this command."},
    {13, L"The data is not valid."},
    {14, L"There is not enough memory to complete this operation."},
    {19, L"The medium is write-protected."},
    {21, L"The device is not ready."},
    {22, L"The device does not recognise the command."},
    {24, L"The length given for the request is not valid."},
    {31, L"A device attached to the system is not working."},
    {32, L"The file is in use by another process."},
    {38, L"The end of the file has been reached."},
    {50, L"The request is not supported."},
    {80, L"The file already exists."},
    {87, L"A parameter is not valid."},
    {109, L"The pipe has been closed."},
    {112, L"There is not enough space on the disk."},
    {120, L"This function is not available on this system."},
    {121, L"The time-out period of a semaphore has expired."},
    {122, L"The buffer given to the function is too small."},
    {123, L"The syntax of the file name, folder name or volume label is not valid."},
    {126, L"The module cannot be found."},
    {127, L"The procedure cannot be found."},
    {145, L"The folder is not empty."},
    {170, L"The resource is in use."},
    {183, L"The file or folder cannot be created because it already exists."},
    {193, L"The file is not a valid application or library."},
    {203, L"The environment option cannot be found."},
    {206, L"The file name or extension is too long."},
    {234, L"More data is available."},
    {259, L"No more data is available."},
    {267, L"The folder name is not valid."},
    {288, L"The caller does not own the mutex and cannot release it."},
    {299, L"Only part of the memory could be read or written."},
    {317, L"The message for this number cannot be found in the message table."},
    {487, L"The address is not valid."},
    {534, L"The result is too large for its type."},
    {995, L"The I/O operation was aborted because a thread ended or the application asked for it."},
    {996, L"The overlapped I/O event is not signalled."},
    {997, L"The overlapped I/O operation is in progress."},
    {998, L"The memory location cannot be accessed."},
    {1004, L"The flags are not valid."},
    {1113, L"A character has no mapping in the target code page."},
    {1167, L"The device is not connected."},
    {1168, L"The element cannot be found."},
    {1400, L"The window handle is not valid."},
    {1407, L"The window class cannot be found."},
    {1410, L"The window class already exists."},
    {1444, L"The thread identifier is not valid."},
    {1450, L"The system resources are not sufficient to complete the service."},
    {1460, L"The operation ended because its time-out period expired."},
    {1617, L"The device has been removed."},
    {1812, L"The module contains no resource data."},
    {1815, L"The resource has no text in the requested language."},

    // Windows Sockets.
    {10004, L"A blocking call was interrupted."},
    {10009, L"The file handle is not valid."},
    {10013, L"Access to the socket was denied."},
    {10014, L"A pointer argument of the call is not valid."},
    {10022, L"An argument is not valid."},
    {10024, L"Too many sockets are open."},
    {10035, L"The non-blocking socket operation cannot complete at once."},
    {10036, L"A blocking operation is already in progress."},
    {10037, L"An operation is already in progress on this non-blocking socket."},
    {10038, L"The operation was attempted on something that is not a socket."},
    {10039, L"A destination address is required."},
    {10040, L"The message is larger than the buffer or the protocol's limit."},
    {10041, L"The protocol type does not suit this socket."},
    {10042, L"The protocol option or level is unknown or not supported."},
    {10043, L"The protocol is not supported or not configured."},
    {10044, L"The socket type is not supported in this address family."},
    {10045, L"The operation is not supported for this type of socket."},
    {10046, L"The protocol family is not supported or not configured."},
    {10047, L"The address family is not supported by the protocol."},
    {10048, L"The socket address (protocol, network address and port) is already in use."},
    {10049, L"The requested address is not valid in its context."},
    {10050, L"The network is down."},
    {10051, L"The network cannot be reached."},
    {10052, L"The connection was broken by a keep-alive failure during an operation."},
    {10053, L"The connection was aborted by the software on this host."},
    {10054, L"The connection was reset by the remote host."},
    {10055, L"The system has no buffer space left or a queue is full."},
    {10056, L"The socket is already connected."},
    {10057, L"The socket is not connected."},
    {10058, L"The socket has been shut down in that direction."},
    {10059, L"There are too many references to a kernel object."},
    {10060, L"The connection attempt timed out: the remote host did not answer in time."},
    {10061, L"The remote host refused the connection."},
    {10062, L"The name cannot be translated."},
    {10063, L"The name is too long."},
    {10064, L"The remote host is down."},
    {10065, L"There is no route to the remote host."},
    {10091, L"The network subsystem is not ready."},
    {10092, L"This version of Windows Sockets is not supported."},
    {10093, L"Windows Sockets has not been started in this process."},
    {10101, L"The remote side is closing the connection."},
    {10109, L"The class type cannot be found."},
    {11001, L"The host is not known."},
    {11002, L"The host name cannot be resolved now; try again later."},
    {11003, L"An unrecoverable error occurred during a name lookup."},
    {11004, L"The name is valid but has no record of the requested type."},

    // COM.
    {0x80004001, L"The function is not implemented."},
    {0x80004003, L"The pointer is not valid."},
    {0x80004005, L"The operation failed for an unspecified reason."},
    {0x8000FFFF, L"An unexpected failure occurred."},
    {0x800401F3, L"The class string is not valid."},
};

// Keeps the severity, customer, facility and reserved bits and drops the low 16-bit code.
constexpr DWORD kFacilityWin32Mask = 0xFFFF0000u;
// The pattern an HRESULT shows when it wraps a Win32 error code in its low 16 bits.
constexpr DWORD kFacilityWin32Error = 0x80070000u;

} // namespace

// Returns null for any code that is not in the table, and the caller decides what to report then.
const wchar_t* SystemMessageTable::Find(DWORD code) {
    // Example: 0x80070005 masked is 0x80070000, so the code becomes 5 and the result is "Access
    // was denied.". By contrast, 0x80004005 masked is 0x80000000, so it is looked up whole and
    // finds its own COM row.
    if ((code & kFacilityWin32Mask) == kFacilityWin32Error) {
        code &= 0xFFFFu;
    }
    // A linear scan over about 120 rows; it is only reached when a message text is asked for.
    for (const SystemMessage& message : kMessages) {
        if (message.code == code) {
            return message.text;
        }
    }
    return nullptr;
}

} // namespace Quon::Platform::Win32Posix
