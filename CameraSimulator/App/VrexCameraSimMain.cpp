// vrex-camera-sim: a simulated camera listening on TCP until SIGINT or SIGTERM (on Windows,
// until Ctrl+C, Ctrl+Break or the console closes). It is the default camera: enumeration on
// channel 0.0, programming on 1.0, device control with the default properties on 2.0, image
// transfer on 4.1 and 4.2, live view on 5.1 and 5.2 and development on 255.0.

#include "CameraSimulator.h"
#include "EnumerationService.h"
#include "MessageHeader.h"

#ifdef _WIN32
#include <windows.h>

#include <condition_variable>
#else
#include <pthread.h>
#include <signal.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

using Quon::Simulator::CameraSimulator;
using Quon::Simulator::SimulatorConfig;

namespace {

// Printed to standard output for --help and to standard error after any parse failure, so a caller
// can tell the two apart by stream as well as by exit code.
const char kUsage[] =
    "Usage: vrex-camera-sim [options]\n"
    "A simulated camera on TCP that opens channels, answers pings and closes, and answers messages:\n"
    "enumeration on channel 0.0, programming on 1.0, device control with its default properties on\n"
    "2.0, image transfer on 4.1 and 4.2 (a capture, ExecuteCmd 1, 0, 0, sends an image), live view\n"
    "on 5.1 and 5.2, and development on 255.0. It runs until SIGINT or SIGTERM.\n"
    "\n"
    "  --address A        IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port P           TCP port (default 7381; 0 picks a free port)\n"
    "  --code TEXT        authentication code (default: none, the host sends 32 zero bytes)\n"
    "  --max-payload N    largest Data payload accepted, 0 to 65535 (default 65535)\n"
    "  --alignment B      alignment byte: high nibble host-to-camera shift, low nibble\n"
    "                     camera-to-host shift, each 0 to 8 (default 0; e.g. 0x33)\n"
    "  --timeout MS       time-out announced to the host (default 10000)\n"
    "  --debug            announce debug mode (the host logs it; its time-outs stay on)\n"
    "  --echo             send received Data back on its channel instead of answering messages\n"
    "  --silent-device-info\n"
    "                     take every GetDeviceInfo request on channel 0.0 and never answer it\n"
    "                     (a camera that stalls while it is enumerated)\n"
    "  --image-size N     bytes of each captured image (default 1048576)\n"
    "  --frame-width N    live-view frame width in pixels (default 640)\n"
    "  --frame-height N   live-view frame height in pixels (default 480)\n"
    "  --frame-rate N     live-view frames per second, 0 for as fast as the host takes them\n"
    "                     (default 15)\n"
    "  --quiet            print only the ready line and errors\n"
    "  --help             show this text\n";

// Address and port start at the defaults the usage text names; the three settings objects keep
// their own defaults until an option overrides one of their fields.
struct Options {
    std::string address = "127.0.0.1";
    unsigned long port = 7381;
    SimulatorConfig config;
    Quon::Simulator::ImageTransferSettings images;
    Quon::Simulator::LiveViewFrameSettings frames;
    bool echo = false;
    bool silentDeviceInfo = false;
    bool quiet = false;
};

// Base 0 accepts decimal, hex ("0x33" gives 51) and octal. It rejects an empty text, trailing
// characters ("1k" stops at 'k'), overflow (errno set) and a leading '-', which strtoul would
// otherwise wrap ("-1" becomes the largest unsigned long). `value` is written even when the text
// is refused.
bool ParseNumber(const char* text, unsigned long maximum, unsigned long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-' && value <= maximum;
}

// Returns false with a message on the standard error for anything it does not understand.
bool ParseOptions(int argc, char** argv, Options& options, bool& help)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // --help wins at once and the arguments after it are not examined, but an error in an
        // earlier argument has already returned false.
        if (option == "--help") {
            help = true;
            return true;
        }
        // These four options take no value: the ternary chain picks the field to set, and any
        // other option falls through with nullptr.
        bool* flag = option == "--debug"              ? &options.config.debug
                     : option == "--echo"               ? &options.echo
                     : option == "--silent-device-info" ? &options.silentDeviceInfo
                     : option == "--quiet"              ? &options.quiet
                                                        : nullptr;
        if (flag) {
            *flag = true;
            continue;
        }
        // Any option other than the four flags needs a following value, so an unknown word in last
        // place is reported here.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vrex-camera-sim: unknown option or missing value: %s\n", option.c_str());
            return false;
        }
        // The value is taken before the option is known, so an unknown option also consumes the
        // argument after it.
        const char* value = argv[++i];
        unsigned long number = 0;
        bool valid = true;
        // For the numeric options, a failed parse makes the `&&` condition false, so the chain
        // falls through every later test to `else if (valid)`, which is false too. Only the
        // bad-value message at the check below is printed. For example, "--alignment 0x100" fails
        // because 256 > 0xFF.
        if (option == "--address")
            options.address = value;
        else if (option == "--code")
            options.config.authCode = value;
        else if (option == "--port")
            valid = ParseNumber(value, 0xFFFF, options.port);
        else if (option == "--max-payload" && (valid = ParseNumber(value, 0xFFFF, number)))
            options.config.maxPayload = std::uint16_t(number);
        else if (option == "--alignment" && (valid = ParseNumber(value, 0xFF, number)))
            options.config.alignment = std::uint8_t(number);
        else if (option == "--timeout" && (valid = ParseNumber(value, 0xFFFFFFFFul, number)))
            options.config.timeoutMs = std::uint32_t(number);
        else if (option == "--image-size" && (valid = ParseNumber(value, 0xFFFFFFFFul, number)))
            options.images.imageSize = number;
        else if (option == "--frame-width" && (valid = ParseNumber(value, 0xFFFFFFFFul, number)))
            options.frames.width = std::uint32_t(number);
        else if (option == "--frame-height" && (valid = ParseNumber(value, 0xFFFFFFFFul, number)))
            options.frames.height = std::uint32_t(number);
        else if (option == "--frame-rate" && (valid = ParseNumber(value, 0xFFFFFFFFul, number)))
            options.frames.framesPerSecond = std::uint32_t(number);
        else if (valid) {
            // Reached only when no option matched and no parse failed.
            std::fprintf(stderr, "vrex-camera-sim: unknown option: %s\n", option.c_str());
            return false;
        }
        if (!valid) {
            std::fprintf(stderr, "vrex-camera-sim: bad value for %s: %s\n", option.c_str(), value);
            return false;
        }
    }
    return true;
}

#ifdef _WIN32
// Windows calls the console control handler on a thread of its own.
std::mutex g_stopMutex;
std::condition_variable g_stopCondition;
bool g_stopRequested = false;

// Returning TRUE marks the event as handled, so for Ctrl+C and Ctrl+Break the default handler does
// not end the process, and main gets to stop the simulator itself.
BOOL WINAPI OnConsoleControl(DWORD /*event*/)
{
    {
        // Setting the flag under the mutex means the waiter sees it either before it waits or when
        // it is woken, so the notification cannot be lost.
        std::lock_guard<std::mutex> lock(g_stopMutex);
        g_stopRequested = true;
    }
    g_stopCondition.notify_all();
    return TRUE;
}

void PrepareForStopRequest()
{
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void WaitForStopRequest()
{
    std::unique_lock<std::mutex> lock(g_stopMutex);
    // The predicate covers both spurious wake-ups and a stop request that arrived before the wait
    // began.
    g_stopCondition.wait(lock, [] { return g_stopRequested; });
}
#else
sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Every thread inherits the blocked signals, so only the sigwait below receives them: call it
// before the simulator starts its threads.
void PrepareForStopRequest()
{
    const sigset_t signals = StopSignals();
    // Blocks the signals in the calling thread only. Threads created later inherit the mask, and a
    // signal sent before the sigwait stays pending rather than ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForStopRequest()
{
    const sigset_t signals = StopSignals();
    int signal = 0;
    // Returns once one of the two signals has been taken. Which signal it was is not used.
    sigwait(&signals, &signal);
}
#endif

} // namespace

// Exit code 2 for bad options, 0 after --help or a normal stop, 1 when setup or stopping throws.
int main(int argc, char** argv)
{
    Options options;
    bool help = false;
    if (!ParseOptions(argc, argv, options, help)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // Must precede constructing the simulator so that every thread it starts inherits the blocked
    // signals.
    PrepareForStopRequest();

    // Declared outside the try so that it outlives the simulator, whose log lambda holds a
    // reference to it. The same mutex keeps log lines from simulator threads and the ready line
    // from interleaving.
    std::mutex outputMutex;
    // Left empty under --quiet, so no log lines are printed while the ready line and errors still
    // are.
    CameraSimulator::LogHandler log;
    if (!options.quiet)
        log = [&outputMutex](const std::string& line) {
            std::lock_guard<std::mutex> lock(outputMutex);
            std::printf("vrex-camera-sim: %s\n", line.c_str());
            std::fflush(stdout);
        };
    try {
        CameraSimulator simulator(options.config, log);
        // Settings and behaviours are applied before ListenTcp, so the first connection already
        // sees them.
        simulator.ImageTransfer().SetSettings(options.images);
        simulator.LiveView().SetFrameSettings(options.frames);
        if (options.echo)
            simulator.SetDataMode(Quon::Simulator::kDataMode_Echo);
        if (options.silentDeviceInfo)
            simulator.SetMessageBehaviour(0, 0, Quon::Simulator::kMessageClass_Enumeration,
                                          Quon::Simulator::EnumerationService::kGetDeviceInfo,
                                          Quon::Simulator::MessageBehaviour::Silent());
        // The returned port is the one actually bound. With --port 0 that is the free port picked,
        // and it is this value, not options.port, that the ready line prints.
        const std::uint16_t port = simulator.ListenTcp(options.address, std::uint16_t(options.port));
        {
            std::lock_guard<std::mutex> lock(outputMutex);
            std::printf("vrex-camera-sim: ready on %s:%u\n", options.address.c_str(), port);
            // Flushed at once because standard output is fully buffered when it is a pipe, and a
            // process waiting for the ready line would otherwise not see it.
            std::fflush(stdout);
        }
        WaitForStopRequest();
        // Stop runs before the simulator's destructor at the end of the try block; an exception
        // from it also ends with code 1.
        simulator.Stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vrex-camera-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
