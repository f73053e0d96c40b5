#pragma once
// SdkLifetime: the SDK's open state for the exported interface. Constructing it opens the SDK
// and registers the default object factory; destroying it, at process exit, closes the SDK.

namespace Quon {
namespace CameraSdk {

class SdkLifetime {
public:
    // Throws an SdkException when opening fails.
    SdkLifetime();
    SdkLifetime(const SdkLifetime&) = delete;
    SdkLifetime& operator=(const SdkLifetime&) = delete;
    ~SdkLifetime();
};

} // namespace CameraSdk
} // namespace Quon
