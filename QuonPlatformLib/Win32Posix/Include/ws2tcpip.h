#pragma once
// Win32Posix: the Winsock 2 TCP/IP additions: address resolution and address texts.
// Results of getaddrinfo are allocated by this layer and released by freeaddrinfo; families are
// the Windows values (AF_INET6 is 23). Errors are returned as Winsock codes (WSAHOST_NOT_FOUND...)
// and also set as the thread's last error.

#include "winsock2.h"

#define AI_PASSIVE 0x00000001
#define AI_CANONNAME 0x00000002
#define AI_NUMERICHOST 0x00000004
#define AI_NUMERICSERV 0x00000008

#define INET_ADDRSTRLEN 22
#define INET6_ADDRSTRLEN 65

typedef struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    size_t ai_addrlen;
    char* ai_canonname;
    struct sockaddr* ai_addr;
    struct addrinfo* ai_next;
} ADDRINFOA, *PADDRINFOA;

typedef const char* PCSTR;
typedef char* PSTR;

INT WINAPI getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints,
                       PADDRINFOA* ppResult);
void WINAPI freeaddrinfo(PADDRINFOA pAddrInfo);

// 1 on success, 0 when the text is not an address of the family, -1 (WSAEAFNOSUPPORT) for an
// unsupported family.
INT WINAPI inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf);
// The text, or null with WSAEAFNOSUPPORT or ERROR_INVALID_PARAMETER (buffer too small).
PCSTR WINAPI inet_ntop(INT Family, const VOID* pAddr, PSTR pStringBuf, size_t StringBufSize);
