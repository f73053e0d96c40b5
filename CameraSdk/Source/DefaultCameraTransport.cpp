/*
 * Builds the default transport and turns the protocol library's UniversalError into
 * std::runtime_error carrying its formatted text. A null text gives just the prefix, and other
 * exceptions pass through unchanged.
 */
#include "DefaultCameraTransport.h"

#include "VrexLibTransport.h"

#include "QuonUniversalCharString.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalLogMsg.h"

#include <stdexcept>
#include <string>

std::unique_ptr<CameraTransportInterface> MakeDefaultCameraTransport()
{
    try {
        return std::unique_ptr<CameraTransportInterface>(new VrexLibTransport());
    } catch (const Quon::Universal::UniversalError& error) {
        // The SDK's open reports standard exceptions only.
        const Quon::Universal::CharString text(Quon::Universal::FormatErrorText(error, nullptr).GetString(),
                                               Quon::Universal::kEncodingUtf8);
        throw std::runtime_error(std::string("The camera transport could not start: ") +
                                 (text.GetString() != nullptr ? text.GetString() : ""));
    }
}
