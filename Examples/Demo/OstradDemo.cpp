// ostrad-demo: a tour of the Ostrad camera interface. It lists the cameras, opens one by its IP
// address and authentication code, prints its properties, sets one and waits for the change,
// triggers a capture and writes the image file, runs live view and writes a frame as a PNG,
// prints every event it hears, and closes the camera.
//
// Usage: ostrad-demo [--output DIR] [--verbose] ADDRESS [CODE]
// It works with the simulated camera (vrex-camera-sim) and with a real camera alike.

#include "EventPrinter.h"
#include "PngWriter.h"

#include <QuonCameraSdk/Camera.h>
#include <QuonCameraSdk/SdkException.h>
#include <QuonCameraSdk/SdkLogging.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Quon::CameraSdk;
using namespace std::chrono_literals;
using OstradDemo::EventPrinter;

namespace {

// Written to standard error when ParseOptions fails; main then exits with 2.
const char kUsage[] =
    "Usage: ostrad-demo [--output DIR] [--verbose] ADDRESS [CODE]\n"
    "Opens the camera at the IPv4 ADDRESS with the authentication CODE (default: none), prints\n"
    "its properties, sets one, captures an image and writes it, runs live view and writes a\n"
    "frame as PNG, printing every event on the way.\n"
    "  --output DIR  folder for the image file and the PNG (default: the current folder)\n"
    "  --verbose     also print the library's log on the standard error\n";

// An empty code means no authentication code is given.
struct Options {
    std::string address;
    std::string code;
    std::string outputFolder = ".";
    bool verbose = false;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--verbose") {
            options.verbose = true;
        } else if (argument == "--output" && i + 1 < argc) {
            // The pre-increment makes the loop skip the folder name.
            options.outputFolder = argv[++i];
        } else if (argument.compare(0, 2, "--") == 0) {
            return false;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty() || positional.size() > 2) {
        return false;
    }
    options.address = positional[0];
    if (positional.size() == 2) {
        options.code = positional[1];
    }
    return true;
}

// What went wrong when a camera could not be opened, in the words of someone at the desk.
std::string ExplainOpenFailure(const SdkException& error, const std::string& address)
{
    // The connection errors share one message because each asks the user for the same checks;
    // codes not listed get a plain text.
    switch (error.GetErrorCode()) {
    case ErrorCode::InvalidAddress:
        return "'" + address + "' is not an IPv4 address; give four numbers from 0 to 255, e.g. 192.168.1.20.";
    case ErrorCode::AuthenticationFailed:
        return "The camera at " + address + " refused the authentication code; check the code.";
    case ErrorCode::TooManyConnections:
        return "The camera at " + address + " has as many connections open as it allows; close another one.";
    case ErrorCode::ConnectionRefused:
    case ErrorCode::ConnectionFailed:
    case ErrorCode::ConnectionTimedOut:
    case ErrorCode::CameraNotFound:
    case ErrorCode::CameraInitializationFailed:
        return "No camera answers at " + address + "; check the address, the network and that the camera is on.";
    default:
        return "The camera at " + address + " could not be opened.";
    }
}

std::string Hex(unsigned int id)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", id);
    return text;
}

void PrintCameraList()
{
    // Only the cameras discovered by the time of the call are listed.
    const std::vector<CameraListElement> cameras = Camera::GetAvailableCameras();
    std::printf("Cameras found: %zu\n", cameras.size());
    for (const CameraListElement& camera : cameras) {
        // An empty IP address marks a USB camera, and cameras already open are flagged.
        std::printf("  %s (%s) %s%s\n", camera.m_name.c_str(), camera.m_serialNumber.c_str(),
                    camera.m_ipAddress.empty() ? "[USB]" : ("[IP " + camera.m_ipAddress + "]").c_str(),
                    camera.m_open ? " open" : "");
    }
}

void PrintProperties(const Camera& camera)
{
    const std::vector<unsigned int> ids = camera.GetAllPropertyIds();
    std::printf("Properties: %zu\n", ids.size());
    for (unsigned int id : ids) {
        // A property whose description cannot be read gets an error row rather than ending the
        // listing.
        try {
            const PropertySpecification property = camera.GetPropertySpec(id);
            std::printf("  %-8s %-28s %s%s%s%s\n", Hex(id).c_str(), property.m_name.c_str(),
                        property.m_value.ToString().c_str(),
                        property.m_unit.empty() ? "" : (" " + property.m_unit).c_str(),
                        property.m_readOnly ? " (read-only)" : "", property.m_enabled ? "" : " (disabled)");
        } catch (const SdkException& error) {
            std::printf("  %-8s cannot be read: %s\n", Hex(id).c_str(), error.what());
        }
    }
}

// A property that the demo may change: writable, enabled, with a list of allowed values that
// offers one other than the current. Returns false when the camera has none.
bool ChooseWritableProperty(const Camera& camera, PropertySpecification& chosen, PropertyValue& newValue)
{
    // The first qualifying property in id order is taken, and one whose description fails to load
    // is skipped.
    for (unsigned int id : camera.GetAllPropertyIds()) {
        PropertySpecification property;
        try {
            property = camera.GetPropertySpec(id);
        } catch (const SdkException&) {
            continue;
        }
        if (property.m_readOnly || !property.m_enabled) {
            continue;
        }
        for (const PropertyValue& entry : property.m_valueList) {
            // The entry must match the current value's type and differ in text form, so that
            // setting it is a real change the camera should report.
            if (entry.m_type == property.m_value.m_type && entry.ToString() != property.m_value.ToString()) {
                chosen = property;
                newValue = entry;
                return true;
            }
        }
    }
    return false;
}

// Sets a property and waits for the camera to report the change; false when it did not.
bool SetAndWaitForChange(Camera& camera, EventPrinter& events)
{
    PropertySpecification property;
    PropertyValue newValue;
    // Having no qualifying property is not a failure: the step is skipped and counted as passed.
    if (!ChooseWritableProperty(camera, property, newValue)) {
        std::printf("No writable property with a list of values: nothing set.\n");
        return true;
    }
    std::printf("Setting %s %s from %s to %s\n", Hex(property.m_id).c_str(), property.m_name.c_str(),
                property.m_value.StringValue().c_str(), newValue.StringValue().c_str());
    // Notification for this property is turned on before it is set, so that the change event
    // following the set is reported.
    events.Events().EnableNotification(camera, property.m_id, false);
    camera.SetProperty(property.m_id, newValue);
    // Events arriving meanwhile are printed. The wait ends at the first PropertyChanged whose id
    // matches, or after 5 s.
    const bool changed = events.WaitFor(
        [&property](const NotificationEvent& event) {
            return event.m_kind == NotificationKind::PropertyChanged &&
                   static_cast<unsigned int>(event.m_propertyId) == property.m_id;
        },
        5s);
    if (!changed) {
        std::fprintf(stderr, "ostrad-demo: the camera did not report a change of %s within 5 s\n",
                     property.m_name.c_str());
        return false;
    }
    // The value shown is read back from the camera rather than taken from newValue.
    std::printf("%s is now %s\n", property.m_name.c_str(), camera.GetProperty(property.m_id).StringValue().c_str());
    return true;
}

// The camera's file name without any folder part, so that the file lands in the output folder.
std::string SafeFileName(const std::string& name)
{
    // Only the part after the last '/' or '\' is kept: "../shots/a.img" gives "a.img", and an
    // empty name, "." or ".." gives "image.bin".
    const std::size_t slash = name.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return base.empty() || base == "." || base == ".." ? "image.bin" : base;
}

// Triggers a capture and writes the image file; the progress bar is drawn while it arrives.
bool CaptureImage(Camera& camera, EventPrinter& events, const std::string& folder)
{
    // Receiving is enabled before the trigger so that the image transfer that follows is taken in.
    camera.EnableImageReceiving(true);
    std::printf("Capturing...\n");
    camera.TriggerCapture();
    const bool ready = events.WaitFor(
        [](const NotificationEvent& event) {
            return event.m_kind == NotificationKind::CameraEvent && event.m_cameraEvent == CameraEventId::ImageReady;
        },
        30s);
    // Ends a progress bar's line before any further output, after a time-out as well.
    events.EndProgressLine();
    if (!ready) {
        std::fprintf(stderr, "ostrad-demo: no image arrived within 30 s\n");
        return false;
    }
    const PelxImageFile image = camera.WaitForImage(5000);
    // SafeFileName keeps the file directly in the output folder.
    const std::string path = folder + "/" + SafeFileName(image.m_fileName);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.m_data.get()), image.m_size);
    file.close();
    // Failures of opening, writing and closing all stay in the stream state, so this one check
    // covers them.
    if (!file) {
        std::fprintf(stderr, "ostrad-demo: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("Image %s: %u bytes written to %s\n", image.m_fileName.c_str(), image.m_size, path.c_str());
    return true;
}

// Runs live view, writes one frame as a PNG and stops live view again.
bool SaveLiveViewFrame(Camera& camera, EventPrinter& events, const std::string& folder)
{
    LiveViewConfiguration& configuration = camera.GetLiveViewConfiguration();
    // Rgb24 gives 3 bytes per pixel, which WritePng writes as RGB.
    if (configuration.Format() != LiveViewBitmapFormat::Rgb24) {
        configuration.SetFormat(LiveViewBitmapFormat::Rgb24);
    }
    std::printf("%s\n", configuration.ToString().c_str());
    camera.EnableLiveView();
    LiveViewImage frame;
    try {
        // On failure, live view is turned off before the exception goes on, so it is not left
        // running.
        frame = camera.WaitForLiveView(10000);
    } catch (const SdkException&) {
        camera.DisableLiveView();
        throw;
    }
    camera.DisableLiveView();
    // The 2 s wait only prints the stop event. Its result is ignored, so a camera that never
    // reports it just delays the demo.
    events.WaitFor(
        [](const NotificationEvent& event) {
            return event.m_kind == NotificationKind::CameraEvent && event.m_cameraEvent == CameraEventId::LiveViewStopped;
        },
        2s);
    std::printf("Live-view frame: %u x %u pixels of %u bytes\n", frame.m_width, frame.m_height, frame.m_pixelSize);

    const std::string path = folder + "/live-view.png";
    std::string error;
    // m_pixelSize serves as the channel count, and rows are taken as packed, width times pixel
    // size bytes each.
    if (!OstradDemo::WritePng(path, frame.m_data.get(), frame.m_width, frame.m_height, frame.m_pixelSize, error)) {
        std::fprintf(stderr, "ostrad-demo: cannot write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("Live-view frame written to %s\n", path.c_str());
    return true;
}

// Returns 1 when the library fails to start or the camera fails to open. Otherwise every step runs
// even after an earlier one failed, and 0 comes only when all three succeeded. Other SdkExceptions
// go up to main.
int RunDemo(const Options& options)
{
    const Version version = GetSdkVersion();
    std::printf("Ostrad %u.%u.%u (%s)\n", version.m_major, version.m_minor, version.m_patch, GetSdkBuildHash());

    // The listener hears the SDK's events from the start, so that the camera's opening shows.
    // Making it opens the SDK, which starts the library's device discovery.
    std::unique_ptr<EventPrinter> printer;
    try {
        // Kept behind a pointer only so that the constructor, which may throw, can sit inside try.
        printer = std::make_unique<EventPrinter>(stdout);
    } catch (const SdkException& error) {
        std::fprintf(stderr, "ostrad-demo: the library could not start: %s (error %d)\n", error.what(),
                     static_cast<int>(error.GetErrorCode()));
        return 1;
    }
    EventPrinter& events = *printer;
    // SDK notifications are on before the list and the open, so the camera's discovery and opening
    // show as events.
    for (SdkEventId id : {SdkEventId::CameraFound, SdkEventId::CameraRemoved, SdkEventId::CameraOpened,
                          SdkEventId::CameraClosed}) {
        events.Events().EnableNotification(id);
    }
    PrintCameraList();

    std::printf("Opening the camera at %s\n", options.address.c_str());
    Camera camera;
    try {
        camera = Camera::OpenIpCamera(options.address, options.code, 0);
    } catch (const SdkException& error) {
        std::fprintf(stderr, "ostrad-demo: %s\n  (error %d: %s)\n", ExplainOpenFailure(error, options.address).c_str(),
                     static_cast<int>(error.GetErrorCode()), error.what());
        return 1;
    }
    // Enables every camera event by walking the enum's numeric values from ImageTransferBegin to
    // PropertyRemoved, which treats them as one unbroken range.
    for (int id = static_cast<int>(CameraEventId::ImageTransferBegin);
         id <= static_cast<int>(CameraEventId::PropertyRemoved); ++id) {
        events.Events().EnableNotification(camera, static_cast<CameraEventId>(id));
    }
    // A short pause shows the events from the opening before the property listing.
    events.PrintFor(100ms);

    PrintProperties(camera);
    const bool set = SetAndWaitForChange(camera, events);
    const bool captured = CaptureImage(camera, events, options.outputFolder);
    const bool framed = SaveLiveViewFrame(camera, events, options.outputFolder);

    camera.Close();
    // The pause after Close lets the close event be printed.
    events.PrintFor(200ms);
    std::printf("Camera closed.\n");
    return set && captured && framed ? 0 : 1;
}

} // namespace

// Exits with 2 for bad arguments, 1 for any failure and 0 when every step succeeded.
int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options.verbose) {
        SetSdkLoggingHandler([](const char* text, LogMessageLevel level) {
            // The level is masked to 0..3 to index this table. A newline is added unless the text
            // already ends with one, so empty text gives a bare newline.
            static const char* const kLevels[] = {"error", "warning", "info", "detail"};
            std::fprintf(stderr, "[%s] %s%s", kLevels[static_cast<int>(level) & 3], text,
                         text[0] && text[std::strlen(text) - 1] == '\n' ? "" : "\n");
        });
    }
    try {
        return RunDemo(options);
    } catch (const SdkException& error) {
        // The leading newline starts the message below an unfinished progress line.
        std::fprintf(stderr, "\nostrad-demo: %s (error %d)\n", error.what(), static_cast<int>(error.GetErrorCode()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "\nostrad-demo: %s\n", error.what());
    }
    return 1;
}
