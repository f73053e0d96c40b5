#pragma once
// CameraImpl: the state behind one exported Camera: the camera id that the transport gave it,
// whether the client closed it, its live-view configuration, and the waits of the property
// transactions running on it. Owned by its Camera; moving a Camera moves only the pointer.

#include "LiveViewConfigurationPimpl.h"
#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/LiveViewConfiguration.h"
#include "TransactionWaits.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Quon {
namespace CameraSdk {

class CameraImpl {
public:
    explicit CameraImpl(std::uint32_t cameraId)
        : m_cameraId(cameraId),
          m_liveView(new LiveViewConfigurationPimpl(cameraId)),
          m_transactionWaits(std::make_shared<TransactionWaits>())
    {
    }
    CameraImpl(const CameraImpl&) = delete;
    CameraImpl& operator=(const CameraImpl&) = delete;

    std::uint32_t Id() const { return m_cameraId; }
    bool IsClosed() const { return m_closed.load(); }
    // True only for the call that closed it.
    bool MarkClosed() { return !m_closed.exchange(true); }
    LiveViewConfiguration& LiveView() { return m_liveView; }
    const std::shared_ptr<TransactionWaits>& Transactions() const { return m_transactionWaits; }

private:
    const std::uint32_t m_cameraId;
    // Read by a transaction's thread while another thread closes the camera.
    std::atomic<bool> m_closed{false};
    LiveViewConfiguration m_liveView;
    const std::shared_ptr<TransactionWaits> m_transactionWaits;
};

// How the exported classes of the library reach a Camera's implementation.
struct CameraAccess {
    // Null for a camera that was never opened or was moved from.
    static CameraImpl* ImplOf(const Camera& camera) { return camera.m_impl; }
    // The id by which events name the camera; -1 (no camera) without implementation. Read
    // without asking whether the camera is open: filters may be removed after the close.
    static std::int32_t IdForEvents(const Camera& camera)
    {
        return camera.m_impl ? static_cast<std::int32_t>(camera.m_impl->Id()) : -1;
    }
    static Camera Make(CameraImpl* impl) { return Camera(impl); }
};

} // namespace CameraSdk
} // namespace Quon
