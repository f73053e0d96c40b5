#pragma once
// Win32Posix: the keep-alive control of Winsock. SIO_KEEPALIVE_VALS maps onto the socket's
// keep-alive switch, TCP_KEEPIDLE and TCP_KEEPINTVL (whole seconds, rounded up) and a probe
// count of 10, as Windows probes ten times.

#include "winsock2.h"

struct tcp_keepalive {
    ULONG onoff;
    ULONG keepalivetime;     // idle time before the first probe, in ms
    ULONG keepaliveinterval; // time between probes, in ms
};

#define SIO_KEEPALIVE_VALS _WSAIOW(IOC_VENDOR, 4)
