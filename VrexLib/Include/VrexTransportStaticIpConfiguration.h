#pragma once
// The static IP configuration: cameras on the network that a client names itself rather than
// leaving them to service discovery. One camera per line, "name|host|port":
// - a CR or an LF ends a line, so "\r\n" counts as two line ends; lines are numbered from 1;
// - lines are trimmed of blanks and tabs; empty lines and lines starting with "#" are skipped;
// - inside a field a backslash makes the next character literal ("a\|b" is the name "a|b");
// - each field is trimmed before its backslashes are resolved, so an escaped blank at either
//   end of a field is trimmed like any other, and a backslash left with nothing after it in its
//   field is itself literal;
// - the port may be left out or empty (7381); name and host may not, and there are at most
//   three fields;
// - a host that does not resolve drops its line without an error.
// Any malformed line throws for its line number, and nothing of the text is then taken.

#include "VrexTransportTcpMoniker.h"

#include <vector>

namespace Quon {
namespace Vrex {
namespace Transport {

// The monikers of a configuration text (null or empty: none), static flag 1, in line order.
// A malformed line throws ModuleError 0x650007 with the line number and the line's start as
// context.
std::vector<TcpMoniker> ParseStaticIpConfiguration(const char* text);

// Reads a configuration file whole and parses it (a null or empty UTF-8 path: none). A file
// that cannot be opened, sought or read throws StandardError; one of more than
// kMaxStaticIpConfigurationFileSize bytes throws ModuleError 0x6500CD.
std::vector<TcpMoniker> ReadStaticIpConfigurationFile(const char* path);

constexpr long kMaxStaticIpConfigurationFileSize = 10000;

} // namespace Transport
} // namespace Vrex
} // namespace Quon
