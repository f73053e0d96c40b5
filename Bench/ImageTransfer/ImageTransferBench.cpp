// Image files from the simulated camera into the pool buffers of the image-transfer agent, over
// loopback TCP or the virtual USB bus, beside the raw baseline of the same link measured in the
// same run: for TCP, raw loopback TCP with 64 KiB writes; for USB, raw 64 KiB transfers over the
// virtual bus read through the library's USB pipe, without the camera protocol. Files of 8 MiB
// and of 64 MiB, the same total of each per round. The figures are measured in rounds, in turn
// (the order reversed every other round), each image figure divided by the raw figure of its
// own round; a short warm-up of each comes first and is not counted. Every image is captured and
// pending on the camera before the host grants it storage; the first image makes one of the
// agent's two pool buffers and is not counted (the second is made when an image first finds the
// first one still held, as in a client's first images), and the clock runs from its delivery
// until the last image has been handed to the agent's receiver. The camera sends each image in
// blocks of the size given (the simulator's own by default), which sets how many messages, and
// so how many hand-offs between the library's threads, a megabyte takes. Each image is checked for its size and a sample of its
// bytes. Also prints how far the process's resident memory rose at its peak, from just before
// the grant to the end, during the transfer of the largest files, against that file size (the
// camera's content is made before and not counted).
//
// Usage: ImageTransferBench [tcp|usb, default tcp] [MiB per file size and round, default 256]
//                           [rounds, default 5] [the camera's block size in KiB, default 128]

#include "BenchSupport.h"
#include "SimulatedCameraLink.h"
#include "SimulatedContent.h"
#include "VrexImageTransferAgent.h"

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

const std::uint64_t kFileSizes[] = {8 * kMiB, 64 * kMiB};
const std::size_t kSizes = sizeof(kFileSizes) / sizeof(kFileSizes[0]);
const std::uint32_t kHostStorageMiB = 1024;
const std::uint64_t kSampledBytes = 64;
const auto kImageTimeout = std::chrono::minutes(2);

// Counts the images the agent hands on and checks each as it arrives; the buffer goes back to
// the pool as soon as the receiver returns.
class ImageCounter {
public:
    explicit ImageCounter(std::uint64_t fileSize) : m_fileSize(fileSize) {}

    void OnPackage(Quon::Vrex::ImageReceivePackage& package)
    {
        const bool good = package.size == m_fileSize && SampleMatches(package);
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_images;
        m_bad += good ? 0 : 1;
        m_changed.notify_all();
    }

    // False when the time ran out or an image was wrong.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kImageTimeout, [&] { return m_images >= count || m_bad > 0; }) && m_bad == 0;
    }

private:
    // Bytes spread over the whole file, against the camera's content.
    bool SampleMatches(Quon::Vrex::ImageReceivePackage& package) const
    {
        const unsigned char* data = package.buffer.GetData();
        for (std::uint64_t k = 0; k < kSampledBytes; ++k) {
            const std::uint64_t i = k * (package.size - 1) / (kSampledBytes - 1);
            if (data[i] != Content::ImageByte(package.imageId, i))
                return false;
        }
        return true;
    }

    const std::uint64_t m_fileSize;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_images = 0;
    std::size_t m_bad = 0;
};

struct ImageFigures {
    double megabytesPerSecond;
    std::uint64_t residentRise; // bytes
};

ImageFigures ReceiveImages(Quon::Test::EnumLinkKind kind, std::uint64_t fileSize, std::uint32_t blockSize,
                           std::size_t count)
{
    Quon::Test::SimulatedCameraLink link(Quon::Simulator::SimulatorConfig(), kind);
    link.Camera().SetRecordData(false);
    link.Camera().SetRecordTransferMessages(false);
    Quon::Simulator::ImageTransferSettings settings = link.Camera().ImageTransfer().Settings();
    settings.imageSize = fileSize;
    settings.blockSize = blockSize;
    link.Camera().ImageTransfer().SetSettings(settings);
    if (!link.Connect())
        throw std::runtime_error("connect");
    ImageCounter counter(fileSize);
    Quon::Vrex::ImageTransferAgent agent(std::make_shared<Quon::Vrex::Allocator>(), link.Transport(),
                                         link.Transport());
    agent.SetImageReceiver([&](Quon::Vrex::ImageReceivePackage& package) { counter.OnPackage(package); });
    // Without storage the camera keeps its images: they wait until the clock starts.
    agent.SetHostStorageSize(0);
    agent.EnableTransfer(true);
    agent.Start();
    if (!link.Camera().WaitFor(
            [](const Quon::Simulator::ActivityRecord& record) {
                return !record.MessagesOf(0x68, 0x02).empty() && !record.MessagesOf(0x68, 0x03).empty();
            },
            std::chrono::seconds(20)))
        throw std::runtime_error("the agent did not come up");
    // One image more than counted: the first makes a pool buffer, once for the agent's life.
    for (std::size_t i = 0; i <= count; ++i)
        link.Camera().ImageTransfer().Capture();

    Quon::Bench::ResetPeakResident();
    const std::uint64_t residentBefore = Quon::Bench::ResidentBytes();
    agent.SetHostStorageSize(kHostStorageMiB);
    if (!counter.WaitFor(1))
        throw std::runtime_error("the first image is missing or wrong");
    const Clock::time_point start = Clock::now();
    if (!counter.WaitFor(count + 1))
        throw std::runtime_error("images missing or wrong");
    const double rate = Quon::Bench::MegabytesPerSecond(std::size_t(fileSize * count), start);
    const std::uint64_t peak = Quon::Bench::PeakResidentBytes();
    agent.Stop();
    return {rate, peak > residentBefore ? peak - residentBefore : 0};
}

} // namespace

int main(int argc, char** argv)
{
    const std::string linkName = argc > 1 ? argv[1] : "tcp";
    const std::size_t mebibytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 256;
    const std::size_t rounds = std::max<std::size_t>(1, argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 5);
    const std::uint32_t blockKiB = argc > 4 ? std::uint32_t(std::strtoul(argv[4], nullptr, 10)) : 128;
    if ((linkName != "tcp" && linkName != "usb") || blockKiB == 0 || blockKiB > 64 * 1024) {
        std::fprintf(stderr, "usage: ImageTransferBench [tcp|usb] [MiB per file size and round] [rounds] "
                             "[block KiB, 1 to 65536]\n");
        return 2;
    }
    const Quon::Test::EnumLinkKind kind = linkName == "usb" ? Quon::Test::kLink_Usb : Quon::Test::kLink_Tcp;
    const char* const rawName = kind == Quon::Test::kLink_Usb ? "raw virtual USB" : "raw loopback TCP";
    const std::uint32_t blockSize = blockKiB * 1024;
    std::vector<double> raw[kSizes], images[kSizes], ratio[kSizes], rise;
    try {
        for (std::uint64_t fileSize : kFileSizes) {
            Quon::Bench::RawLinkBaseline(kind == Quon::Test::kLink_Usb, std::size_t(2 * fileSize));
            ReceiveImages(kind, fileSize, blockSize, 1);
        }
        std::printf("Image files into pool buffers over %s in blocks of %u KiB, %zu MiB of each file size per "
                    "round, %zu rounds\n",
                    kind == Quon::Test::kLink_Usb ? "the virtual USB bus" : "loopback TCP", blockKiB, mebibytes,
                    rounds);
        std::printf("  round   file  %-16s  images MB/s  ratio\n", rawName);
        for (std::size_t round = 0; round < rounds; ++round) {
            for (std::size_t s = 0; s < kSizes; ++s) {
                const std::uint64_t fileSize = kFileSizes[s];
                const std::size_t count = std::max<std::size_t>(1, std::size_t(mebibytes * kMiB / fileSize));
                const std::size_t bytes = std::size_t(fileSize * count);
                double rawRate;
                ImageFigures figures;
                if (round % 2 == 0) {
                    rawRate = Quon::Bench::RawLinkBaseline(kind == Quon::Test::kLink_Usb, bytes);
                    figures = ReceiveImages(kind, fileSize, blockSize, count);
                } else {
                    figures = ReceiveImages(kind, fileSize, blockSize, count);
                    rawRate = Quon::Bench::RawLinkBaseline(kind == Quon::Test::kLink_Usb, bytes);
                }
                raw[s].push_back(rawRate);
                images[s].push_back(figures.megabytesPerSecond);
                ratio[s].push_back(figures.megabytesPerSecond / rawRate);
                if (s + 1 == kSizes)
                    rise.push_back(double(figures.residentRise) / double(fileSize));
                std::printf("  %5zu %3llu MiB %16.1f %12.1f %6.2f\n", round + 1,
                            static_cast<unsigned long long>(fileSize / kMiB), rawRate, figures.megabytesPerSecond,
                            figures.megabytesPerSecond / rawRate);
            }
        }
        for (std::size_t s = 0; s < kSizes; ++s) {
            const std::string size = std::to_string(kFileSizes[s] / kMiB) + " MiB files";
            Quon::Bench::PrintSpread((size + ": " + rawName).c_str(), raw[s], "MB/s");
            Quon::Bench::PrintSpread((size + ": images").c_str(), images[s], "MB/s");
            Quon::Bench::PrintSpread((size + ": ratio").c_str(), ratio[s], "");
        }
        Quon::Bench::PrintSpread("peak resident rise / 64 MiB", rise, "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ImageTransferBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
