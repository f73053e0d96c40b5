/*
 * LiveViewConfiguration holds only a camera id, through its pimpl, and reads or writes each
 * live-view setting with one core call per method. Attached guards every call: a configuration
 * emptied by a move, or built with null, throws the kNotAttached text. Nothing is cached, so each
 * getter asks the core again, and ToString makes four such calls.
 */
#include "QuonCameraSdk/LiveViewConfiguration.h"

#include "CoreLiveView.h"
#include "LiveViewConfigurationPimpl.h"
#include "ThrowOnError.h"

#include <sstream>
#include <utility>

namespace Quon {
namespace CameraSdk {

namespace {

const char* const kNotAttached = "This LiveViewConfiguration class is not attached to a camera";

const char* FormatText(LiveViewBitmapFormat format)
{
    // Only Rgb24 has a name. Any other value, including a number the enum does not list, prints as
    // undefined.
    return format == LiveViewBitmapFormat::Rgb24 ? "RGB (24 bit pixels)" : "undefined format";
}

} // namespace

LiveViewConfiguration::LiveViewConfiguration(LiveViewConfigurationPimpl* pimpl) : m_pimpl(pimpl) {}

LiveViewConfiguration::LiveViewConfiguration(LiveViewConfiguration&& other) noexcept
    : m_pimpl(std::exchange(other.m_pimpl, nullptr))
{
}

LiveViewConfiguration& LiveViewConfiguration::operator=(LiveViewConfiguration&& other) noexcept
{
    if (this != &other) {
        delete m_pimpl;
        m_pimpl = std::exchange(other.m_pimpl, nullptr);
    }
    return *this;
}

LiveViewConfiguration::~LiveViewConfiguration()
{
    delete m_pimpl;
}

const LiveViewConfigurationPimpl& LiveViewConfiguration::Attached() const
{
    if (!m_pimpl) {
        // The text itself is thrown as a const char pointer, not as an SdkException, so a caller
        // must catch that type to see it.
        throw kNotAttached;
    }
    return *m_pimpl;
}

LiveViewBitmapFormat LiveViewConfiguration::Format() const
{
    std::uint32_t format = 0;
    ThrowOnError(CameraSdkC::GetLiveViewFormat(Attached().CameraId(), format));
    // The core's number becomes the enum as it is, so FormatText decides how an unlisted value
    // prints.
    return static_cast<LiveViewBitmapFormat>(format);
}

void LiveViewConfiguration::SetFormat(LiveViewBitmapFormat format)
{
    ThrowOnError(CameraSdkC::SetLiveViewFormat(Attached().CameraId(), static_cast<std::uint32_t>(format)));
}

ValueRect LiveViewConfiguration::Crop() const
{
    ValueRect crop;
    ThrowOnError(CameraSdkC::GetLiveViewCrop(Attached().CameraId(), crop));
    return crop;
}

void LiveViewConfiguration::SetCrop(const ValueRect& crop)
{
    ThrowOnError(CameraSdkC::SetLiveViewCrop(Attached().CameraId(), crop));
}

unsigned int LiveViewConfiguration::PreferredMaxDimension() const
{
    std::uint32_t dimension = 0;
    ThrowOnError(CameraSdkC::GetLiveViewPreferredMaxDimension(Attached().CameraId(), dimension));
    return dimension;
}

void LiveViewConfiguration::SetPreferredMaxDimension(unsigned int dimension)
{
    ThrowOnError(CameraSdkC::SetLiveViewPreferredMaxDimension(Attached().CameraId(), dimension));
}

float LiveViewConfiguration::Lightness() const
{
    float lightness = 0.0f;
    ThrowOnError(CameraSdkC::GetLiveViewLightness(Attached().CameraId(), lightness));
    return lightness;
}

void LiveViewConfiguration::SetLightness(float lightness)
{
    ThrowOnError(CameraSdkC::SetLiveViewLightness(Attached().CameraId(), lightness));
}

void LiveViewConfiguration::SetWhiteBalancePoint(const ValuePoint& point)
{
    ThrowOnError(CameraSdkC::SetLiveViewWhiteBalancePoint(Attached().CameraId(), point));
}

ValueArea LiveViewConfiguration::FullImageSize() const
{
    ValueArea size;
    ThrowOnError(CameraSdkC::GetLiveViewFullImageSize(Attached().CameraId(), size));
    return size;
}

std::string LiveViewConfiguration::ToString() const
{
    // Crop is read first, apart from the stream, because its four fields are printed one by one.
    // For a crop of (10, 20, 640, 480) the line reads "( (10, 20) , (640, 480) )". Any of the four
    // reads may throw, and then no text is returned.
    const ValueRect crop = Crop();
    std::ostringstream out;
    out << "LiveView Configuration:\n * Format:\t" << FormatText(Format()) << "\n * Crop:\t( (" << crop.m_x << ", "
        << crop.m_y << ") , (" << crop.m_width << ", " << crop.m_height << ") )\n"
        << " * Pref. max dim.:\t" << PreferredMaxDimension() << "\n * Lightness:\t" << Lightness();
    return out.str();
}

} // namespace CameraSdk
} // namespace Quon
