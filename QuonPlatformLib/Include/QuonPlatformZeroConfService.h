#pragma once
// The records of ZeroConf service discovery: ServiceMoniker names one announced service,
// ServiceEnumFilter one service type to browse for, ResolveResult what resolving a service gives.

#include "QuonUniversalString.h"

#include <cstdint>
#include <vector>

namespace Quon {
namespace Platform {
namespace ZeroConfig {

struct ServiceMoniker {
    Quon::Universal::CharString m_name;
    Quon::Universal::CharString m_type;
    Quon::Universal::CharString m_domain;
    std::int32_t m_interfaceIndex = 0;
};

struct ServiceEnumFilter {
    Quon::Universal::CharString m_type;
    std::int32_t m_interfaceIndex = 0;
};

struct ResolveResult {
    Quon::Universal::CharString m_fullName;
    Quon::Universal::CharString m_hostTarget;
    std::uint32_t m_port = 0;
    std::uint32_t m_interfaceIndex = 0;
    std::vector<Quon::Universal::CharString> m_txtEntries;

    // The service's TXT record, raw and as its lines. No discovery backend here yields one:
    // both throw ModuleError 0x650001.
    std::vector<std::uint8_t> GetTXTData() const;
    std::vector<Quon::Universal::CharString> GetTXTLines() const;
};

// Two services are the same when all four members are equal.
bool IsSameEntry(const ServiceMoniker& first, const ServiceMoniker& second);
bool operator==(const ServiceMoniker& first, const ServiceMoniker& second);
bool operator==(const ServiceEnumFilter& first, const ServiceEnumFilter& second);
// By type text (bytewise), then interface index.
bool operator<(const ServiceEnumFilter& first, const ServiceEnumFilter& second);

} // namespace ZeroConfig
} // namespace Platform
} // namespace Quon
