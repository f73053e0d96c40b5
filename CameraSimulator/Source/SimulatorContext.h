#pragma once
// What every link of one simulator shares: the configuration, the scripted behaviour, the
// record, the read gate, the send pace and the message router with the camera's services. Owned
// by the CameraSimulator; its links hold a reference and are all joined before it goes.

#include "ActivityRecorder.h"
#include "CameraSimulator.h"
#include "ChannelScript.h"
#include "DataRouting.h"
#include "MessageRouter.h"
#include "PatternCache.h"
#include "ReadGate.h"
#include "SendPace.h"
#include "SimulatorConfig.h"

#include <array>
#include <cstdint>
#include <utility>

namespace Quon {
namespace Simulator {

struct SimulatorContext {
    SimulatorContext(const SimulatorConfig& configuration, const std::array<std::uint8_t, 32>& digest,
                     CameraSimulator::LogHandler logHandler)
        : config(configuration), expectedDigest(digest), log(std::move(logHandler)), messages(recorder, log)
    {
    }

    const SimulatorConfig config;
    // The digest the OpenRequests of the code-carrying channels must have: of the code, or 32
    // zero bytes without one.
    const std::array<std::uint8_t, 32> expectedDigest;
    const CameraSimulator::LogHandler log;
    ChannelScript script;
    DataRouting dataRouting;
    ActivityRecorder recorder;
    ReadGate readGate;
    SendPace sendPace;
    // The content every image and live-view picture is cut from.
    PatternCache patterns;
    // Services are registered while the simulator is constructed, before any link starts.
    MessageRouter messages;

    // What an OpenRequest on the channel must carry: enumeration (0.0) and development (255.0)
    // are opened without the code, with 32 zero bytes; every other channel carries its digest.
    std::array<std::uint8_t, 32> ExpectedDigest(std::uint8_t channel, std::uint8_t subChannel) const
    {
        const bool withoutCode = subChannel == 0 && (channel == 0 || channel == 255);
        return withoutCode ? std::array<std::uint8_t, 32>{} : expectedDigest;
    }

    void Log(const std::string& line) const
    {
        if (log)
            log(line);
    }
};

} // namespace Simulator
} // namespace Quon
