// What a client of the shared library sees, through its exported interface only, against the
// simulated camera in this process on loopback TCP, each figure beside a raw loopback baseline
// measured in the same round (the order of the two reversed every other round):
// - image files from the camera to WaitForImage, files of 8 MiB and of 64 MiB, against raw
//   loopback TCP with 64 KiB writes of the same bytes. As in ImageTransferBench, every image is
//   captured and pending on the camera before the host grants it storage, the first image is
//   not counted (it makes a pool buffer), and the client releases each image at once after
//   checking its name, size and a sample of its bytes;
// - a property write (SetProperty of a 32-bit value) until the listener has its value-change
//   notification and the camera's new value reads back, against a raw loopback TCP ping-pong of
//   the bytes the write puts on the wire (as in DeviceControlRoundTripBench);
// - live-view frames of about 1 MiB (1024 x 341 RGB pixels), sent by the camera as fast as the
//   host acknowledges them, taken by the client with WaitForLiveView, against raw loopback TCP
//   of the same bytes. The library keeps only the newest frame: the figure counts the frames
//   the client took, each checked for its dimensions, its bytes and for being newer than the
//   one before; beside it, how many frames the camera sent meanwhile (from the frames' numbers).
// Prints each round and then the median and spread (smallest, largest) of each figure.
//
// Usage: SdkClientBench [rounds, default 5] [MiB of images per file size and round, default 256]
//                       [property round trips per round, default 2000]
//                       [live-view frames per round, default 256]

#include "BenchSupport.h"
#include "SimulatedCamera.h"
#include "SimulatedContent.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/LiveViewConfiguration.h"
#include "QuonCameraSdk/SdkException.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using Quon::Bench::Clock;
using Quon::Bench::InTurn;
using Quon::Bench::kMiB;
using namespace Quon::CameraSdk;
namespace Sim = Quon::Simulator;

namespace {

const std::uint64_t kFileSizes[] = {8 * kMiB, 64 * kMiB};
const std::size_t kSizes = sizeof(kFileSizes) / sizeof(kFileSizes[0]);
const unsigned kHostStorageMiB = 1024;
const unsigned kWaitMs = 120000;
const std::uint32_t kSampledBytes = 64;

const unsigned kPropertyId = Sim::kProperty_FocusPosition;
const int kWarmUpRoundTrips = 200;
// The bytes a 32-bit property write puts on the wire: SetPropValue and GetPropState out, two
// PropStates back, each in a Data packet with its header.
const int kRequestBytes = (16 + 28) + (16 + 20);
const int kReplyBytes = 2 * (16 + 36);

const std::uint32_t kFrameWidth = 1024;
const std::uint32_t kFrameHeight = 341;
const std::uint32_t kFrameBytes = kFrameWidth * kFrameHeight * 3;

// A camera of its own for each measurement, which records nothing that the bench does not read.
struct QuietCamera {
    EndToEnd::SimulatedCamera simulated;

    QuietCamera()
    {
        simulated.Simulator().SetRecordData(false);
        simulated.Simulator().SetRecordTransferMessages(false);
    }
};

// Bytes spread over the whole file, against the camera's content.
bool IsImage(const PelxImageFile& image, std::uint32_t number, std::uint64_t fileSize)
{
    if (image.m_size != fileSize || image.m_fileName != Sim::SimulatedContent::ImageFileName(number))
        return false;
    for (std::uint32_t k = 0; k < kSampledBytes; ++k) {
        const std::uint64_t i = std::uint64_t(k) * (image.m_size - 1) / (kSampledBytes - 1);
        if (image.m_data.get()[i] != Sim::SimulatedContent::ImageByte(number, i))
            return false;
    }
    return true;
}

// MB/s of `count` image files after the first, from the first one's delivery to the last one's.
double ReceiveImages(std::uint64_t fileSize, std::size_t count)
{
    QuietCamera camera;
    Sim::ImageTransferService& transfer = camera.simulated.Simulator().ImageTransfer();
    Sim::ImageTransferSettings settings = transfer.Settings();
    settings.imageSize = fileSize;
    transfer.SetSettings(settings);
    Camera client = camera.simulated.Open();
    // Without storage the camera keeps its images: they wait until the clock starts.
    client.SetHostStorageCapacity(0);
    client.EnableImageReceiving(true);
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i <= count; ++i)
        numbers.push_back(transfer.Capture());

    client.SetHostStorageCapacity(kHostStorageMiB);
    if (!IsImage(client.WaitForImage(kWaitMs), numbers[0], fileSize))
        throw std::runtime_error("the first image is wrong");
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 1; i <= count; ++i) {
        if (!IsImage(client.WaitForImage(kWaitMs), numbers[i], fileSize))
            throw std::runtime_error("image " + std::to_string(i) + " is wrong");
    }
    return Quon::Bench::MegabytesPerSecond(std::size_t(fileSize * count), start);
}

// Microseconds from each SetProperty call until its new value is announced and reads back.
std::vector<double> PropertyRoundTrips(int rounds)
{
    QuietCamera camera;
    Camera client = camera.simulated.Open();
    Listener listener;
    listener.EnableNotification(client, kPropertyId, false);
    PropertyValue value = client.GetProperty(kPropertyId);
    if (value.m_type != PropertyType::Int32)
        throw std::runtime_error("the bench property is not a 32-bit integer");
    std::vector<double> samples;
    samples.reserve(std::size_t(rounds));
    for (int i = 1; i <= kWarmUpRoundTrips + rounds; ++i) {
        // Alternating signs, so that every write changes the value.
        value.m_integer = (i % 2 == 0) ? i : -i;
        const Clock::time_point start = Clock::now();
        client.SetProperty(kPropertyId, value);
        // The round trip ends with the write's own change: the answer to the previous write's
        // state request, which may still be on its way, is not announced as it.
        NotificationEvent event;
        do {
            if (!listener.WaitForNotification(event, kWaitMs))
                throw std::runtime_error("no value-change notification");
        } while (event.m_kind != NotificationKind::PropertyChanged ||
                 event.m_propertyId != static_cast<int>(kPropertyId));
        if (client.GetProperty(kPropertyId).m_integer != value.m_integer)
            throw std::runtime_error("the change announced after a write is not the value written");
        if (i > kWarmUpRoundTrips)
            samples.push_back(Quon::Bench::MicrosecondsSince(start));
    }
    return samples;
}

struct LiveViewFigures {
    double taken;     // frames per second that WaitForLiveView returned
    double delivered; // frames per second the camera sent over the same time
};

// The camera's number of a live-view frame from the stamp at the start of its picture, after
// checking the frame's dimensions and a sample of its bytes; 0 when the frame is wrong.
std::uint32_t FrameNumberOf(const LiveViewImage& image)
{
    const Sim::SimulatedContent::FrameRecipe recipe{Sim::SimulatedContent::kFrameFormat_ThreeBytes, kFrameWidth,
                                                    kFrameHeight};
    if (image.m_width != kFrameWidth || image.m_height != kFrameHeight || image.m_size < kFrameBytes)
        return 0;
    const std::uint8_t* const data = image.m_data.get();
    std::uint32_t number = 0;
    for (int b = 0; b < 4; ++b)
        number |= std::uint32_t(data[16 + b]) << (8 * b);
    for (std::uint32_t k = 0; k < kSampledBytes; ++k) {
        const std::uint32_t i = std::uint32_t(std::uint64_t(k) * (kFrameBytes - 1) / (kSampledBytes - 1));
        if (data[i] != Sim::SimulatedContent::FramePictureByte(recipe, number, i))
            return 0;
    }
    return number;
}

// Frames per second over `count` frames after the first. The library keeps only the newest
// frame, so every frame taken is newer than the one before.
LiveViewFigures ReceiveLiveView(std::size_t count)
{
    QuietCamera camera;
    Sim::LiveViewService& liveView = camera.simulated.Simulator().LiveView();
    Sim::LiveViewFrameSettings frames = liveView.FrameSettings();
    frames.width = kFrameWidth;
    frames.height = kFrameHeight;
    frames.framesPerSecond = 0;
    liveView.SetFrameSettings(frames);
    Camera client = camera.simulated.Open();
    client.GetLiveViewConfiguration().SetFormat(LiveViewBitmapFormat::Rgb24);
    client.EnableLiveView();
    const std::uint32_t first = FrameNumberOf(client.WaitForLiveView(kWaitMs));
    if (first == 0)
        throw std::runtime_error("the first live-view frame is wrong");
    const Clock::time_point start = Clock::now();
    std::uint32_t last = first;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t number = FrameNumberOf(client.WaitForLiveView(kWaitMs));
        if (number <= last)
            throw std::runtime_error("a live-view frame is wrong or not newer than the one before");
        last = number;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    client.DisableLiveView();
    return {double(count) / seconds, double(last - first) / seconds};
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t rounds = std::max<std::size_t>(1, argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5);
    const std::size_t mebibytes = std::max<std::size_t>(1, argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 256);
    const int roundTrips = std::max(1, argc > 3 ? std::atoi(argv[3]) : 2000);
    const std::size_t frameCount = std::max<std::size_t>(1, argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 256);

    std::vector<double> rawImages[kSizes], images[kSizes], imageRatio[kSizes];
    std::vector<double> rawMedian, propertyMedian, propertyP10, propertyP90, roundTripRatio;
    std::vector<double> rawFrames, framesTaken, framesDelivered, frameRatio;
    try {
        // Warm-up of each, not counted.
        Quon::Bench::RawLoopbackTcp(64 * kMiB);
        ReceiveImages(8 * kMiB, 2);
        PropertyRoundTrips(100);
        ReceiveLiveView(16);

        std::printf("Through the exported interface over loopback TCP, %zu rounds: %zu MiB of each file size, "
                    "%d property round trips and %zu live-view frames of %u bytes per round\n",
                    rounds, mebibytes, roundTrips, frameCount, kFrameBytes);
        for (std::size_t round = 0; round < rounds; ++round) {
            std::printf("round %zu\n", round + 1);
            for (std::size_t s = 0; s < kSizes; ++s) {
                const std::uint64_t fileSize = kFileSizes[s];
                const std::size_t count = std::max<std::size_t>(1, std::size_t(mebibytes * kMiB / fileSize));
                const std::size_t bytes = std::size_t(fileSize * count);
                double rate = 0, raw = 0;
                InTurn(
                    round, [&] { rate = ReceiveImages(fileSize, count); },
                    [&] { raw = Quon::Bench::RawLoopbackTcp(bytes); });
                images[s].push_back(rate);
                rawImages[s].push_back(raw);
                imageRatio[s].push_back(rate / raw);
                std::printf("  %2llu MiB files  raw TCP %8.1f MB/s  WaitForImage %7.1f MB/s (%5.1f files/s)  "
                            "ratio %.2f\n",
                            static_cast<unsigned long long>(fileSize / kMiB), raw, rate, rate * 1e6 / double(fileSize),
                            rate / raw);
            }

            Quon::Bench::Percentiles property{}, raw{};
            InTurn(
                round,
                [&] { property = Quon::Bench::PercentilesOf(PropertyRoundTrips(roundTrips)); },
                [&] {
                    raw = Quon::Bench::PercentilesOf(
                        Quon::Bench::RawLoopbackPingPong(kRequestBytes, kReplyBytes, kWarmUpRoundTrips, roundTrips));
                });
            rawMedian.push_back(raw.median);
            propertyMedian.push_back(property.median);
            propertyP10.push_back(property.p10);
            propertyP90.push_back(property.p90);
            roundTripRatio.push_back(property.median / raw.median);
            std::printf("  property round trip  raw ping-pong median %6.1f us (p10 %6.1f, p90 %6.1f)  "
                        "SetProperty -> notification median %7.1f us (p10 %7.1f, p90 %7.1f)  ratio %.2f\n",
                        raw.median, raw.p10, raw.p90, property.median, property.p10, property.p90,
                        property.median / raw.median);

            LiveViewFigures live{};
            double rawLive = 0;
            InTurn(
                round, [&] { live = ReceiveLiveView(frameCount); },
                [&] { rawLive = Quon::Bench::RawLoopbackTcp(frameCount * kFrameBytes); });
            const double frameRate = live.taken * kFrameBytes / 1e6;
            framesTaken.push_back(live.taken);
            framesDelivered.push_back(live.delivered);
            rawFrames.push_back(rawLive);
            frameRatio.push_back(frameRate / rawLive);
            std::printf("  live view  raw TCP %8.1f MB/s  WaitForLiveView %6.1f frames/s (%7.1f MB/s; the camera "
                        "sent %6.1f frames/s)  ratio %.2f\n",
                        rawLive, live.taken, frameRate, live.delivered, frameRate / rawLive);
        }

        std::printf("median [smallest, largest] over the rounds\n");
        for (std::size_t s = 0; s < kSizes; ++s) {
            const std::string size = std::to_string(kFileSizes[s] / kMiB) + " MiB files: ";
            Quon::Bench::PrintSpread((size + "raw loopback TCP").c_str(), rawImages[s], "MB/s");
            Quon::Bench::PrintSpread((size + "WaitForImage").c_str(), images[s], "MB/s");
            Quon::Bench::PrintSpread((size + "ratio").c_str(), imageRatio[s], "");
        }
        Quon::Bench::PrintSpread("raw ping-pong median", rawMedian, "us");
        Quon::Bench::PrintSpread("SetProperty -> notification p10", propertyP10, "us");
        Quon::Bench::PrintSpread("SetProperty -> notification median", propertyMedian, "us");
        Quon::Bench::PrintSpread("SetProperty -> notification p90", propertyP90, "us");
        Quon::Bench::PrintSpread("round trip ratio of the medians", roundTripRatio, "");
        Quon::Bench::PrintSpread("live view: raw loopback TCP", rawFrames, "MB/s");
        Quon::Bench::PrintSpread("live view: WaitForLiveView", framesTaken, "frames/s");
        Quon::Bench::PrintSpread("live view: sent by the camera", framesDelivered, "frames/s");
        Quon::Bench::PrintSpread("live view: ratio of the MB/s", frameRatio, "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "SdkClientBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
