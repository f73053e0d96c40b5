#include "Sdk.h"

#include "CameraTransportInterface.h"
#include "CoreError.h"
#include "DefaultCameraTransport.h"
#include "NotificationQueue.h"
#include "ObjectFactory.h"
#include "SdkLog.h"

#include <atomic>
#include <stdexcept>

namespace {

std::mutex g_instanceMutex; // guards the instance and g_transportMaker
// Lets one caller at a time make an instance. The instance mutex is not held meanwhile: making
// and starting the transport may run code, on this thread or on threads it waits for, that
// looks up the instance.
std::mutex g_creationMutex;

// Never destroyed: an SDK that was not closed must not be torn down by static destruction at
// process exit, while its transport's threads may still run.
std::shared_ptr<Sdk>& Instance()
{
    static auto* instance = new std::shared_ptr<Sdk>();
    return *instance;
}
Sdk::TransportMaker g_transportMaker = &MakeDefaultCameraTransport;
std::atomic<bool> g_closing{false};
std::atomic<bool> g_destroyed{false};

const char* const kGetInstanceName = "Sdk::GetInstance";

// Starts the transport of a new instance; one that refuses or fails is closed again.
void StartTransport(CameraTransportInterface& transport)
{
    bool started = false;
    try {
        started = transport.Start();
    } catch (...) {
        transport.Deinit();
        throw;
    }
    if (!started) {
        transport.Deinit();
        throw std::runtime_error("The camera transport refused to start");
    }
}

} // namespace

using Quon::CameraSdkC::Log;
using Quon::CameraSdkC::SetError;

void Sdk::SetTransportMaker(TransportMaker maker)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_transportMaker = std::move(maker);
}

bool Sdk::CreateInstance()
{
    std::lock_guard<std::mutex> creation(g_creationMutex);
    if (IsClosingOrDestroyed()) {
        Log(2, "SDK is marked close. We reject creating a new instance\n");
        return false;
    }
    TransportMaker maker;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        if (Instance()) {
            return false;
        }
        maker = g_transportMaker;
    }
    std::unique_ptr<CameraTransportInterface> transport = maker ? maker() : nullptr;
    if (!transport) {
        throw std::runtime_error("No camera transport was made");
    }
    std::shared_ptr<Sdk> sdk(new Sdk(std::move(transport)));
    // Started before anyone can see the instance, so every caller that finds it finds it
    // serving, whichever way it came into being.
    StartTransport(sdk->GetTransport());
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    Instance() = std::move(sdk);
    return true;
}

std::shared_ptr<Sdk> Sdk::GetInstance(bool ignoreClosing)
{
    // Read before the flags: the close marks the SDK destroyed before it lets go of the
    // instance, so an instance that a close took away is explained by the flags read below,
    // not reported as one that was never opened.
    std::shared_ptr<Sdk> instance;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        instance = Instance();
    }
    if (g_destroyed.load()) {
        SetError(-3, "SDK not open (closed/deleted)", kGetInstanceName);
        Log(1, "SDK cannot be used after destruction.\n");
        return nullptr;
    }
    if (g_closing.load() && !ignoreClosing) {
        SetError(-3, "SDK not open (closing)", kGetInstanceName);
        Log(2, "SDK is marked for closing. No SDK instance returned.\n");
        return nullptr;
    }
    if (!instance) {
        // Without this, a core call before the SDK opened would pass on whatever the thread's
        // last error was, usually a success.
        SetError(-3, "SDK not open (not opened yet)", kGetInstanceName);
    }
    return instance;
}

bool Sdk::IsClosingOrDestroyed()
{
    return g_closing.load() || g_destroyed.load();
}

bool Sdk::MarkClosing()
{
    return !g_closing.exchange(true);
}

void Sdk::Destroy()
{
    g_destroyed.store(true);
    std::shared_ptr<Sdk> released;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        released = std::move(Instance());
    }
    // The instance goes here, outside the lock, unless a core call still holds it.
}

Sdk::Sdk(std::unique_ptr<CameraTransportInterface> transport) : m_transport(std::move(transport)) {}

Sdk::~Sdk() = default;

void Sdk::RemoveAndWakeAllListeners()
{
    Log(6, "Sdk::RemoveAndWakeAllListeners()...\n");
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (auto& listener : m_listeners) {
            listener.second->ShutDown();
        }
        m_listeners.clear();
    }
    Log(6, "Sdk::RemoveAndWakeAllListeners() done!\n");
}

void Sdk::TerminateFactory()
{
    std::lock_guard<std::mutex> lock(m_factoryMutex);
    if (m_factory) {
        m_factory->DestroyFactory();
        m_factory = nullptr;
    }
}

void Sdk::SetFactory(Quon::CameraSdkC::ObjectFactory* factory)
{
    std::lock_guard<std::mutex> lock(m_factoryMutex);
    m_factory = factory;
}

Quon::CameraSdkC::ObjectFactory* Sdk::GetFactory()
{
    std::lock_guard<std::mutex> lock(m_factoryMutex);
    return m_factory;
}
