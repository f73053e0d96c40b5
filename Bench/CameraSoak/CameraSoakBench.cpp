// A soak of the camera object against the simulated camera over loopback TCP:
//  1. open/close cycles: each constructs a camera, opens it (keep-open), creates its agents,
//     starts device control (every property described), closes and destroys it;
//  2. links dropped in the middle of an image, FIN and RST in turn: the camera is opened, an
//     image held half-sent by the camera, the link dropped; the time from the drop to the
//     camera's disconnect notification is measured (goal: under 100 ms), then the camera closed;
//  3. Close of a camera that stopped answering (it reads nothing more, its links stay up): the
//     time Close takes to return (goal: under 1 s).
//  4. with "silent-link", in a network namespace of its own: the loopback device is taken down
//     under an open, idle camera, so that nothing more comes from it and nothing reaches it; the
//     time until the disconnect notification (goal: within the TCP pipe's keep-alive budget,
//     about 4 s). Run it as: unshare -n CameraSoakBench 100 10 2 silent-link
// The process's threads, open descriptors and resident memory are printed before the first
// cycle (after one warm-up cycle) and after each part (goal: flat).
//
// Usage: CameraSoakBench [cycles, default 1000] [drops, default 100] [silent closes, default 5]
//                        [silent-link]

#include "BenchSupport.h"
#include "CameraTestSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Quon::Bench::Clock;
using Quon::Test::SimulatedCameraSite;
using Quon::Vrex::Camera;

namespace {

struct Resources {
    long threads;
    long descriptors;
    std::uint64_t residentBytes;
};

long CountEntries(const char* directory)
{
    DIR* dir = opendir(directory);
    if (dir == nullptr)
        return -1;
    long count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    // The descriptor of the directory being read counts itself.
    return count;
}

// The simulator ends its side of a closed link on threads of its own, a little after the host:
// the figures are read once the thread count has held still for a moment (a second at most).
Resources Measure()
{
    long threads = CountEntries("/proc/self/task");
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long now = CountEntries("/proc/self/task");
        if (now == threads)
            break;
        threads = now;
    }
    return Resources{threads, CountEntries("/proc/self/fd") - 1, Quon::Bench::ResidentBytes()};
}

// The names of the process's threads, to tell whose a thread that stayed is.
std::string ThreadNames()
{
    std::string names;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + name;
    }
    closedir(dir);
    return names;
}

void Print(const char* when, const Resources& r)
{
    std::printf("  %-34s threads %4ld  descriptors %4ld  resident %7.1f MiB\n", when, r.threads, r.descriptors,
                r.residentBytes / double(Quon::Bench::kMiB));
}

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Hears the camera's disconnect notification and stamps its time.
class DisconnectWatch {
public:
    void Attach(Camera& camera)
    {
        camera.SetNotifyReceiver([this](Camera::EnumNotify code, const void*) {
            if (code != Camera::kNotify_DeviceDisconnected)
                return;
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_heard)
                m_at = Clock::now();
            m_heard = true;
            m_changed.notify_all();
        });
    }
    Clock::time_point WaitForDisconnect()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_heard; }))
            throw std::runtime_error("no disconnect notification within 30 s");
        return m_at;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_heard = false;
    Clock::time_point m_at;
};

// Opens a camera of the site with its agents and device control running.
std::unique_ptr<Camera> Open(SimulatedCameraSite& site, DisconnectWatch* watch = nullptr)
{
    std::unique_ptr<Camera> camera(new Camera(site.Moniker()));
    if (watch != nullptr)
        watch->Attach(*camera);
    if (camera->Initialize(site.KeepOpen()) != 0 || camera->InitializeAgents() != 0)
        throw std::runtime_error("the camera did not open");
    camera->StartDeviceControl();
    if (camera->GetPropertyList().empty())
        throw std::runtime_error("the camera listed no properties");
    return camera;
}

void OpenCloseCycles(SimulatedCameraSite& site, int cycles)
{
    for (int i = 0; i < cycles; ++i) {
        std::unique_ptr<Camera> camera = Open(site);
        camera->Close();
        // The simulator keeps every packet it received; the soak measures the library.
        site.Camera().ClearRecord();
    }
}

// Holds an image half-sent, drops the link and returns the time until the disconnect notification.
double DropInTheMiddleOfAnImage(SimulatedCameraSite& site, Quon::Test::LogCapture& log,
                                Quon::Simulator::EnumDropMode mode)
{
    DisconnectWatch watch;
    std::unique_ptr<Camera> camera = Open(site, &watch);
    log.Clear();
    camera->SetHostStorageSize(64);
    camera->EnableImageTransfer();
    site.Camera().ImageTransfer().ScheduleFault(Quon::Simulator::TransferFault::Stall(0x60000));
    camera->TriggerCapture();
    if (!log.WaitFor(L"Vrex ch4 data state begin -> transfer"))
        throw std::runtime_error("the image did not begin");
    const Clock::time_point dropped = Clock::now();
    site.DropLinks(mode);
    const Clock::time_point heard = watch.WaitForDisconnect();
    camera->Close();
    site.Camera().ClearRecord();
    return std::chrono::duration<double, std::milli>(heard - dropped).count();
}

double CloseSilentCamera(SimulatedCameraSite& site)
{
    std::unique_ptr<Camera> camera = Open(site);
    camera->SetHostStorageSize(64);
    camera->EnableImageTransfer();
    camera->StartLiveView();
    site.Camera().SetReadPaused(true);
    const Clock::time_point start = Clock::now();
    camera->Close();
    const double closeMs = MillisecondsSince(start);
    camera.reset();
    site.Camera().SetReadPaused(false);
    site.DropLinks(Quon::Simulator::kDropMode_Fin);
    return closeMs;
}

void Run(const char* command)
{
    if (std::system(command) != 0)
        throw std::runtime_error(std::string("failed: ") + command);
}

// The time from the loopback device going down under an open camera to its disconnect.
double SilenceTheLink(SimulatedCameraSite& site)
{
    DisconnectWatch watch;
    std::unique_ptr<Camera> camera = Open(site, &watch);
    const Clock::time_point silenced = Clock::now();
    Run("ip link set lo down");
    double waitedMs = -1;
    try {
        waitedMs = std::chrono::duration<double, std::milli>(watch.WaitForDisconnect() - silenced).count();
    } catch (...) {
        Run("ip link set lo up");
        throw;
    }
    Run("ip link set lo up");
    camera->Close();
    // The camera's side never heard of the end (the host's reset was lost): it ends its own.
    site.DropLinks(Quon::Simulator::kDropMode_Rst);
    site.Camera().ClearRecord();
    return waitedMs;
}

void SetQuickContent(Quon::Simulator::CameraSimulator& camera)
{
    camera.SetRecordData(false);
    camera.SetRecordTransferMessages(false);
    Quon::Simulator::ImageTransferSettings images;
    images.imageSize = 2 * 0x100000;
    images.blockSize = 0x20000;
    images.subChannels = Quon::Simulator::kSubChannels_First;
    camera.ImageTransfer().SetSettings(images);
    Quon::Simulator::LiveViewFrameSettings frames;
    frames.width = 160;
    frames.height = 120;
    camera.LiveView().SetFrameSettings(frames);
}

} // namespace

int main(int argc, char** argv)
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int drops = argc > 2 ? std::atoi(argv[2]) : 100;
    const int silentCloses = argc > 3 ? std::atoi(argv[3]) : 5;
    const bool silentLink = argc > 4 && std::string(argv[4]) == "silent-link";
    if (cycles <= 0 || drops <= 0 || silentCloses <= 0) {
        std::fprintf(stderr, "CameraSoakBench: the counts must be positive\n");
        return 2;
    }
    try {
        // A network namespace of its own starts with its loopback device down.
        if (silentLink)
            Run("ip link set lo up");
        SimulatedCameraSite site(Quon::Test::kLink_Tcp);
        SetQuickContent(site.Camera());
        OpenCloseCycles(site, 1);
        {
            // The simulator makes its image content on the first image.
            Quon::Test::LogCapture log;
            DropInTheMiddleOfAnImage(site, log, Quon::Simulator::kDropMode_Fin);
        }
        std::printf("Camera soak over loopback TCP against the simulated camera\n");
        const Resources start = Measure();
        Print("start (after a warm-up cycle and drop)", start);
        const std::string startThreads = ThreadNames();

        const Clock::time_point cyclesStart = Clock::now();
        char label[64];
        // In quarters, so that a slow rise shows apart from a step at the start.
        for (int done = 0, quarter = 1; quarter <= 4; ++quarter) {
            const int until = cycles * quarter / 4;
            OpenCloseCycles(site, until - done);
            done = until;
            std::snprintf(label, sizeof(label), "after %d open/close cycles", done);
            Print(label, Measure());
        }
        const double cyclesMs = MillisecondsSince(cyclesStart);
        std::printf("  open/close cycle: %.1f ms on average\n", cyclesMs / cycles);

        std::vector<double> finMs;
        std::vector<double> rstMs;
        {
            Quon::Test::LogCapture log;
            for (int i = 0; i < drops; ++i) {
                const bool fin = i % 2 == 0;
                (fin ? finMs : rstMs)
                    .push_back(DropInTheMiddleOfAnImage(site, log,
                                                        fin ? Quon::Simulator::kDropMode_Fin
                                                            : Quon::Simulator::kDropMode_Rst));
                log.Clear();
            }
        }
        std::snprintf(label, sizeof(label), "after %d drops mid-image", drops);
        Print(label, Measure());
        if (!finMs.empty())
            Quon::Bench::PrintSpread("drop (FIN) -> disconnect notification (goal: under 100 ms)", finMs, "ms");
        if (!rstMs.empty())
            Quon::Bench::PrintSpread("drop (RST) -> disconnect notification (goal: under 100 ms)", rstMs, "ms");

        std::vector<double> closeMs;
        for (int i = 0; i < silentCloses; ++i)
            closeMs.push_back(CloseSilentCamera(site));
        Quon::Bench::PrintSpread("Close of a camera that stopped answering (goal: under 1000 ms)", closeMs, "ms");
        if (silentLink) {
            std::vector<double> silentMs;
            for (int i = 0; i < silentCloses; ++i)
                silentMs.push_back(SilenceTheLink(site));
            Quon::Bench::PrintSpread("link silenced -> disconnect notification (goal: about 4000 ms)", silentMs,
                                     "ms");
        }
        OpenCloseCycles(site, 1);
        const Resources end = Measure();
        Print("end", end);
        std::printf("  change from start: threads %+ld, descriptors %+ld, resident %+.1f MiB\n",
                    end.threads - start.threads, end.descriptors - start.descriptors,
                    (double(end.residentBytes) - double(start.residentBytes)) / Quon::Bench::kMiB);
        if (end.threads != start.threads)
            std::printf("  threads at the start: %s\n  threads at the end:   %s\n", startThreads.c_str(),
                        ThreadNames().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "CameraSoakBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
