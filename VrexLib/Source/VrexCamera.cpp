#include "VrexCamera.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonUniversalAssert.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalMemberFunctionObject.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexCameraInitializationLock.h"
#include "VrexChannel.h"
#include "VrexChannelTransport.h"
#include "VrexDeadlineAction.h"
#include "VrexDevelopmentAgent.h"
#include "VrexDeviceControlAgent.h"
#include "VrexEnumerationAgent.h"
#include "VrexImageTransferAgent.h"
#include "VrexLiveViewAgent.h"
#include "VrexProgrammingAgent.h"
#include "VrexTransportDeviceManager.h"
#include "VrexWaitForFirst.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <utility>

namespace Quon {
namespace Vrex {

using Platform::ScopedLock;

namespace {

// How long an open waits for the machine-wide lock. A pipe starts within 5 s (the time-out of a
// TCP connect, the limit of emptying a USB pipe). A holder keeps the lock, besides the ending of
// its links, in Initialize for at most the enumeration deadline or, when its first pipe took
// longer to start, that start and the enumeration's least time (6 s in all), and in
// InitializeAgents for at most the deadline and the start of one pipe under way when it passed,
// so this outlasts two stalled opens ahead and any number of opens of cameras that answer. A lock
// held longer is held by something that may never let go (a process stopped in a debugger, a
// library without the deadline), and the open fails instead of waiting for good.
const std::uint32_t kInitializationLockWaitMs = 30000;
// The wait in use: kInitializationLockWaitMs unless a test set another.
std::atomic<std::uint32_t> g_initializationLockWaitMs{kInitializationLockWaitMs};
// How long an enable or disable of image transfer waits for the camera's status: the camera
// answers within milliseconds, so running out means it never will.
const std::uint32_t kTransferStatusWaitMs = 5000;
// What the camera's requests of a function it does not offer throw in.
const wchar_t* const kNoImageTransferContext = L"Vrex camera offers no image transfer.";
const wchar_t* const kNoLiveViewContext = L"Vrex camera offers no live view.";
// The write time-out of a development message.
const std::uint32_t kDevelopmentWriteTimeoutMs = 5000;
// How long Close lets the agents close their channels before it ends the links: a camera that
// answers takes milliseconds for all of them.
const std::uint32_t kCloseAnswerWaitMs = 500;

// The milliseconds left until `deadlineMs` on the tick clock; 0 once it has passed.
std::uint32_t TimeLeftMs(std::uint64_t deadlineMs)
{
    const std::uint64_t now = Platform::GetTickMilliseconds();
    return now < deadlineMs ? static_cast<std::uint32_t>(deadlineMs - now) : 0;
}

// False, with the reason logged, when another open kept the machine-wide lock for the whole wait.
bool TakenInTime(const CameraInitializationLock& lock, std::uint32_t waitMs)
{
    if (!lock.TimedOut())
        return true;
    Universal::LogError(L"Vrex camera another camera open held the machine-wide lock for %u ms; giving up.", waitMs);
    return false;
}

// Whether the error in flight is a wait for the camera that ran out.
bool IsTimeOut(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Universal::ModuleError& moduleError) {
        return moduleError.GetCode() == Universal::kErrorTimeout;
    } catch (...) {
        return false;
    }
}

// Whether a module error of an enumeration step is the camera failing the enumeration: a link it
// ended, an answer that cannot be read or that refuses the channel. A time-out is not (the camera
// was silent), nor are the refusals the owner tells its client apart (too many connections, a
// wrong authentication code).
bool IsEnumerationFailure(const Universal::ModuleError& error)
{
    const std::uint32_t code = error.GetCode();
    return code != Universal::kErrorTimeout && code != Channel::kRefusal_ConnectionLimit &&
           code != Channel::kRefusal_AuthenticationCode;
}

// Runs the enumeration on channel 0.0: opens it, reads the device information and the channel
// list. Returns the warning that names the step that failed (with the error, when the step threw
// one that IsEnumerationFailure counts), or an empty text when every step was done. Other errors
// pass on, among them every error that is not a module error, such as a failed allocation.
std::wstring Enumerate(EnumerationAgent& agent, Enumeration::DeviceInfo& deviceInfo,
                       Enumeration::ChannelDescriptorList& channels)
{
    const wchar_t* step = L"Camera::Initialize(): Enumeration failed to open Vrex channels";
    try {
        if (!agent.OpenChannel())
            return step;
        step = L"Camera::Initialize(): Enumeration failed to read device info";
        if (!agent.GetDeviceInfo(deviceInfo))
            return step;
        step = L"Camera::Initialize(): Enumeration failed to read channels list";
        if (!agent.GetChannelList(channels))
            return step;
        return std::wstring();
    } catch (const Universal::ModuleError& error) {
        if (!IsEnumerationFailure(error))
            throw;
        return std::wstring(step) + L": " + Universal::FormatErrorText(error, nullptr).GetString();
    }
}

// A request of a function whose channels the camera's list does not name.
[[noreturn]] void ThrowNotOffered(const wchar_t* context)
{
    Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorNotAvailable, context),
                                      L"Request not sent.");
}

// Takes an agent out under its mutex, so that a forwarded call either completes before the agent
// stops or finds none; the caller stops and destroys it outside the mutex.
template <typename Agent>
std::unique_ptr<Agent> TakeAgent(std::mutex& mutex, std::unique_ptr<Agent>& agent)
{
    const std::lock_guard<std::mutex> lock(mutex);
    return std::move(agent);
}

void ReportReceiverError(const wchar_t* context, const Universal::WCharString& errorText)
{
    Universal::LogUniversalError(Universal::ModuleError(Universal::kErrorUnexpectedException, context), L"%ls",
                                 errorText.GetString());
}

// Runs a receiver of the camera's owner; what it throws is logged in its place and goes no
// further, so that it never ends the agent thread it runs on.
template <typename Call>
void CallReceiver(const wchar_t* context, Call&& call)
{
    try {
        call();
    } catch (const Universal::UniversalError& error) {
        ReportReceiverError(context, Universal::FormatErrorText(error, nullptr));
    } catch (const std::exception& exception) {
        ReportReceiverError(context, Universal::FormatErrorText(Universal::StdExceptionError(exception), nullptr));
    }
}

} // namespace

Camera::Camera(const Transport::DeviceMoniker& moniker)
    : m_moniker(moniker), m_pTransportDevice(Transport::DeviceManager::CreateDevice(moniker))
{
    QUON_ASSERT(m_pTransportDevice != NULL);
    m_agentsStopped.Set();
    m_pTransportDevice->SetDisconnectCallback(
        Universal::MemberFunctionObject0<Camera, void>(this, &Camera::OnDeviceDisconnect));
}

Camera::~Camera()
{
    // Waits for a disconnect callback under way; none can start after this.
    m_closing = true;
    m_pTransportDevice->SetDisconnectCallback(Universal::MemberFunctionObject0<Camera, void>(nullptr, nullptr));
    Close();
    m_transports.clear();
}

Universal::ErrorDispatcher::ErrorHandler Camera::MakeErrorHandler()
{
    return ErrorHandler(static_cast<ErrorDispatcher*>(this), &ErrorDispatcher::PostError);
}

// Authentication ---------------------------------------------------------------------------------

void Camera::SetAuthenticationCode(const char* code)
{
    Platform::Sha256::Digest digest{};
    if (code != nullptr && *code != '\0')
        digest = Platform::Sha256::Hash(std::string(code));
    while (m_digestSpin.test_and_set(std::memory_order_acquire)) {
    }
    m_authDigest = digest;
    m_digestSpin.clear(std::memory_order_release);

    {
        const std::lock_guard<std::mutex> lock(m_programmingMutex);
        if (m_programmingAgent)
            m_programmingAgent->SetAuthDigest(digest);
    }
    {
        const std::lock_guard<std::mutex> lock(m_deviceControlMutex);
        if (m_deviceControlAgent)
            m_deviceControlAgent->SetAuthDigest(digest);
    }
    {
        const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
        if (m_imageTransferAgent)
            m_imageTransferAgent->SetAuthDigest(digest);
    }
    {
        const std::lock_guard<std::mutex> lock(m_liveViewMutex);
        if (m_liveViewAgent)
            m_liveViewAgent->SetAuthDigest(digest);
    }
}

Platform::Sha256::Digest Camera::GetAuthDigest()
{
    while (m_digestSpin.test_and_set(std::memory_order_acquire)) {
    }
    const Platform::Sha256::Digest digest = m_authDigest;
    m_digestSpin.clear(std::memory_order_release);
    return digest;
}

// Initialisation ---------------------------------------------------------------------------------

std::uint32_t Camera::Initialize(bool keepOpen)
{
    ScopedLock lock(m_cameraLock);
    if (m_open)
        return 0;
    QUON_ASSERT(m_pTransportDevice != NULL);
    // Owned here until it joins the list, so that every way out stops it and deletes its pipe
    // before the device closes.
    std::unique_ptr<ChannelTransport> firstTransport;
    // Ends the first transport, and with it every wait of the enumeration, when the camera takes
    // longer than the enumeration deadline. Disarmed on every way out before the transport goes.
    DeadlineAction enumerationDeadline(L"Vrex camera enumeration deadline");
    try {
        const std::uint32_t lockWaitMs = g_initializationLockWaitMs;
        CameraInitializationLock machineLock(lockWaitMs);
        if (!TakenInTime(machineLock, lockWaitMs))
            return kInitialize_LockBusy;
        const std::uint64_t deadlineMs = Platform::GetTickMilliseconds() + m_enumerationDeadlineMs;
        std::uint32_t status = m_pTransportDevice->Open();
        if (status != Transport::kTransfer_Done) {
            AbandonInitialization(firstTransport);
            return status;
        }
        firstTransport.reset(new ChannelTransport(*m_pTransportDevice, Transport::kDefaultPipeId));
        firstTransport->SetErrorCallback(MakeErrorHandler());
        if (keepOpen)
            firstTransport->SetUsbBurstIn(true);
        status = firstTransport->Start();
        if (status != Transport::kTransfer_Done) {
            AbandonInitialization(firstTransport);
            return status;
        }
        if (m_pipeStartedHook)
            m_pipeStartedHook(firstTransport->GetPipeId());
        // From here on every wait is on the first transport's link. The steps before end by
        // time-outs of their own (a connect within 5 s, the emptying of a USB pipe within 5 s),
        // and the time they took counts against the deadline; a link slow to come up still
        // leaves the enumeration its least time.
        const std::uint32_t enumerationMs = std::max(TimeLeftMs(deadlineMs), kEnumerationLeastTimeMs);
        enumerationDeadline.Arm(enumerationMs, [this, &firstTransport] {
            Universal::LogWarning(L"Vrex camera enumeration not done within %u ms; ending the camera's links.",
                                  m_enumerationDeadlineMs);
            firstTransport->Stop();
        });

        Enumeration::DeviceInfo deviceInfo;
        Enumeration::ChannelDescriptorList channels;
        std::wstring failure;
        {
            const std::lock_guard<std::mutex> enumerationLock(m_enumerationMutex);
            m_enumerationAgent.reset(new EnumerationAgent(*firstTransport));
            m_enumerationAgent->SetErrorCallback(MakeErrorHandler());
            failure = Enumerate(*m_enumerationAgent, deviceInfo, channels);
        }
        // Whatever the enumeration made of links that the deadline ended, it came too late.
        if (enumerationDeadline.Disarm()) {
            AbandonInitialization(firstTransport);
            return kInitialize_TimedOut;
        }
        if (!failure.empty()) {
            Universal::LogWarning(L"%ls", failure.c_str());
            AbandonInitialization(firstTransport);
            return kInitialize_EnumerationFailed;
        }

        m_keepOpen = keepOpen;
        if (keepOpen) {
            const std::uint32_t pipeId = firstTransport->GetPipeId();
            m_transports.push_back(TransportEntry{pipeId, std::move(firstTransport), {}});
        } else {
            TakeAgent(m_enumerationMutex, m_enumerationAgent).reset();
            firstTransport.reset();
            m_pTransportDevice->Close();
        }
        machineLock.Release();

        AddChannelTransports(channels);
        m_deviceInfo = std::move(deviceInfo);
        m_open = true;
        return 0;
    } catch (...) {
        // An error of links that the deadline ended is the camera's silence, not its answer; so
        // is a wait of the enumeration that gave up on the camera before the deadline passed (the
        // open of channel 0.0 after its attempts).
        bool timedOut = enumerationDeadline.Disarm();
        if (!timedOut && IsTimeOut(std::current_exception())) {
            Universal::LogWarning(L"Vrex camera enumeration gave up waiting for the camera.");
            timedOut = true;
        }
        AbandonInitialization(firstTransport);
        if (timedOut)
            return kInitialize_TimedOut;
        throw;
    }
}

void Camera::AbandonInitialization(std::unique_ptr<ChannelTransport>& firstTransport)
{
    try {
        TakeAgent(m_enumerationMutex, m_enumerationAgent).reset();
        firstTransport.reset();
        m_transports.clear();
        m_pTransportDevice->Close();
    } catch (const Universal::UniversalError& error) {
        Universal::ReportInternalError(error, QUON_SOURCE_LOCATION, nullptr);
    } catch (const std::exception& exception) {
        Universal::ReportInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

void Camera::AddChannelTransports(Enumeration::ChannelDescriptorList& channels)
{
    for (std::unique_ptr<Enumeration::ChannelDescriptor>& descriptor : channels) {
        const std::uint32_t pipeId = descriptor->GetPipeId();
        TransportEntry* entry = nullptr;
        for (TransportEntry& existing : m_transports) {
            if (existing.pipeId == pipeId) {
                entry = &existing;
                break;
            }
        }
        if (entry == nullptr) {
            std::unique_ptr<ChannelTransport> transport(new ChannelTransport(*m_pTransportDevice, pipeId));
            transport->SetErrorCallback(MakeErrorHandler());
            descriptor->ApplyToTransport(*transport);
            m_transports.push_back(TransportEntry{pipeId, std::move(transport), {}});
            entry = &m_transports.back();
        }
        entry->descriptors.push_back(std::move(descriptor));
    }
}

std::uint32_t Camera::InitializeAgents(std::shared_ptr<IAllocator<unsigned char>> allocator)
{
    ScopedLock lock(m_cameraLock);
    if (!m_open)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotInitialized), QUON_SOURCE_LOCATION,
                                      nullptr);
    if (!m_agentsStopped.IsSet())
        return 0;
    try {
        // Without keep-open the device was shut after enumeration; anything left up goes first.
        if (!m_keepOpen)
            Close();
        const std::uint32_t status = StartChannelTransports();
        if (status != Transport::kTransfer_Done) {
            Close();
            return status;
        }
        if (!allocator)
            allocator = std::make_shared<Allocator>();
        CreateAgents(allocator);
        m_agentsStopped.Reset();
        return 0;
    } catch (...) {
        Close();
        throw;
    }
}

std::uint32_t Camera::StartChannelTransports()
{
    // Every channel transport of the list, not only the first: a camera may name more than one
    // port or endpoint, and each must run before an agent can open its channels.
    const std::uint32_t lockWaitMs = g_initializationLockWaitMs;
    CameraInitializationLock machineLock(lockWaitMs);
    if (!TakenInTime(machineLock, lockWaitMs))
        return kInitialize_LockBusy;
    const std::uint64_t deadlineMs = Platform::GetTickMilliseconds() + m_enumerationDeadlineMs;
    if (!m_pTransportDevice->IsOpen()) {
        const std::uint32_t status = m_pTransportDevice->Open();
        if (status != Transport::kTransfer_Done)
            return status;
    }
    for (TransportEntry& entry : m_transports) {
        if (entry.transport->IsOpen())
            continue;
        // Each start ends by its own time-outs; the deadline is not to let many of them add up.
        if (TimeLeftMs(deadlineMs) == 0) {
            Universal::LogWarning(L"Vrex camera pipes not started within %u ms; giving up.", m_enumerationDeadlineMs);
            return kInitialize_TimedOut;
        }
        const std::uint32_t status = entry.transport->Start();
        if (status != Transport::kTransfer_Done)
            return status;
        if (m_pipeStartedHook)
            m_pipeStartedHook(entry.pipeId);
    }
    return Transport::kTransfer_Done;
}

ChannelTransport* Camera::FindTransport(std::uint8_t channel, std::uint8_t subChannel)
{
    for (TransportEntry& entry : m_transports) {
        for (const std::unique_ptr<Enumeration::ChannelDescriptor>& descriptor : entry.descriptors) {
            if (descriptor->channel == channel && descriptor->subChannel == subChannel)
                return entry.transport.get();
        }
    }
    return nullptr;
}

void Camera::CreateAgents(const std::shared_ptr<IAllocator<unsigned char>>& allocator)
{
    const Platform::Sha256::Digest digest = GetAuthDigest();

    if (ChannelTransport* transport = FindTransport(1, 0)) {
        Universal::LogInfo(L"Vrex camera initializing programming agent");
        const std::lock_guard<std::mutex> lock(m_programmingMutex);
        m_programmingAgent.reset(new ProgrammingAgent(*transport));
        m_programmingAgent->SetAuthDigest(digest);
        m_programmingAgent->SetErrorCallback(MakeErrorHandler());
        m_programmingAgent->SetProgressCallback(
            ProgressHandler(static_cast<ProgressProvider*>(this), &ProgressProvider::PostProgress));
    }

    if (ChannelTransport* transport = FindTransport(2, 0)) {
        Universal::LogInfo(L"Vrex camera initializing device control agent");
        const std::lock_guard<std::mutex> lock(m_deviceControlMutex);
        m_deviceControlAgent.reset(new DeviceControlAgent(*transport));
        m_deviceControlAgent->SetAuthDigest(digest);
        m_deviceControlAgent->SetErrorCallback(MakeErrorHandler());
        m_deviceControlAgent->SetNotifyReceiver(
            DeviceControlAgent::NotifyReceiver(this, &Camera::OnPropertyNotify));
    }

    ChannelTransport* imageTransport1 = FindTransport(4, 1);
    ChannelTransport* imageTransport2 = FindTransport(4, 2);
    if (imageTransport1 != nullptr && imageTransport2 != nullptr) {
        Universal::LogInfo(L"Vrex camera initializing image transfer agent");
        const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
        m_imageTransferAgent.reset(new ImageTransferAgent(allocator, *imageTransport1, *imageTransport2));
        m_imageTransferAgent->SetAuthDigest(digest);
        m_imageTransferAgent->SetErrorCallback(MakeErrorHandler());
        m_imageTransferAgent->SetNotifyCallback(ImageTransferAgent::NotifyCallback(this, &Camera::OnTransferNotify));
        m_imageTransferAgent->SetImageDataReceiver(
            ImageTransferAgent::ImageDataReceiver(this, &Camera::OnFullImageData));
    }

    ChannelTransport* liveViewTransport1 = FindTransport(5, 1);
    ChannelTransport* liveViewTransport2 = FindTransport(5, 2);
    if (liveViewTransport1 != nullptr && liveViewTransport2 != nullptr) {
        Universal::LogInfo(L"Vrex camera initializing live view agent");
        const std::lock_guard<std::mutex> lock(m_liveViewMutex);
        m_liveViewAgent.reset(new LiveViewAgent(allocator, *liveViewTransport1, *liveViewTransport2));
        m_liveViewAgent->SetAuthDigest(digest);
        m_liveViewAgent->SetErrorCallback(MakeErrorHandler());
        m_liveViewAgent->SetNotifyCallback(LiveViewAgent::NotifyCallback(this, &Camera::OnLiveViewNotify));
        m_liveViewAgent->SetImageDataReceiver(LiveViewAgent::ImageDataReceiver(this, &Camera::OnLiveViewImageData));
    }

    if (ChannelTransport* transport = FindTransport(255, 0)) {
        Universal::LogInfo(L"Vrex camera initializing development agent");
        const std::lock_guard<std::mutex> lock(m_developmentMutex);
        m_developmentAgent.reset(new DevelopmentAgent(*transport));
        // The development channel has a digest of its own, which nothing sets: 32 zero bytes.
        m_developmentAgent->SetErrorCallback(MakeErrorHandler());
        m_developmentAgent->SetMessageReceiver(
            DevelopmentAgent::MessageReceiver(this, &Camera::OnDevelopmentMessage));
    }
}

// Test seams -------------------------------------------------------------------------------------

std::uint32_t Camera::SetInitializationLockWaitForTesting(std::uint32_t waitMs)
{
    return g_initializationLockWaitMs.exchange(waitMs);
}

void Camera::SetEnumerationDeadlineForTesting(std::uint32_t deadlineMs)
{
    m_enumerationDeadlineMs = deadlineMs;
}

void Camera::SetPipeStartedHookForTesting(PipeStartedHook hook)
{
    m_pipeStartedHook = std::move(hook);
}

// Close ------------------------------------------------------------------------------------------

void Camera::Close()
{
    ScopedLock lock(m_cameraLock);
    const bool closingAlready = m_closing.exchange(true);
    if (m_open) {
        m_agentsStopped.Set();
        StopAgents();
    }
    StopChannelTransports();
    QUON_ASSERT(m_pTransportDevice != NULL);
    m_pTransportDevice->Close();
    if (!closingAlready)
        m_closing = false;
}

void Camera::StopAgents()
{
    // Each channel waits for the camera's close reply, one after the other: a camera that stopped
    // answering would hold Close for the sum of those waits. The deadline ends the links when the
    // agents take longer than a camera that answers ever does, and every wait with them. It is
    // disarmed before this returns, also when an agent's stop throws.
    DeadlineAction closeDeadline(L"Vrex camera close deadline");
    closeDeadline.Arm(kCloseAnswerWaitMs, [this] {
        Universal::LogWarning(L"Vrex camera channels not closed within %u ms; ending the camera's links.",
                              kCloseAnswerWaitMs);
        StopChannelTransports();
    });
    if (std::unique_ptr<DevelopmentAgent> agent = TakeAgent(m_developmentMutex, m_developmentAgent))
        agent->Stop();
    if (std::unique_ptr<LiveViewAgent> agent = TakeAgent(m_liveViewMutex, m_liveViewAgent))
        agent->Stop();
    if (std::unique_ptr<ImageTransferAgent> agent = TakeAgent(m_imageTransferMutex, m_imageTransferAgent))
        agent->Stop();
    if (std::unique_ptr<DeviceControlAgent> agent = TakeAgent(m_deviceControlMutex, m_deviceControlAgent))
        agent->Stop();
    if (std::unique_ptr<ProgrammingAgent> agent = TakeAgent(m_programmingMutex, m_programmingAgent))
        agent->StopThreads();
    if (std::unique_ptr<EnumerationAgent> agent = TakeAgent(m_enumerationMutex, m_enumerationAgent))
        agent->CloseChannel();
}

void Camera::StopChannelTransports()
{
    for (TransportEntry& entry : m_transports) {
        // One that fails to stop must not keep the others running.
        try {
            entry.transport->Stop();
        } catch (const Universal::UniversalError& error) {
            Universal::ReportInternalError(error, QUON_SOURCE_LOCATION, nullptr);
        } catch (const std::exception& exception) {
            Universal::ReportInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
        }
    }
}

// Queries ----------------------------------------------------------------------------------------

bool Camera::IsConnected()
{
    return m_pTransportDevice->IsConnected();
}

std::uint32_t Camera::GetConnectionType()
{
    if (!IsConnected() || m_agentsStopped.IsSet())
        return Transport::kConnection_Unknown;
    return m_pTransportDevice->GetConnectionType();
}

Enumeration::DeviceInfo Camera::GetDeviceInfo() const
{
    if (!m_open)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotInitialized), QUON_SOURCE_LOCATION,
                                      nullptr);
    return m_deviceInfo;
}

Camera::EnumFunctionState Camera::GetFunctionState(EnumFunction function)
{
    switch (function) {
    case kFunction_DeviceControl: {
        const std::lock_guard<std::mutex> lock(m_deviceControlMutex);
        if (!m_deviceControlAgent)
            return kFunction_Missing;
        if (!m_deviceControlAgent->IsRunning())
            return kFunction_Off;
        return m_deviceControlAgent->ArePropertiesDescribed() ? kFunction_Up : kFunction_Down;
    }
    case kFunction_ImageTransfer: {
        const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
        if (!m_imageTransferAgent)
            return kFunction_Missing;
        if (m_imageTransferAgent->IsRunning())
            return m_imageTransferAgent->IsLinkDown() ? kFunction_Down : kFunction_Up;
        // Transfer stays enabled when the agent ended with the camera's link.
        return m_imageTransferAgent->IsTransferEnabled() ? kFunction_Down : kFunction_Off;
    }
    case kFunction_LiveView: {
        const std::lock_guard<std::mutex> lock(m_liveViewMutex);
        if (!m_liveViewAgent)
            return kFunction_Missing;
        if (!m_liveViewAgent->IsRunning())
            return kFunction_Off;
        return m_liveViewAgent->IsLinkDown() ? kFunction_Down : kFunction_Up;
    }
    }
    return kFunction_Missing;
}

// Device control ---------------------------------------------------------------------------------

bool Camera::GetProperty(std::uint32_t propertyId, DeviceControl::Property& property)
{
    const std::lock_guard<std::mutex> lock(m_deviceControlMutex);
    return m_deviceControlAgent && m_deviceControlAgent->GetProperty(propertyId, property);
}

std::list<DeviceControl::Property> Camera::GetPropertyList()
{
    const std::lock_guard<std::mutex> lock(m_deviceControlMutex);
    return m_deviceControlAgent ? m_deviceControlAgent->GetPropertyList() : std::list<DeviceControl::Property>();
}

std::uint32_t Camera::GetPropertyType(std::uint32_t propertyId)
{
    const std::lock_guard<std::mutex> lock(m_deviceControlMutex);
    return m_deviceControlAgent ? m_deviceControlAgent->GetPropertyType(propertyId) : 0;
}

bool Camera::SetProperty(std::uint32_t propertyId, const Value& value)
{
    const std::lock_guard<std::mutex> lock(m_deviceControlMutex);
    return m_deviceControlAgent && m_deviceControlAgent->SetPropertyValue(propertyId, value);
}

void Camera::TriggerCapture()
{
    const std::lock_guard<std::mutex> lock(m_deviceControlMutex);
    if (!m_deviceControlAgent)
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorNotConnected,
                                                                 L"Vrex camera has no device control."),
                                          L"ExecuteCmd not sent.");
    m_deviceControlAgent->TriggerCapture();
}

void Camera::StartDeviceControl()
{
    const std::lock_guard<std::mutex> lock(m_deviceControlMutex);
    if (m_deviceControlAgent)
        m_deviceControlAgent->Start();
}

// Image transfer ---------------------------------------------------------------------------------

void Camera::CheckImageTransferOffered()
{
    if (!m_imageTransferAgent)
        ThrowNotOffered(kNoImageTransferContext);
}

void Camera::SetHostStorageSize(std::uint32_t storageMB)
{
    const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
    CheckImageTransferOffered();
    m_imageTransferAgent->SetHostStorageSize(storageMB);
}

void Camera::EnableImageTransfer()
{
    std::shared_ptr<Platform::EventCondition_Win> linkDown;
    {
        const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
        CheckImageTransferOffered();
        m_transferStatusEvent.Reset();
        m_imageTransferAgent->Start();
        // A lost link leaves the agent stopped.
        if (!m_imageTransferAgent->IsRunning())
            m_imageTransferAgent->ThrowNotConnected(L"EnableTransfer (1)");
        m_imageTransferAgent->EnableTransfer(true);
        // A camera that already sends has nothing to say.
        if (m_imageTransferAgent->GetTransferStatus().enabled != 0)
            return;
        linkDown = m_imageTransferAgent->GetLinkDownEvent();
    }
    const EnumStatusWait outcome = WaitForTransferStatus(linkDown.get());
    if (outcome == kStatusWait_Answered)
        return;
    // An enable that failed leaves nothing behind: an agent that went on trying would later send
    // images that nobody has asked for. The next enable starts over.
    {
        const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
        if (m_imageTransferAgent) {
            m_imageTransferAgent->EnableTransfer(false);
            m_imageTransferAgent->Stop();
        }
    }
    if (outcome == kStatusWait_TimedOut)
        Universal::LogAndThrowModuleError(
            Universal::ModuleError(Universal::kErrorTimeout, L"Vrex camera image transfer enable not answered."),
            L"Image transfer not enabled.");
    Universal::LogAndThrowModuleError(
        Universal::ModuleError(Universal::kErrorNotConnected,
                               L"Vrex camera image transfer link failed or closed before the camera answered."),
        L"Image transfer not enabled.");
}

void Camera::DisableImageTransfer()
{
    std::shared_ptr<Platform::EventCondition_Win> linkDown;
    {
        const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
        CheckImageTransferOffered();
        m_transferStatusEvent.Reset();
        m_imageTransferAgent->EnableTransfer(false);
        if (!m_imageTransferAgent->IsRunning())
            return;
        linkDown = m_imageTransferAgent->GetLinkDownEvent();
    }
    // A link that is down has nothing to say.
    WaitForTransferStatus(linkDown.get());
    const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
    if (m_imageTransferAgent)
        m_imageTransferAgent->Stop();
}

Camera::EnumStatusWait Camera::WaitForTransferStatus(Platform::BaseWaitObject* linkDown)
{
    // Outside the agent's mutex: a close must not wait for the camera's answer, and wakes this.
    Platform::BaseWaitObject* const objects[] = {&m_transferStatusEvent, &m_agentsStopped,
                                                 &m_pTransportDevice->GetDisconnectEvent(), linkDown};
    switch (WaitForFirst(objects, 4, kTransferStatusWaitMs)) {
    case 0:
        return kStatusWait_Answered;
    case kWaitTimedOut:
        Universal::LogWarning(L"Vrex camera no transfer status from the camera within %u seconds.",
                              kTransferStatusWaitMs / 1000);
        return kStatusWait_TimedOut;
    default:
        return kStatusWait_Ended;
    }
}

void Camera::SetImageReceiver(ImageReceiver receiver)
{
    const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
    if (m_imageTransferAgent)
        m_imageTransferAgent->SetImageReceiver(std::move(receiver));
}

void Camera::SetProgressReceiver(ProgressFunction receiver)
{
    const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
    if (m_imageTransferAgent)
        m_imageTransferAgent->SetProgressReceiver(std::move(receiver));
}

void Camera::CancelTask(std::uint32_t kind, std::int32_t id)
{
    {
        const std::lock_guard<std::mutex> lock(m_imageTransferMutex);
        if (m_imageTransferAgent)
            m_imageTransferAgent->CancelTask(kind, id);
    }
    const std::lock_guard<std::mutex> lock(m_programmingMutex);
    if (m_programmingAgent)
        m_programmingAgent->CancelTask(kind, id);
}

// Programming ------------------------------------------------------------------------------------

bool Camera::DownloadLog(std::uint32_t logId, const wchar_t* path)
{
    const std::lock_guard<std::mutex> lock(m_programmingMutex);
    if (!m_programmingAgent)
        return false;
    m_programmingAgent->StartThreads();
    // Close sets the agents-stopped event before it waits for this mutex.
    return m_programmingAgent->DownloadLog(logId, path, &m_agentsStopped);
}

bool Camera::UploadFile(std::uint32_t dataType, const wchar_t* path)
{
    const std::lock_guard<std::mutex> lock(m_programmingMutex);
    if (!m_programmingAgent)
        return false;
    m_programmingAgent->StartThreads();
    return m_programmingAgent->UploadFile(dataType, path, &m_agentsStopped);
}

// Development ------------------------------------------------------------------------------------

bool Camera::SendDevelopmentMessage(std::uint8_t messageType, const void* data, std::uint32_t size)
{
    const std::lock_guard<std::mutex> lock(m_developmentMutex);
    if (!m_developmentAgent)
        return false;
    m_developmentAgent->Start();
    m_developmentAgent->SendMessage(messageType, data, size, kDevelopmentWriteTimeoutMs);
    return m_developmentAgent->WaitUntilSent(kDevelopmentWriteTimeoutMs);
}

// Live view --------------------------------------------------------------------------------------

void Camera::EnsureLiveViewRunning(const wchar_t* request)
{
    if (!m_liveViewAgent)
        ThrowNotOffered(kNoLiveViewContext);
    if (!m_liveViewAgent->IsRunning())
        m_liveViewAgent->Start();
    // A lost link leaves the agent stopped.
    if (!m_liveViewAgent->IsRunning())
        m_liveViewAgent->ThrowNotConnected(request);
}

void Camera::EnsureLiveViewUp(const wchar_t* request)
{
    EnsureLiveViewRunning(request);
    // A link that is down, or not up yet, would leave the request unanswered. The close ends the
    // wait, as it ends the agent.
    m_liveViewAgent->WaitUntilLinkUp(request, &m_agentsStopped);
}

LiveViewCapabilities Camera::GetLiveViewCapabilities()
{
    const std::lock_guard<std::mutex> lock(m_liveViewMutex);
    EnsureLiveViewUp(L"GetCapabilities");
    return m_liveViewAgent->GetLiveViewCapabilities();
}

LiveViewConfiguration Camera::GetLiveViewConfiguration()
{
    const std::lock_guard<std::mutex> lock(m_liveViewMutex);
    EnsureLiveViewUp(L"GetConfiguration");
    return m_liveViewAgent->GetLiveViewConfiguration();
}

void Camera::SetLiveViewConfiguration(const LiveViewConfiguration& configuration)
{
    const std::lock_guard<std::mutex> lock(m_liveViewMutex);
    EnsureLiveViewUp(L"SetConfiguration");
    m_liveViewAgent->SetLiveViewConfiguration(configuration);
}

void Camera::SetLiveViewWhiteBalancePoint(std::uint32_t x, std::uint32_t y)
{
    const std::lock_guard<std::mutex> lock(m_liveViewMutex);
    EnsureLiveViewUp(L"SetWhiteBalancePoint");
    m_liveViewAgent->SetWhiteBalancePoint(x, y);
}

bool Camera::IsWhiteBalancePointSupported()
{
    const std::lock_guard<std::mutex> lock(m_liveViewMutex);
    EnsureLiveViewUp(L"GetCapabilities");
    return m_liveViewAgent->IsWhiteBalancePointSupported();
}

void Camera::StartLiveView()
{
    const std::lock_guard<std::mutex> lock(m_liveViewMutex);
    // The start waits for the link itself.
    EnsureLiveViewRunning(L"Live view start");
    m_liveViewAgent->StartLiveView();
}

void Camera::StopLiveView()
{
    const std::lock_guard<std::mutex> lock(m_liveViewMutex);
    if (m_liveViewAgent && m_liveViewAgent->IsRunning())
        m_liveViewAgent->StopLiveView();
}

// Receivers --------------------------------------------------------------------------------------

void Camera::SetNotifyReceiver(NotifyReceiver receiver)
{
    ScopedLock lock(m_cameraLock);
    ScopedLock notifyLock(m_notifyMutex);
    m_notifyReceiver = std::move(receiver);
}

void Camera::SetImageDataReceiver(ImageDataReceiver receiver)
{
    ScopedLock lock(m_imageReceiverMutex);
    m_imageDataReceiver = std::move(receiver);
}

void Camera::SetDevelopmentReceiver(DevelopmentReceiver receiver)
{
    ScopedLock lock(m_developmentReceiverMutex);
    m_developmentReceiver = std::move(receiver);
}

void Camera::PostNotification(EnumNotify code, const void* data)
{
    ScopedLock lock(m_notifyMutex);
    if (m_notifyReceiver)
        CallReceiver(L"Vrex camera notify receiver", [&] { m_notifyReceiver(code, data); });
}

void Camera::PostImageData(EnumImageType type, std::uint32_t id, const void* data, std::uint32_t size,
                           const wchar_t* name)
{
    ScopedLock lock(m_imageReceiverMutex);
    if (m_imageDataReceiver)
        CallReceiver(L"Vrex camera image receiver", [&] { m_imageDataReceiver(type, id, data, size, name); });
}

// Callbacks of the parts -------------------------------------------------------------------------

void Camera::OnDeviceDisconnect()
{
    Universal::LogInfo(L"Vrex camera device disconnect detected");
    if (!m_closing)
        PostNotification(kNotify_DeviceDisconnected, nullptr);
    Universal::LogMessage(L"Vrex camera device disconnect detected done");
}

void Camera::OnPropertyNotify(DeviceControl::EnumPropertyNotify kind, const std::vector<unsigned int>& propertyIds)
{
    EnumNotify code;
    switch (kind) {
    case DeviceControl::kPropertyNotify_Added:
        code = kNotify_PropertyAdded;
        break;
    case DeviceControl::kPropertyNotify_Removed:
        code = kNotify_PropertyRemoved;
        break;
    case DeviceControl::kPropertyNotify_DescriptorChange:
        code = kNotify_PropertyDescriptorChange;
        break;
    case DeviceControl::kPropertyNotify_StateChange:
        code = kNotify_PropertyStateChange;
        break;
    default:
        Universal::ReportInternalError(Universal::ModuleError(Universal::kErrorNotImplemented), QUON_SOURCE_LOCATION,
                                       L"Vrex camera unknown property notification.");
        return;
    }
    PostNotification(code, &propertyIds);
}

void Camera::OnTransferNotify(std::uint32_t code, const void* data)
{
    if (code != ImageTransferAgent::kNotify_TransferStatus) {
        Universal::ReportInternalError(Universal::ModuleError(Universal::kErrorNotImplemented), QUON_SOURCE_LOCATION,
                                       L"Vrex camera unknown transfer notification.");
        return;
    }
    m_transferStatusEvent.Set();
    PostNotification(kNotify_TransferStatusChange, data);
}

void Camera::OnLiveViewNotify(std::uint32_t code, const void* data)
{
    switch (code) {
    case LiveViewAgent::kNotify_ControlState:
        PostNotification(kNotify_LiveViewStateChange, data);
        break;
    case LiveViewAgent::kNotify_Capabilities:
        PostNotification(kNotify_LiveViewCapabilitiesChange, data);
        break;
    case LiveViewAgent::kNotify_Configuration:
        PostNotification(kNotify_LiveViewConfigurationChange, data);
        break;
    default:
        Universal::ReportInternalError(Universal::ModuleError(Universal::kErrorNotImplemented), QUON_SOURCE_LOCATION,
                                       L"Vrex camera unknown live view notification.");
        break;
    }
}

void Camera::OnFullImageData(std::uint32_t id, const void* data, std::uint32_t size, const wchar_t* name)
{
    PostImageData(kImageType_Full, id, data, size, name);
}

void Camera::OnLiveViewImageData(std::uint32_t id, const void* data, std::uint32_t size, const wchar_t* name)
{
    PostImageData(kImageType_LiveView, id, data, size, name);
}

void Camera::OnDevelopmentMessage(std::uint8_t messageType, const void* data, std::uint32_t size)
{
    Universal::LogInfo(L"Got message callback from development: %u", static_cast<unsigned>(messageType));
    ScopedLock lock(m_developmentReceiverMutex);
    if (!m_developmentReceiver) {
        Universal::LogInfo(L"No development receiver registered. Message lost.");
        return;
    }
    // The development agent ends its threads when its receiver throws.
    CallReceiver(L"Vrex camera development receiver", [&] { m_developmentReceiver(messageType, data, size); });
}

} // namespace Vrex
} // namespace Quon
