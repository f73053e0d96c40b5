/*
 * Implements the core's open, close and factory calls on top of the Sdk singleton. Each call takes
 * a shared hold on the instance through Sdk::GetInstance for its whole run. It returns a code
 * recorded by SetError, or through ReReport passes on the error that GetInstance recorded when it
 * found no instance. CloseSdk takes its steps in a fixed order and then lets go of the instance
 * for good.
 */
#include "SdkCore.h"

#include "CameraTransportInterface.h"
#include "CoreError.h"
#include "DefaultFactory.h"
#include "Sdk.h"
#include "SdkLog.h"

#include <exception>
#include <mutex>
#include <new>

namespace Quon {
namespace CameraSdkC {

int OpenSdk()
{
    static const char* const kName = "Quon::CameraSdkC::OpenSdk";
    Log(5, "Open SDK...\n");
    bool created = false;
    try {
        // Failures to make or start the transport come back as exceptions and are turned into -1
        // here, so no exception leaves the core.
        created = Sdk::CreateInstance();
    } catch (const std::exception& error) {
        Log(1, "Open SDK: the camera transport could not be made or started: %s\n", error.what());
        return SetError(-1, "Failed to get Tavrix instance", kName);
    }
    // CreateInstance also returns false while the SDK is closing or after it closed, and those
    // cases get the same code 0 and text.
    if (!created) {
        return SetError(0, "SDK is already open", kName);
    }
    if (!Sdk::GetInstance(false)) {
        return SetError(-1, "SDK is created, but we fail to get access", kName);
    }
    return SetError(0, "", kName);
}

int CloseSdk(bool reportIfClosed)
{
    static const char* const kName = "Quon::CameraSdkC::CloseSdk";
    std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    // MarkClosing lets only the first of several concurrent closers carry on; the others return as
    // though the SDK were already closed.
    if (!sdk || !Sdk::MarkClosing()) {
        return reportIfClosed ? ReReport(kName) : 0;
    }
    Log(5, "SDK::CloseSdk(): Waking and removing all listeners...\n");
    // The closing mark is already set, so GetInstance(false) turns away new callers while
    // listeners are woken, the transport stops and the factory ends; Destroy comes only after all
    // three.
    sdk->RemoveAndWakeAllListeners();
    Log(5, "SDK::CloseSdk(): Deinitializing transport layer...\n");
    sdk->GetTransport().Deinit();
    Log(5, "SDK::CloseSdk(): Terminating object factory...\n");
    sdk->TerminateFactory();
    Log(5, "SDK::CloseSdk(): Deleting SDK...\n");
    Sdk::Destroy();
    // The Sdk is deleted here, unless another core call still holds it, in which case the last
    // holder deletes it.
    sdk.reset();
    return SetError(0, "", kName);
}

bool IsSdkOpen()
{
    return Sdk::GetInstance(false) != nullptr;
}

int SetFactory(ObjectFactory* factory)
{
    static const char* const kName = "Quon::CameraSdkC::SetFactory";
    std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    sdk->SetFactory(factory);
    return SetError(0, "", kName);
}

int GetFactory(ObjectFactory*& factory)
{
    static const char* const kName = "Quon::CameraSdkC::GetFactory";
    std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    ObjectFactory* registered = sdk->GetFactory();
    if (!registered) {
        // On -4 the caller's pointer is left unchanged.
        return SetError(-4, "", kName);
    }
    factory = registered;
    return 0;
}

int RegisterDefaultFactory()
{
    static std::mutex registrationMutex;
    // Once set, later calls return 0 without asking the Sdk whether this factory is still the
    // registered one.
    static DefaultFactory* registered = nullptr;
    std::lock_guard<std::mutex> lock(registrationMutex);
    if (registered) {
        return 0;
    }
    auto* factory = new (std::nothrow) DefaultFactory();
    if (!factory) {
        return SetError(-5, "The default object factory could not be created", "Quon::CameraSdkC::RegisterDefaultFactory");
    }
    const int result = SetFactory(factory);
    // Registration failed, so registered stays null and the next call builds and tries a new
    // factory.
    if (result != 0) {
        // Not registered, so nothing else would ever end it.
        factory->DestroyFactory();
        return result;
    }
    registered = factory;
    return result;
}

} // namespace CameraSdkC
} // namespace Quon
