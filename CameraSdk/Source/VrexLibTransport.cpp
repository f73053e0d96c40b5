/*
 * Connects the SDK's C core to the Vrex camera library. A device manager reports arrivals and
 * removals. Opens by IP address or by USB serial go through OpenCameraFromMoniker, which brings
 * the camera up, gives it an id in m_cameras and registers receivers that feed the image store and
 * post notification events. A lost link is reported once and queued for a helper thread that
 * closes the camera. Closes go through TakeCamera or a swap of the whole map, so an entry leaves
 * the map only once. Failures come back as negative codes recorded through SetError.
 */
#include "VrexLibTransport.h"

#include "IString.h"
#include "NotificationEventCore.h"
#include "ObjectFactory.h"
#include "OneLockGuard.h"
#include "Sdk.h"
#include "SdkCore.h"
#include "SdkLog.h"

#include "QuonPlatformThread_Win.h"
#include "QuonUniversalCharString.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalMemberFunctionObject.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexChannel.h"
#include "VrexImageTransferReceiver.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using Quon::CameraSdk::CameraEventId;
using Quon::CameraSdk::CameraInfo;
using Quon::CameraSdk::NotificationEvent;
using Quon::CameraSdk::NotificationKind;
using Quon::CameraSdk::SdkEventId;
using Quon::CameraSdkC::Log;
using Quon::CameraSdkC::SetError;
using Quon::Vrex::Camera;
using Quon::Vrex::Transport::DeviceManager;
using Quon::Vrex::Transport::DeviceMoniker;

namespace {

const char* const kNotOpenText = "The camera is not open";
const char* const kDefaultInternalText = "Internal error in camera transport layer (See log for details).";
// Every IP open uses this TCP port; OpenIpCamera takes no port from the caller.
const std::uint16_t kCameraPort = 7381;

// Whether the SDK can do anything with the camera: read and set properties, receive images or
// run live view. Programming and development alone are nothing a client of the SDK can use.
bool OffersAnythingUsable(Camera& camera)
{
    // One function in any state other than kFunction_Missing is enough for the camera to count as
    // usable.
    for (const Camera::EnumFunction function :
         {Camera::kFunction_DeviceControl, Camera::kFunction_ImageTransfer, Camera::kFunction_LiveView}) {
        if (camera.GetFunctionState(function) != Camera::kFunction_Missing) {
            return true;
        }
    }
    return false;
}

// Parses "a.b.c.d": four groups of one to three decimal digits, each at most 255. The address
// has the first group in its most significant byte.
bool ParseIpv4Address(const char* text, std::uint32_t& address)
{
    if (text == nullptr) {
        return false;
    }
    // address is cleared first and built up one group at a time, so a failed parse can leave a
    // partial value in it.
    address = 0;
    const char* position = text;
    for (unsigned group = 0; group < 4; ++group) {
        if (group > 0) {
            if (*position != '.') {
                return false;
            }
            ++position;
        }
        unsigned value = 0;
        unsigned digits = 0;
        // The test lets a fourth digit be read, so that the check below rejects the group:
        // "1234.0.0.1" fails there rather than at the dot test.
        while (std::isdigit(static_cast<unsigned char>(*position)) && digits <= 3) {
            value = value * 10 + static_cast<unsigned>(*position - '0');
            ++digits;
            ++position;
        }
        if (digits == 0 || digits > 3 || value > 255) {
            return false;
        }
        // position - digits points back at the group's first digit, and the precision prints only
        // that group.
        Log(6, "VrexLibTransport: octet[%u] = \"%.*s\" => %u\n", group, static_cast<int>(digits), position - digits,
            value);
        address = (address << 8) | value;
    }
    return *position == '\0';
}

bool IsWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The camera's serial number in a network name: the first "(XX123456)", two word characters
// and six digits in parentheses. A plain scan, linear in the name's length.
std::string SerialNumberFromName(const char* name)
{
    if (name == nullptr) {
        return std::string();
    }
    const std::size_t length = std::strlen(name);
    const std::size_t patternLength = 10; // "(" + 2 + 6 + ")"
    // start + 10 <= length keeps candidate[9] inside the name. In "Cam (AB123456) x", the match at
    // 4 returns "AB123456", the eight characters inside the parentheses; the first match wins.
    for (std::size_t start = 0; start + patternLength <= length; ++start) {
        const char* candidate = name + start;
        bool match = candidate[0] == '(' && candidate[9] == ')' && IsWordCharacter(candidate[1]) &&
                     IsWordCharacter(candidate[2]);
        for (std::size_t i = 3; match && i < 9; ++i) {
            match = std::isdigit(static_cast<unsigned char>(candidate[i])) != 0;
        }
        if (match) {
            return std::string(candidate + 1, 8);
        }
    }
    return std::string();
}

const char* TextOf(const Quon::Universal::CharString& text)
{
    // A null buffer becomes the empty literal, so printf-style logging and std::string never
    // receive null.
    return text.GetString() != nullptr ? text.GetString() : "";
}

const char* const kOpenSource = "VrexLibTransport::OpenCameraFromMoniker";

// An open that the camera ended: it ended the link, refused a channel the open needs for a
// reason that has no code of its own, or answered with what cannot be read.
int EndedByTheCamera()
{
    // Every open that the camera ended reports -12 with this text, whichever step saw it.
    return SetError(-12, "Host (camera) actively refused the connection, or intentionally disconnected!", kOpenSource);
}

// An open that the camera left unanswered.
int TimedOutConnecting()
{
    // Every open that the camera left unanswered reports -18, from whichever step notices it.
    return SetError(-18, "Timed out while connecting to Camera!", kOpenSource);
}

// The code of an error that a channel's open threw while the camera was being opened, with a
// warning that names the step (`step`, the channel) and what the camera answered: the camera
// ended the open (-12) or left it unanswered (-18). 0 for the refusals that have codes of their
// own and for faults of the host's own, which go on as any error does.
int HandleChannelOpenError(const Quon::Universal::ModuleError& error, const char* step)
{
    // The formatted text only goes into the log; the returned codes come from the classification.
    const Quon::Universal::CharString text(Quon::Universal::FormatErrorText(error, nullptr).GetString(),
                                           Quon::Universal::kEncodingUtf8);
    switch (Quon::Vrex::Channel::ClassifyOpenFailure(error)) {
    case Quon::Vrex::Channel::kOpenFailure_Answer:
        Log(2, "VrexLibTransport: the camera ended the open of %s: %s\n", step, TextOf(text));
        return EndedByTheCamera();
    case Quon::Vrex::Channel::kOpenFailure_Unanswered:
        Log(2, "VrexLibTransport: the camera left the open of %s unanswered: %s\n", step, TextOf(text));
        return TimedOutConnecting();
    // Every other classification returns 0, so that the caller rethrows the error.
    default: return 0;
    }
}

} // namespace

VrexLibTransport::VrexLibTransport() : m_deviceManager(Quon::Vrex::Transport::kTransports_UsbAndTcp)
{
    // The helper thread starts first. If the device manager then fails to start, the catch stops
    // the helper and joins it before rethrowing, because destroying a still-joinable std::thread
    // would call std::terminate.
    m_helper.reset(new std::thread(&VrexLibTransport::HelperThread, this));
    try {
        const Quon::Universal::MemberFunctionObject2<VrexLibTransport, void, DeviceManager::EnumNotify,
                                                     const DeviceMoniker*>
            callback(this, &VrexLibTransport::DeviceManagerNotify);
        // DeviceManagerNotify is bound to this object and handed to the manager before Start.
        m_deviceManager.SetNotifyCallback(&callback);
        m_deviceManager.Start();
    } catch (...) {
        m_deviceManager.SetNotifyCallback(nullptr);
        {
            std::lock_guard<std::mutex> lock(m_helperMutex);
            m_helperRunning = false;
        }
        m_helperCondition.notify_all();
        m_helper->join();
        throw;
    }
}

VrexLibTransport::~VrexLibTransport()
{
    // Deinit runs first; it does nothing when it has already run.
    Deinit();
    // An open that was still running when Deinit swept the map may have added a camera since.
    // It goes here, while the image store that its receivers reach still exists.
    std::map<std::int32_t, VrexLibCamera> late;
    {
        OneLockGuard guard(m_camerasMutex);
        late.swap(m_cameras);
    }
    for (auto& entry : late) {
        // As in CloseTakenCamera, the store entry goes before Close, so the camera's waits end.
        m_images.RemoveCamera(entry.first);
        try {
            entry.second.camera->Close();
        } catch (const Quon::Universal::UniversalError& error) {
            LogInternalError(error);
        }
    }
}

void VrexLibTransport::Deinit()
{
    // exchange makes the whole shutdown run only once; the same flag makes VrexCameraNotify drop
    // camera notifications from then on.
    if (m_closed.exchange(true)) {
        return;
    }
    Log(6, "VrexLibTransport: Deinit'ing...\n");
    Log(6, "VrexLibTransport: Stopping DevMgr-notify and removing callback\n");
    m_deviceManager.Stop();
    m_deviceManager.SetNotifyCallback(nullptr);
    Log(6, "VrexLibTransport: Done\n");

    Log(6, "VrexLibTransport: Collecting camera-ids to close (outside lock)\n");
    // The ids are copied under the lock and the cameras closed outside it, because
    // InternalCloseCamera takes m_camerasMutex itself through TakeCamera.
    std::vector<std::int32_t> ids;
    {
        OneLockGuard guard(m_camerasMutex);
        for (const auto& entry : m_cameras) {
            Log(6, "VrexLibTransport: Pushing camera: %s (id=%u)...\n",
                TextOf(entry.second.camera->GetDeviceInfo().serialNumber), static_cast<unsigned>(entry.first));
            ids.push_back(entry.first);
        }
    }
    Log(6, "VrexLibTransport: Closing all cameras collected...\n");
    for (const std::int32_t id : ids) {
        Log(6, "VrexLibTransport: Closing camera with ID=%u...\n", static_cast<unsigned>(id));
        // With report false, a camera that the helper thread closed in the meantime is skipped
        // without an error.
        InternalCloseCamera(static_cast<std::uint32_t>(id), false);
    }
    {
        OneLockGuard guard(m_camerasMutex);
        // Anything still here was added by an open that ran at the same time; it is logged and
        // dropped from the map.
        if (!m_cameras.empty()) {
            Log(2, "VrexLibTransport: Unexpected open-camera count (%u) - should be zero\n",
                static_cast<unsigned>(m_cameras.size()));
            m_cameras.clear();
        }
    }

    std::unique_ptr<std::thread> helper;
    {
        std::lock_guard<std::mutex> lock(m_helperMutex);
        // Clearing m_helperRunning under the helper's lock means the helper sees the change either
        // before it sleeps or through the notify below.
        m_helperRunning = false;
        helper = std::move(m_helper);
    }
    m_helperCondition.notify_all();
    Log(6, "VrexLibTransport: Joining helper thread...\n");
    if (helper) {
        // When Deinit runs on the helper thread itself, joining that thread would throw
        // std::system_error, so it is detached instead.
        if (helper->get_id() == std::this_thread::get_id()) {
            helper->detach();
        } else {
            helper->join();
        }
    }
    Log(6, "VrexLibTransport: Joined!\n");
}

// ---------------------------------------------------------------------------------------------
// Errors

void VrexLibTransport::LogInternalError(const Quon::Universal::UniversalError& error)
{
    // The description is converted to UTF-8 for the log.
    const Quon::Universal::CharString description(error.GetDescription().GetString(), Quon::Universal::kEncodingUtf8);
    Log(1, "InternalError: %s (source=%d, id=%d)\n", TextOf(description), static_cast<int>(error.GetSource()),
        static_cast<int>(error.GetId()));
}

int VrexLibTransport::HandleModuleError(const Quon::Universal::ModuleError& error, const char* text)
{
    static const char* const kSource = "VrexLibTransport::HandleModuleError";
    // Two refusals by the camera and a disconnected control channel get codes and texts of their
    // own; only other errors are logged as internal and given -1.
    if (error.GetCode() == kModuleErrorTooManyConnections) {
        return SetError(-90, "Camera rejected connection: Limit of open connections reached.", kSource);
    }
    if (error.GetCode() == kModuleErrorAuthentication) {
        return SetError(-91, "Camera rejected connection: Authentication code missing or incorrect.", kSource);
    }
    if (error.GetCode() == Quon::Universal::kErrorNotConnected) {
        // The camera is open, but the channel that would carry the request is not: the caller
        // must not wait for what the request would have brought.
        return SetError(-17, "The request was not sent: the camera's control channel is not connected.", kSource);
    }
    LogInternalError(error);
    // A null text falls back to the generic internal-error message.
    return SetError(-1, text != nullptr ? text : kDefaultInternalText, kSource);
}

int VrexLibTransport::HandleUniversalError(const Quon::Universal::UniversalError& error, const char* text)
{
    LogInternalError(error);
    return SetError(-1, text != nullptr ? text : kDefaultInternalText, "VrexLibTransport::HandleUniversalError");
}

int VrexLibTransport::HandleStandardException(const std::exception& error, const char* text)
{
    Log(1, "InternalError: %s\n", error.what());
    return SetError(-1, text != nullptr ? text : kDefaultInternalText, "VrexLibTransport::HandleStandardException");
}

// ---------------------------------------------------------------------------------------------
// Cameras

int VrexLibTransport::GetCamera(std::uint32_t cameraId, CameraPtr& camera)
{
    // CameraPtr is a shared_ptr, so the caller keeps the camera object alive even if another
    // thread closes the camera and erases it in the meantime.
    camera = FindCamera(static_cast<std::int32_t>(cameraId));
    if (!camera) {
        return SetError(-10, kNotOpenText, "VrexLibTransport::GetCamera");
    }
    return 0;
}

VrexLibTransport::CameraPtr VrexLibTransport::FindCamera(std::int32_t cameraId)
{
    OneLockGuard guard(m_camerasMutex);
    const auto found = m_cameras.find(cameraId);
    // Returns a copy of the shared pointer taken under the map lock, or null for an unknown id.
    return found != m_cameras.end() ? found->second.camera : nullptr;
}

std::uint32_t VrexLibTransport::MapConnectionType(std::uint32_t vrexConnectionType)
{
    // Only the values 1 to 4 pass. A 0 tells callers that the library gave a type they cannot use,
    // and GetCameraList then keeps its own type.
    return vrexConnectionType >= 1 && vrexConnectionType <= 4 ? vrexConnectionType : 0;
}

bool VrexLibTransport::SameDevice(const DeviceMoniker& a, const DeviceMoniker& b)
{
    // Monikers of different kinds never match; a kind without a case is logged and never matches
    // either.
    if (a.m_type != b.m_type) {
        return false;
    }
    switch (a.m_type) {
    case Quon::Vrex::Transport::kDeviceType_Usb: return a == b;
    case Quon::Vrex::Transport::kDeviceType_Tcp:
        // TCP devices match on address and port alone, so a camera opened by IP with the
        // placeholder name still matches its enumerated entry.
        return a.m_tcp.m_ipAddress == b.m_tcp.m_ipAddress && a.m_tcp.m_port == b.m_tcp.m_port;
    default: Log(2, "VrexLibTransport: Unhandled device-moniker-type: %u\n", a.m_type); return false;
    }
}

CameraInfo VrexLibTransport::DescribeMoniker(const DeviceMoniker& moniker)
{
    CameraInfo info;
    switch (moniker.m_type) {
    case Quon::Vrex::Transport::kDeviceType_Usb:
        // USB reports connection type 1 and TCP type 4, the same values GetCameraList uses. A TCP
        // camera's serial number is taken from its network name.
        info.m_valid = 1;
        info.m_connectionType = 1;
        info.m_name = TextOf(moniker.m_usb.m_friendlyName);
        info.m_serialNumber = TextOf(moniker.m_usb.m_serial);
        break;
    case Quon::Vrex::Transport::kDeviceType_Tcp:
        info.m_valid = 1;
        info.m_connectionType = 4;
        info.m_name = TextOf(moniker.m_tcp.m_name);
        info.m_ipAddress = TextOf(moniker.m_tcp.GetIpAddressString());
        info.m_serialNumber = SerialNumberFromName(moniker.m_tcp.m_name.GetString());
        break;
    // An unknown kind leaves info default-constructed, its valid flag included.
    default: Log(1, "VrexLibTransport: DeviceMonitor teher type is not supported!"); break;
    }
    return info;
}

Quon::CameraSdkC::IString* VrexLibTransport::MakeString(const char* text)
{
    Quon::CameraSdkC::ObjectFactory* factory = nullptr;
    // Returns null when no factory is available. A null text gives an empty string object, as does
    // an empty text, whose Set clears the string and returns false.
    if (Quon::CameraSdkC::GetFactory(factory) != 0 || factory == nullptr) {
        return nullptr;
    }
    Quon::CameraSdkC::IString* string = factory->CreateString();
    if (string != nullptr && text != nullptr) {
        string->Set(text, static_cast<std::uint32_t>(std::strlen(text)));
    }
    return string;
}

int VrexLibTransport::GetCameraList(Quon::CameraSdkC::IVector<Quon::CameraSdkC::CameraSpecification>& cameras)
{
    // Builds one entry per enumerated device, marks the ones that are open and appends open
    // cameras that the enumeration did not list. Only then are the entries turned into records.
    return Guarded("Error in getting camera list!", "Internal error in getting camera list!", [&]() {
        std::vector<DeviceMoniker> devices;
        m_deviceManager.EnumerateDevices(devices);

        struct Entry {
            std::uint32_t connectionType;
            std::string name;
            std::string serialNumber;
            std::string address;
            bool open;
        };
        std::vector<Entry> entries;
        for (const DeviceMoniker& device : devices) {
            const CameraInfo info = DescribeMoniker(device);
            // entries[i] stays aligned with devices[i] until open cameras are appended, and the
            // matching below depends on that.
            entries.push_back(Entry{device.m_type == Quon::Vrex::Transport::kDeviceType_Tcp ? 4u : 1u, info.m_name,
                                    info.m_serialNumber, info.m_ipAddress, false});
        }
        {
            OneLockGuard guard(m_camerasMutex);
            for (const auto& open : m_cameras) {
                const DeviceMoniker& moniker = open.second.camera->GetMoniker();
                bool matched = false;
                // Every enumerated entry that matches is marked, not just the first one.
                for (std::size_t i = 0; i < devices.size(); ++i) {
                    if (SameDevice(devices[i], moniker)) {
                        matched = true;
                        entries[i].open = true;
                        const std::uint32_t type = MapConnectionType(open.second.camera->GetConnectionType());
                        // A usable type from the open camera overrides the one the moniker gave.
                        if (type != 0) {
                            entries[i].connectionType = type;
                        }
                    }
                }
                if (matched) {
                    continue;
                }
                // A camera whose device was reported removed, and which the enumeration no longer
                // lists, is left out of the list even though it is still open.
                if (open.second.removed) {
                    Log(5, "VrexLibTransport: Ignoring camera (%d) found in open-list but has been removed\n",
                        static_cast<int>(open.first));
                    continue;
                }
                const Quon::Vrex::Enumeration::DeviceInfo info = open.second.camera->GetDeviceInfo();
                // Open cameras missing from the enumeration default to type 1; a TCP one gets type
                // 4 and its address.
                Entry entry{1, TextOf(info.modelName), TextOf(info.serialNumber), std::string(), true};
                if (moniker.m_type == Quon::Vrex::Transport::kDeviceType_Tcp) {
                    entry.connectionType = 4;
                    entry.address = TextOf(moniker.m_tcp.GetIpAddressString());
                } else {
                    Log(1, "VrexLibTransport: Unexpected open USB unit not present in enumeration-list - maybe it "
                           "has just been closed?\n");
                }
                entries.push_back(entry);
            }
        }

        // The vector is cleared before it is refilled. When a push_back fails, the records added
        // so far stay and -5 is returned.
        cameras.clear();
        for (const Entry& entry : entries) {
            Quon::CameraSdkC::CameraSpecification record;
            record.m_connectionType = entry.connectionType;
            record.m_name = MakeString(entry.name.c_str());
            record.m_serialNumber = MakeString(entry.serialNumber.c_str());
            record.m_ipAddress = MakeString(entry.address.c_str());
            record.m_open = entry.open;
            if (!cameras.push_back(record)) {
                return SetError(-5, "Failed to add a camera to the camera list", "VrexLibTransport::GetCameraList");
            }
        }
        // Success also goes through SetError, with code 0 and an empty text.
        return SetError(0, "", "VrexLibTransport::GetCameraList");
    });
}

int VrexLibTransport::OpenIpCamera(std::uint32_t& cameraId, const char* ipAddress, const char* authenticationCode,
                                   std::uint32_t creator)
{
    return Guarded("Error occurred while opening IP camera", "Internal error while opening IP camera", [&]() {
        std::uint32_t address = 0;
        // An address that fails the parse returns -15 before anything is built or connected.
        if (!ParseIpv4Address(ipAddress, address)) {
            return SetError(-15, "Provided IP is not a valid IPv4 address", "VrexLibTransport::OpenIpCamera");
        }
        DeviceMoniker moniker;
        moniker.m_type = Quon::Vrex::Transport::kDeviceType_Tcp;
        // The name and host are fixed texts for every IP open. keepOpen is true here and false for
        // USB.
        moniker.m_tcp.m_name = "IpCamera";
        moniker.m_tcp.m_host = "IpCameraHostname";
        moniker.m_tcp.m_ipAddress = address;
        moniker.m_tcp.m_port = kCameraPort;
        moniker.m_tcp.m_creatorValue = creator;
        moniker.m_tcp.m_static = 1;
        return OpenCameraFromMoniker(moniker, cameraId, authenticationCode, true);
    });
}

int VrexLibTransport::OpenUsbCamera(std::uint32_t& cameraId, const char* name, const char* authenticationCode)
{
    return Guarded("Error occurred while opening USB camera", "Internal error while opening USB camera", [&]() {
        std::vector<DeviceMoniker> devices;
        m_deviceManager.EnumerateDevices(devices);
        for (const DeviceMoniker& device : devices) {
            if (device.m_type == Quon::Vrex::Transport::kDeviceType_Tcp) {
                continue;
            }
            // A null or empty name takes the first USB device; otherwise the serial must equal the
            // name exactly.
            if (name != nullptr && name[0] != '\0' && std::strcmp(TextOf(device.m_usb.m_serial), name) != 0) {
                continue;
            }
            return OpenCameraFromMoniker(device, cameraId, authenticationCode, false);
        }
        // Reached when no USB device was enumerated, or none had that serial.
        return SetError(-11, "No such camera found", "VrexLibTransport::OpenUsbCamera");
    });
}

int VrexLibTransport::OpenCameraFromMoniker(const DeviceMoniker& moniker, std::uint32_t& cameraId,
                                            const char* authenticationCode, bool keepOpen)
{
    // Until it enters the camera map, dropping the camera closes it.
    const CameraPtr camera = std::make_shared<Camera>(moniker);
    camera->SetAuthenticationCode(authenticationCode);
    // InitializeAgents runs only when Initialize succeeded, so status holds whichever step failed
    // first.
    std::uint32_t status = camera->Initialize(keepOpen);
    if (status == 0) {
        Log(5, "VrexLibTransport: camera initialized\n");
        // ReachOpenStep calls the testing hook, if one is set, at each stage, so tests can act
        // between stages; id 0 is passed before an id exists.
        ReachOpenStep(OpenStep::Initialized, 0);
        status = camera->InitializeAgents();
    }
    if (status != 0) {
        Log(2, "VrexLibTransport: Failed to initialize camera\n");
        // A timeout and a lock held by another open both give -18, a failed enumeration gives -12,
        // and any other status gives -16.
        switch (status) {
        case Camera::kInitialize_TimedOut: return TimedOutConnecting();
        case Camera::kInitialize_EnumerationFailed: return EndedByTheCamera();
        case Camera::kInitialize_LockBusy:
            return SetError(-18,
                            "Timed out while connecting to Camera: another camera open on this machine holds the "
                            "initialization lock!",
                            kOpenSource);
        default: return SetError(-16, "Camera initialization failed!", kOpenSource);
        }
    }
    // The camera is refused before device control starts and before it gets an id, so nothing
    // needs undoing.
    if (!OffersAnythingUsable(*camera)) {
        Log(2, "VrexLibTransport: Failed to initialize camera: its channel list offers nothing usable\n");
        return SetError(-16,
                        "Camera initialization failed! The camera offers no device control, image transfer or "
                        "live view.",
                        kOpenSource);
    }
    Log(5, "VrexLibTransport: camera opened: Name: %s\n", TextOf(camera->GetDeviceInfo().modelName));
    try {
        ReachOpenStep(OpenStep::StartingDeviceControl, 0);
        camera->StartDeviceControl();
    } catch (const Quon::Universal::ModuleError& error) {
        // Device control's channel could not be opened on a link that the camera ended after its
        // enumeration: the camera ended the connection, as one that ends it during the enumeration
        // does. On a link still up the error is the camera's answer to the open, or ours.
        if (!camera->IsConnected()) {
            Log(2, "VrexLibTransport: camera lost its link while device control opened its channel\n");
            return EndedByTheCamera();
        }
        // A non-zero code ends the open; for 0 the error is rethrown to the caller.
        if (const int code = HandleChannelOpenError(error, "device control's channel 2.0")) {
            return code;
        }
        throw;
    }

    std::int32_t id = 0;
    {
        OneLockGuard guard(m_camerasMutex);
        // Ids come from a counter under the map lock, so two concurrent opens never share one.
        id = m_nextCameraId++;
    }
    // The store knows the camera before anything can arrive for it or close it.
    m_images.AddCamera(id);
    {
        OneLockGuard guard(m_camerasMutex);
        VrexLibCamera& entry = m_cameras[id];
        entry.camera = camera;
        // While opening is true, ClaimLostLink holds a lost-link report back instead of letting it
        // through.
        entry.opening = true;
    }
    try {
        camera->StopLiveView();
        RegisterReceivers(*camera, id);
        RememberUserLevels(*camera, id);
        ReachOpenStep(OpenStep::ReceiversRegistered, id);
    } catch (...) {
        // Whatever failed here, the camera does not stay half open under its id.
        AbandonOpen(id);
        throw;
    }
    // The camera reports a lost link once, to the receiver registered then: a link lost before
    // the receivers came (while device control started, say) was heard by nobody. A lost link
    // reads as such before the camera reports it, so a camera still connected now reports its
    // loss to the receiver.
    if (!camera->IsConnected()) {
        Log(2, "VrexLibTransport: camera lost its link after device control started, before the open was done\n");
        AbandonOpen(id);
        return EndedByTheCamera();
    }
    ReachOpenStep(OpenStep::LinkChecked, id);
    // cameraId is written only on success; every failure path leaves the caller's variable
    // untouched.
    cameraId = static_cast<std::uint32_t>(id);

    NotificationEvent event;
    event.m_cameraId = id;
    event.m_kind = NotificationKind::SdkEvent;
    event.m_propertyId = -1;
    event.m_sdkEvent = SdkEventId::CameraOpened;
    // Post is false only when no Sdk instance exists; the open still succeeds.
    if (!Post(event)) {
        Log(1, "VrexLibTransport: Unexpected null SDK returned when opening camera. No SDK event submitted.\n");
    }
    // A loss held back since the receivers came is reported after "CameraOpened", never before.
    bool disconnected = false;
    {
        OneLockGuard guard(m_camerasMutex);
        const auto found = m_cameras.find(id);
        if (found != m_cameras.end()) {
            // opening is cleared under the same lock that ClaimLostLink takes. A loss that comes
            // before this point is held and reported here; one that comes after is reported by
            // VrexCameraNotify. Either way it is reported once.
            found->second.opening = false;
            disconnected = found->second.disconnectHeld;
        }
    }
    if (disconnected) {
        // ReportDisconnect posts the held loss and queues the close, so a camera that lost its
        // link during the open is still closed.
        ReportDisconnect(id);
    }
    return SetError(0, "", kOpenSource);
}

void VrexLibTransport::RegisterReceivers(Camera& camera, std::int32_t cameraId)
{
    // Each callback captures the camera's id, so one set of transport handlers serves every
    // camera, and the store and the events are keyed by that id.
    camera.SetNotifyReceiver(
        [this, cameraId](Camera::EnumNotify code, const void* data) { VrexCameraNotify(code, data, cameraId); });
    camera.SetImageReceiver(
        [this, cameraId](Quon::Vrex::ImageReceivePackage& image) { FullImageArrivesFromVrex(cameraId, image); });
    camera.SetImageDataReceiver([this, cameraId](Camera::EnumImageType type, std::uint32_t, const void* data,
                                                 std::uint32_t size, const wchar_t*) {
        // Full images reach the transport through the image receiver above, so that type is
        // ignored here without a log.
        if (type == Camera::kImageType_LiveView) {
            LiveViewImageArrivesFromVrex(cameraId, data, size);
        } else if (type != Camera::kImageType_Full) {
            Log(2, "VrexLibTransport: unknown image type provided from Vrex Camera!\n");
        }
    });
    camera.SetProgressReceiver([this, cameraId](const Quon::Universal::ProgressTask& task) {
        HandleImageTransferProgressUpdate(cameraId, task);
    });
}

int VrexLibTransport::CloseCamera(std::uint32_t cameraId)
{
    return InternalCloseCamera(cameraId, true);
}

int VrexLibTransport::InternalCloseCamera(std::uint32_t cameraId, bool report)
{
    Log(6, "VrexLibTransport: Closing camera %u...\n", cameraId);
    // TakeCamera erases the entry under the map lock, so when the helper, Deinit and a client
    // close the same id, only one of them gets the pointer.
    const CameraPtr camera = TakeCamera(static_cast<std::int32_t>(cameraId));
    if (!camera) {
        // Not open, or another closer took it first.
        return report ? SetError(-10, kNotOpenText, "VrexLibTransport::InternalCloseCamera") : 0;
    }
    return CloseTakenCamera(static_cast<std::int32_t>(cameraId), camera);
}

VrexLibTransport::CameraPtr VrexLibTransport::TakeCamera(std::int32_t cameraId)
{
    OneLockGuard guard(m_camerasMutex);
    const auto found = m_cameras.find(cameraId);
    if (found == m_cameras.end()) {
        return nullptr;
    }
    // The pointer is moved out before the erase, so the caller gets the reference the map held.
    CameraPtr camera = std::move(found->second.camera);
    m_cameras.erase(found);
    return camera;
}

int VrexLibTransport::CloseTakenCamera(std::int32_t cameraId, const CameraPtr& camera)
{
    // Queued images go back to their pools and the waits of the camera end; images handed out
    // stay valid until released.
    m_images.RemoveCamera(cameraId);
    // Close runs with no map lock held.
    return Guarded("Error while closing camera", "Internal error while closing camera", [&]() {
        camera->Close();
        return SetError(0, "", "VrexLibTransport::InternalCloseCamera");
    });
}

void VrexLibTransport::AbandonOpen(std::int32_t cameraId)
{
    Log(6, "VrexLibTransport: Closing camera %u...\n", static_cast<unsigned>(cameraId));
    // The entry may already be gone if a closer took it first; the hook still sees the abandon
    // step.
    const CameraPtr camera = TakeCamera(cameraId);
    ReachOpenStep(OpenStep::Abandoning, cameraId);
    if (camera) {
        CloseTakenCamera(cameraId, camera);
    }
}

void VrexLibTransport::SetOpenStepHookForTesting(OpenStepHook hook)
{
    std::lock_guard<std::mutex> lock(m_openStepHookMutex);
    m_openStepHook = std::move(hook);
}

void VrexLibTransport::ReachOpenStep(OpenStep step, std::int32_t cameraId)
{
    OpenStepHook hook;
    {
        std::lock_guard<std::mutex> lock(m_openStepHookMutex);
        // The hook is copied under its mutex and called outside it, so a hook may replace itself
        // without deadlocking; an empty hook does nothing.
        hook = m_openStepHook;
    }
    if (hook) {
        hook(step, cameraId);
    }
}

bool VrexLibTransport::IsCameraOpen(std::uint32_t cameraId)
{
    OneLockGuard guard(m_camerasMutex);
    // An id counts as open as soon as the open puts it in the map, before the open has finished.
    return m_cameras.count(static_cast<std::int32_t>(cameraId)) != 0;
}

int VrexLibTransport::GetConnectionType(std::uint32_t cameraId, std::uint32_t& connectionType)
{
    CameraPtr camera;
    // A camera that is not open gives -10 before anything is asked of the library.
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    return Guarded("Error while getting connection type", "Internal error while getting connection type", [&]() {
        connectionType = MapConnectionType(camera->GetConnectionType());
        return SetError(0, "", "VrexLibTransport::GetConnectionType");
    });
}

// ---------------------------------------------------------------------------------------------
// Events

bool VrexLibTransport::Post(const NotificationEvent& event)
{
    // With no Sdk instance the event is dropped and false is returned; otherwise the SDK's
    // notification list dispatches it.
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(true);
    if (!sdk) {
        return false;
    }
    sdk->GetNotificationList().Dispatch(event);
    return true;
}

void VrexLibTransport::PostSdkEvent(SdkEventId sdkEvent, std::int32_t cameraId, const CameraInfo& info)
{
    NotificationEvent event;
    event.m_cameraId = cameraId;
    event.m_kind = NotificationKind::SdkEvent;
    event.m_propertyId = -1;
    event.m_sdkEvent = sdkEvent;
    event.m_cameraInfo = info;
    Post(event);
}

void VrexLibTransport::DeviceManagerNotify(DeviceManager::EnumNotify event, const DeviceMoniker* moniker)
{
    // Without an Sdk instance there is nobody to post to, so the notification is only logged.
    if (!Sdk::GetInstance(true)) {
        Log(1, "VrexLibTransport::DeviceManagerNotify: Sdk not open - ignoring notification\n");
        return;
    }
    // A null moniker gives an empty CameraInfo, and for a removal no camera can then be marked.
    const CameraInfo info = moniker != nullptr ? DescribeMoniker(*moniker) : CameraInfo();
    switch (event) {
    case DeviceManager::kNotify_Arrived: PostSdkEvent(SdkEventId::CameraFound, -1, info); break;
    case DeviceManager::kNotify_Removed: {
        // markedId stays -1 when no open camera matches; only the first matching camera is marked.
        std::int32_t markedId = -1;
        if (moniker != nullptr) {
            OneLockGuard guard(m_camerasMutex);
            for (auto& open : m_cameras) {
                if (SameDevice(open.second.camera->GetMoniker(), *moniker)) {
                    // The removed flag lets GetCameraList skip this camera once the enumeration no
                    // longer lists it.
                    open.second.removed = true;
                    markedId = open.first;
                    Log(5, "VrexLibTransport: DeviceMgrNotif: Successfully marked open camera as removed (%d)\n",
                        static_cast<int>(open.first));
                    break;
                }
            }
        }
        PostSdkEvent(SdkEventId::CameraRemoved, markedId, info);
        break;
    }
    default:
        Log(2, "VrexLibTransport::Notify() unhandled event: %u\n", static_cast<unsigned>(event));
        // Unhandled manager events still reach the client, as Undefined.
        PostSdkEvent(SdkEventId::Undefined, -1, info);
        break;
    }
}

void VrexLibTransport::VrexCameraNotify(Camera::EnumNotify code, const void* data, std::int32_t cameraId)
{
    // Once Deinit has begun, notifications from cameras that are still closing are dropped.
    if (m_closed.load()) {
        Log(5, "VrexLibTransport::VrexCameraNotify: Sdk/VrexLibTransport not open - ignoring notification (%d)\n",
            static_cast<int>(code));
        return;
    }
    if (!Sdk::GetInstance(true)) {
        Log(1, "VrexLibTransport::VrexCameraNotify: Sdk not open - ignoring notification (%d)\n",
            static_cast<int>(code));
        return;
    }
    switch (code) {
    case Camera::kNotify_DeviceDisconnected:
        Log(6, "VrexCameraNotify: kNotify_DeviceDisconnected on camera-id:  %d\n", static_cast<int>(cameraId));
        // Only an open camera that is past its open is reported here. One still opening has its
        // report held, and one no longer in the map gets none.
        if (ClaimLostLink(cameraId) == LostLink::Report) {
            ReportDisconnect(cameraId);
        }
        break;
    case Camera::kNotify_PropertyAdded:
    case Camera::kNotify_PropertyRemoved:
    case Camera::kNotify_PropertyDescriptorChange:
    case Camera::kNotify_PropertyStateChange:
        if (data != nullptr) {
            // The property events carry the changed ids as a vector behind data; a null data posts
            // nothing.
            PostPropertyEvents(code, *static_cast<const std::vector<unsigned int>*>(data), cameraId);
        }
        break;
    case Camera::kNotify_TransferStatusChange:
        if (data != nullptr) {
            const auto& status = *static_cast<const Quon::Vrex::ImageTransferReceiver::TransferStatus*>(data);
            Log(6,
                "VrexCameraNotify: kNotify_TransferStatusChange on camera-id: %d, transfer enabled: %d, pending: %d\n",
                static_cast<int>(cameraId), status.enabled != 0 ? 1 : 0, static_cast<int>(status.pending));
        }
        break;
    case Camera::kNotify_LiveViewStateChange: {
        // The state comes in the pointer value itself, not behind it: 1 posts LiveViewStarted, and
        // any other value posts LiveViewStopped.
        const auto state = static_cast<int>(reinterpret_cast<std::uintptr_t>(data));
        Log(6, "VrexCameraNotify: kNotify_LiveViewStateChange on camera-id: %d, state: %d\n",
            static_cast<int>(cameraId), state);
        Post(Quon::CameraSdkC::MakeCameraEvent(state == 1 ? CameraEventId::LiveViewStarted
                                                          : CameraEventId::LiveViewStopped,
                                               cameraId, NotificationEvent::kNoProgress));
        break;
    }
    case Camera::kNotify_LiveViewCapabilitiesChange:
        // Capability and configuration changes are only logged.
        Log(6, "VrexCameraNotify: kNotify_LiveViewCapabilitiesChange on camera-id:  %d\n", static_cast<int>(cameraId));
        break;
    case Camera::kNotify_LiveViewConfigurationChange:
        Log(6, "VrexCameraNotify: kNotify_LiveViewConfigurationChange on camera-id:  %d\n", static_cast<int>(cameraId));
        break;
    default: break;
    }
}

void VrexLibTransport::ReportDisconnect(std::int32_t cameraId)
{
    // The events go out first. The close itself is queued for the helper thread rather than run on
    // the thread that reported the loss.
    Post(Quon::CameraSdkC::MakeCameraEvent(CameraEventId::Disconnected, cameraId, NotificationEvent::kNoProgress));
    PostSdkEvent(SdkEventId::CameraClosed, cameraId, CameraInfo());
    {
        std::lock_guard<std::mutex> lock(m_helperMutex);
        m_helperQueue.push_back(cameraId);
    }
    m_helperCondition.notify_all();
}

VrexLibTransport::LostLink VrexLibTransport::ClaimLostLink(std::int32_t cameraId)
{
    LostLink lostLink = LostLink::NotReported;
    {
        OneLockGuard guard(m_camerasMutex);
        const auto found = m_cameras.find(cameraId);
        // There are three outcomes: an open in progress holds the report, an open camera is
        // reported, and an id not in the map is not reported at all.
        if (found != m_cameras.end() && found->second.opening) {
            found->second.disconnectHeld = true;
            lostLink = LostLink::HeldByOpen;
        } else if (found != m_cameras.end()) {
            lostLink = LostLink::Report;
        }
    }
    if (lostLink == LostLink::HeldByOpen) {
        Log(5, "VrexLibTransport: camera %d lost its link while it was being opened; reported once the open is done\n",
            static_cast<int>(cameraId));
    } else if (lostLink == LostLink::NotReported) {
        Log(5, "VrexLibTransport: camera %d lost its link out of the open cameras (its open failed, or it is being "
               "closed); not reported\n",
            static_cast<int>(cameraId));
    }
    return lostLink;
}

void VrexLibTransport::HelperThread()
{
    Quon::Platform::NameCurrentThread(L"Vrex Disconnect Helper");
    // The helper's lock is held except while a camera closes, and wait releases it during sleep.
    std::unique_lock<std::mutex> lock(m_helperMutex);
    while (m_helperRunning) {
        // The queue is drained completely before the running flag is tested again.
        while (!m_helperQueue.empty()) {
            const std::int32_t id = m_helperQueue.front();
            m_helperQueue.pop_front();
            Log(6, "VrexLibTransport: HelperThread disconnecting camera with id: %u\n", static_cast<unsigned>(id));
            // Closed without the helper's lock, so that a camera reporting its own lost link
            // meanwhile never waits for this close.
            lock.unlock();
            // With report false, a camera that a client or Deinit has already closed gives no
            // error.
            InternalCloseCamera(static_cast<std::uint32_t>(id), false);
            lock.lock();
        }
        // Tested under the lock before sleeping, so a stop request made while cameras were
        // being closed is not missed.
        if (m_helperRunning) {
            Log(6, "VrexLibTransport: HelperThread sleeping...\n");
            m_helperCondition.wait(lock);
            Log(6, "VrexLibTransport: HelperThread woken up...\n");
        }
    }
}
