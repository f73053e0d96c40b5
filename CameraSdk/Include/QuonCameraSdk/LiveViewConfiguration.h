#pragma once
// LiveViewConfiguration: the live-view settings of one camera, read from and written to the
// camera at each call. Each Camera owns one (Camera::GetLiveViewConfiguration). It names its
// camera by id, so one moved out of its camera stays safe to use: after the camera closed its
// calls throw CameraNotOpenExc.
//
// A configuration that belongs to no camera (moved from) throws the text "This
// LiveViewConfiguration class is not attached to a camera" as a const char* from every getter
// and setter; the others throw SdkException subclasses as every camera call. Every getter and
// setter asks the camera's live view, starting it when it does not run: for a camera that offers
// no live view it throws SdkException (InternalError); while live view is not connected it
// throws CameraCouldNotConnectExc (ConnectionFailed, "The camera's live view is not connected.")
// at once; when live view does not come up or the camera does not answer within a second it
// throws CameraCouldNotConnectExc (ConnectionTimedOut) with a text that names what went
// unanswered: the live-view configuration, or for FullImageSize and SetWhiteBalancePoint its
// capabilities.

#include "LiveViewImage.h"
#include "OstradExport.h"
#include "SdkValues.h"

#include <string>

namespace Quon {
namespace CameraSdk {

class LiveViewConfigurationPimpl;

class OSTRAD_API LiveViewConfiguration {
public:
    // Takes ownership of the pimpl.
    explicit LiveViewConfiguration(LiveViewConfigurationPimpl* pimpl);
    LiveViewConfiguration(const LiveViewConfiguration&) = delete;
    LiveViewConfiguration& operator=(const LiveViewConfiguration&) = delete;
    // The other configuration is left attached to no camera.
    LiveViewConfiguration(LiveViewConfiguration&& other) noexcept;
    LiveViewConfiguration& operator=(LiveViewConfiguration&& other) noexcept;
    ~LiveViewConfiguration();

    LiveViewBitmapFormat Format() const;
    void SetFormat(LiveViewBitmapFormat format);
    ValueRect Crop() const;
    // Setting a crop is expensive for the camera: one equal to the current crop is not sent.
    void SetCrop(const ValueRect& crop);
    unsigned int PreferredMaxDimension() const;
    // As for the crop, a value equal to the current one is not sent.
    void SetPreferredMaxDimension(unsigned int dimension);
    float Lightness() const;
    void SetLightness(float lightness);
    void SetWhiteBalancePoint(const ValuePoint& point);
    ValueArea FullImageSize() const;

    // The format, crop, preferred maximum dimension and lightness, one per line, read from the
    // camera.
    std::string ToString() const;

private:
    const LiveViewConfigurationPimpl& Attached() const;

    LiveViewConfigurationPimpl* m_pimpl;
};

} // namespace CameraSdk
} // namespace Quon
