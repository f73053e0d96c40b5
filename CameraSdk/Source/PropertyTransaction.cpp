#include "QuonCameraSdk/PropertyTransaction.h"

#include "CameraImpl.h"
#include "CoreError.h"
#include "PimplListener.h"
#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/SdkException.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>

namespace Quon {
namespace CameraSdk {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kName = "Quon::CameraSdk::PropertyTransaction";

[[noreturn]] void ThrowTimeout()
{
    CameraSdkC::SetError(-41, "", kName);
    throw NotificationTimeoutExc(ErrorCode::NotificationTimeout);
}

[[noreturn]] void ThrowCameraNotOpen()
{
    CameraSdkC::SetError(-10, "The camera is not open", kName);
    throw CameraNotOpenExc(ErrorCode::CameraNotOpen);
}

// The ids in their first order, each once: a property counts once however often it is named.
std::vector<unsigned int> Distinct(const std::vector<unsigned int>& ids)
{
    std::vector<unsigned int> distinct;
    for (const unsigned int id : ids) {
        if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) {
            distinct.push_back(id);
        }
    }
    return distinct;
}

// The whole wait's time-out; 0 means none.
class Deadline {
public:
    explicit Deadline(unsigned int timeoutMs)
        : m_limited(timeoutMs != 0), m_end(Clock::now() + std::chrono::milliseconds(timeoutMs))
    {
    }

    // The time-out for the next wait: 0 (no limit) without a deadline, otherwise the time left
    // rounded up to whole milliseconds. Throws NotificationTimeoutExc when none is left.
    unsigned int NextWaitMs() const
    {
        if (!m_limited) {
            return 0;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - Clock::now()).count();
        if (left <= 0) {
            ThrowTimeout();
        }
        return static_cast<unsigned int>(left);
    }

private:
    bool m_limited;
    Clock::time_point m_end;
};

// Keeps the listener among the camera's transaction waits while it lives, so that closing the
// camera ends the wait. Throws CameraNotOpenExc when the camera is closed already.
class CameraWaitRegistration {
public:
    CameraWaitRegistration(const Camera& camera, std::uint32_t listenerId) : m_listenerId(listenerId)
    {
        CameraImpl* impl = CameraAccess::ImplOf(camera);
        if (!impl || !impl->Transactions()->Add(listenerId)) {
            ThrowCameraNotOpen();
        }
        m_waits = impl->Transactions();
    }
    CameraWaitRegistration(const CameraWaitRegistration&) = delete;
    CameraWaitRegistration& operator=(const CameraWaitRegistration&) = delete;
    ~CameraWaitRegistration() { m_waits->Remove(m_listenerId); }

private:
    std::uint32_t m_listenerId;
    std::shared_ptr<TransactionWaits> m_waits;
};

} // namespace

PropertyTransaction::PropertyTransaction(Camera& camera, unsigned int propertyId, const PropertyValue& value)
    : m_camera(&camera), m_propertyId(propertyId), m_value(&value)
{
}

void PropertyTransaction::AndWaitFor(unsigned int propertyId, unsigned int timeoutMs)
{
    AndWaitFor(propertyId, SpecificationTest(), false, timeoutMs);
}

void PropertyTransaction::AndWaitFor(unsigned int propertyId, const SpecificationTest& test, bool skipIfSatisfied,
                                     unsigned int timeoutMs)
{
    AndWaitForAll({propertyId}, test, skipIfSatisfied, timeoutMs);
}

void PropertyTransaction::AndWaitForAll(const std::vector<unsigned int>& propertyIds, const SpecificationTest& test,
                                        bool skipIfSatisfied, unsigned int timeoutMs)
{
    const Deadline deadline(timeoutMs);
    if (propertyIds.empty()) {
        throw std::runtime_error("List of property ids to wait for cannot be empty!");
    }
    const std::vector<unsigned int> ids = Distinct(propertyIds);
    Listener listener;
    const CameraWaitRegistration registration(*m_camera, listener.m_pimpl->Id());
    std::set<unsigned int> satisfied;
    for (const unsigned int id : ids) {
        if (skipIfSatisfied && test && test(m_camera->GetPropertySpec(id))) {
            satisfied.insert(id);
        } else {
            listener.EnableNotification(*m_camera, id, true);
        }
    }
    m_camera->SetProperty(m_propertyId, *m_value);
    while (satisfied.size() < ids.size()) {
        NotificationEvent event;
        if (!listener.WaitForNotification(event, deadline.NextWaitMs())) {
            // Timed out (the deadline says so at the next turn), or ended by the camera's close.
            if (!m_camera->IsOpen()) {
                ThrowCameraNotOpen();
            }
            continue;
        }
        const auto id = static_cast<unsigned int>(event.m_propertyId);
        if (event.m_kind != NotificationKind::PropertySpecificationChanged || satisfied.count(id) != 0 ||
            std::find(ids.begin(), ids.end(), id) == ids.end()) {
            continue;
        }
        if (!test || test(m_camera->GetPropertySpec(id))) {
            satisfied.insert(id);
        }
    }
}

} // namespace CameraSdk
} // namespace Quon
