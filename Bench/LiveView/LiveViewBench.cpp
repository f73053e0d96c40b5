// Live-view frames of 1 MiB from the simulated camera, sent as fast as the host acknowledges
// them, through the live-view agent to its image-data receiver, over loopback TCP or the virtual
// USB bus, beside the raw baseline of the same link for the same bytes measured in the same run
// (see ImageTransferBench). Frames per second, MB/s and the ratio, in rounds, in turn (the order
// reversed every other round), after a short warm-up of each that is not counted. Each round
// links up afresh; the clock runs from the first frame's delivery, which makes the pool's
// buffers, until the last counted one. Each frame is checked for its LVIM header, its number and
// a sample of its picture's bytes.
//
// Usage: LiveViewBench [tcp|usb, default tcp] [frames per round, default 256] [rounds, default 5]

#include "BenchSupport.h"
#include "QuonUniversalUniversalError.h"
#include "SimulatedCameraLink.h"
#include "SimulatedContent.h"
#include "VrexLiveViewAgent.h"
#include "VrexLiveViewImage.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using Quon::Bench::Clock;
using Quon::Bench::kMiB;
namespace Content = Quon::Simulator::SimulatedContent;

namespace {

// A compressed picture makes the whole LVIM file exactly 1 MiB.
const std::uint32_t kFrameFileSize = kMiB;
const std::uint32_t kPictureSize = kFrameFileSize - std::uint32_t(Content::kFrameHeaderSize);
const std::uint32_t kSampledBytes = 64;
const auto kFrameTimeout = std::chrono::seconds(60);

Content::FrameRecipe Recipe()
{
    Content::FrameRecipe recipe;
    recipe.format = Content::kFrameFormat_Compressed;
    recipe.compressedSize = kPictureSize;
    return recipe;
}

// Counts the frames the agent delivers and checks each; also hears the configuration the camera
// echoes.
class FrameCounter {
public:
    void OnImage(std::uint32_t id, const void* data, std::uint32_t size, const wchar_t*)
    {
        const bool good = size == kFrameFileSize && FrameMatches(id, static_cast<const std::uint8_t*>(data), size);
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The camera sends every frame after the host acknowledged the one before; none is
        // skipped on the way.
        const bool inOrder = id == m_lastId + 1;
        m_lastId = id;
        ++m_frames;
        m_bad += good && inOrder ? 0 : 1;
        m_changed.notify_all();
    }

    void OnNotify(std::uint32_t code, const void* data)
    {
        if (code != Quon::Vrex::LiveViewAgent::kNotify_Configuration)
            return;
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_format = static_cast<const Quon::Vrex::LiveViewConfiguration*>(data)->format;
        m_changed.notify_all();
    }

    // False when the time ran out or a frame was wrong.
    bool WaitForFrames(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kFrameTimeout, [&] { return m_frames >= count || m_bad > 0; }) && m_bad == 0;
    }

    bool WaitForFormat(std::uint32_t format)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kFrameTimeout, [&] { return m_format == format; });
    }

private:
    static bool FrameMatches(std::uint32_t id, const std::uint8_t* data, std::uint32_t size)
    {
        Quon::Vrex::LiveViewImage image;
        image.Attach(data, size, false);
        try {
            image.Validate();
        } catch (const Quon::Universal::UniversalError&) {
            return false;
        }
        if (image.GetFrameNumber() != id || image.GetImageSize() != kPictureSize)
            return false;
        const std::uint8_t* picture = image.GetImageData();
        const Content::FrameRecipe recipe = Recipe();
        for (std::uint32_t k = 0; k < kSampledBytes; ++k) {
            const std::uint32_t i = std::uint32_t(std::uint64_t(k) * (kPictureSize - 1) / (kSampledBytes - 1));
            if (picture[i] != Content::FramePictureByte(recipe, id, i))
                return false;
        }
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_frames = 0;
    std::size_t m_bad = 0;
    std::uint32_t m_lastId = 0;
    std::uint32_t m_format = 0;
};

// Frames per second over `count` frames after the first.
double ReceiveFrames(Quon::Test::EnumLinkKind kind, std::size_t count)
{
    Quon::Test::SimulatedCameraLink link(Quon::Simulator::SimulatorConfig(), kind);
    link.Camera().SetRecordData(false);
    link.Camera().SetRecordTransferMessages(false);
    Quon::Simulator::LiveViewFrameSettings settings = link.Camera().LiveView().FrameSettings();
    settings.compressedSize = kPictureSize;
    settings.framesPerSecond = 0;
    link.Camera().LiveView().SetFrameSettings(settings);
    if (!link.Connect())
        throw std::runtime_error("connect");
    FrameCounter counter;
    Quon::Vrex::LiveViewAgent agent(std::make_shared<Quon::Vrex::Allocator>(), link.Transport(), link.Transport());
    agent.SetImageDataReceiver(Quon::Vrex::LiveViewAgent::ImageDataReceiver(&counter, &FrameCounter::OnImage));
    agent.SetNotifyCallback(Quon::Vrex::LiveViewAgent::NotifyCallback(&counter, &FrameCounter::OnNotify));
    agent.Start();
    // The link-up reads the camera's configuration; the frames are to be compressed pictures.
    if (!counter.WaitForFormat(Content::kFrameFormat_ThreeBytes))
        throw std::runtime_error("the agent did not come up");
    Quon::Vrex::LiveViewConfiguration configuration = agent.GetLiveViewConfiguration();
    configuration.format = Content::kFrameFormat_Compressed;
    agent.SetLiveViewConfiguration(configuration);
    if (!counter.WaitForFormat(Content::kFrameFormat_Compressed))
        throw std::runtime_error("the camera did not take the compressed format");

    agent.StartLiveView();
    if (!counter.WaitForFrames(1))
        throw std::runtime_error("the first frame is missing or wrong");
    const Clock::time_point start = Clock::now();
    if (!counter.WaitForFrames(count + 1))
        throw std::runtime_error("frames missing or wrong");
    const double framesPerSecond = double(count) / std::chrono::duration<double>(Clock::now() - start).count();
    agent.StopLiveView();
    agent.Stop();
    return framesPerSecond;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string linkName = argc > 1 ? argv[1] : "tcp";
    const std::size_t frames = std::max<std::size_t>(1, argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 256);
    const std::size_t rounds = std::max<std::size_t>(1, argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 5);
    if (linkName != "tcp" && linkName != "usb") {
        std::fprintf(stderr, "usage: LiveViewBench [tcp|usb] [frames per round] [rounds]\n");
        return 2;
    }
    const Quon::Test::EnumLinkKind kind = linkName == "usb" ? Quon::Test::kLink_Usb : Quon::Test::kLink_Tcp;
    const char* const rawName = kind == Quon::Test::kLink_Usb ? "raw virtual USB" : "raw loopback TCP";
    const std::size_t bytes = frames * kFrameFileSize;
    std::vector<double> raw, rates, megabytes, ratio;
    try {
        Quon::Bench::RawLinkBaseline(kind == Quon::Test::kLink_Usb, 32 * kMiB);
        ReceiveFrames(kind, 16);
        std::printf("Live view, 1 MiB frames as fast as the host takes them, over %s, %zu frames per round, "
                    "%zu rounds\n",
                    kind == Quon::Test::kLink_Usb ? "the virtual USB bus" : "loopback TCP", frames, rounds);
        std::printf("  round  %-16s  frames/s  frames MB/s  ratio\n", rawName);
        for (std::size_t round = 0; round < rounds; ++round) {
            double rawRate, framesPerSecond;
            if (round % 2 == 0) {
                rawRate = Quon::Bench::RawLinkBaseline(kind == Quon::Test::kLink_Usb, bytes);
                framesPerSecond = ReceiveFrames(kind, frames);
            } else {
                framesPerSecond = ReceiveFrames(kind, frames);
                rawRate = Quon::Bench::RawLinkBaseline(kind == Quon::Test::kLink_Usb, bytes);
            }
            const double rate = framesPerSecond * kFrameFileSize / 1e6;
            raw.push_back(rawRate);
            rates.push_back(framesPerSecond);
            megabytes.push_back(rate);
            ratio.push_back(rate / rawRate);
            std::printf("  %5zu %16.1f %9.1f %12.1f %6.2f\n", round + 1, rawRate, framesPerSecond, rate,
                        rate / rawRate);
        }
        Quon::Bench::PrintSpread(rawName, raw, "MB/s");
        Quon::Bench::PrintSpread("frames", rates, "fps");
        Quon::Bench::PrintSpread("frames", megabytes, "MB/s");
        Quon::Bench::PrintSpread("ratio", ratio, "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "LiveViewBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
