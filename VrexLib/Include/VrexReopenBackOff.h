#pragma once
// The pause before an agent opens its channels again after their link went down or could not be
// opened. The first open after a link that stayed up goes at once; each further one waits twice
// as long as the one before, from kFirstDelayMs up to kLongestDelayMs. Only a link that stays up
// for kSteadyLinkMs counts as a success and starts the pauses over: a camera that ends every link
// soon after it opens (a malformed message after each open) then costs an open every few seconds
// instead of dozens a second, and one that refuses the channels for a while is asked again soon
// after it answers again.
//
// One object per agent run, used only by the thread that opens the agent's channels.

#include "QuonPlatformBaseWaitObject.h"
#include "QuonUniversalWCharString.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

class ReopenBackOff {
public:
    static constexpr std::uint32_t kFirstDelayMs = 100;
    static constexpr std::uint32_t kLongestDelayMs = 3200;
    static constexpr std::uint64_t kSteadyLinkMs = 1000;

    // `prefix` begins the log line ("Vrex ch4 "), `channels` names what is opened again
    // ("channels", "channel").
    ReopenBackOff(const wchar_t* prefix, const wchar_t* channels);

    // The pause before the next open; 0 while it goes at once.
    std::uint32_t GetDelayMs() const { return m_delayMs; }
    // With a pause due, logs it as a warning and waits it out; false when `stop` ended the wait
    // first. Without one, returns true at once.
    bool WaitOut(Platform::BaseWaitObject& stop) const;
    // The open failed: the next pause is longer.
    void OpenFailed();
    // The link came up, and went down again, at these ticks (Platform::GetTickMilliseconds).
    void LinkUp(std::uint64_t nowTick);
    void LinkDown(std::uint64_t nowTick);

private:
    void Lengthen();

    const Universal::WCharString m_prefix;
    const Universal::WCharString m_channels;
    std::uint32_t m_delayMs = 0;
    std::uint64_t m_upSinceTick = 0;
};

} // namespace Vrex
} // namespace Quon
