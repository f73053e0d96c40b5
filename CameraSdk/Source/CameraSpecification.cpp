/*
 * Handles copy, move and destruction of a camera-list record that owns three IString texts. Copies
 * duplicate each text with CopyString, while moves hand the pointers over and null the source's.
 * Every path that drops texts goes through ReleaseTexts.
 */
#include "CameraSpecification.h"

#include "IString.h"
#include "String.h"

#include <utility>

namespace Quon {
namespace CameraSdkC {

CameraSpecification::CameraSpecification(const CameraSpecification& other)
    : m_connectionType(other.m_connectionType), m_open(other.m_open)
{
    // If a later text fails to copy, the ones already copied are released before rethrowing. A
    // constructor that throws never runs its destructor, so they would otherwise leak.
    try {
        m_name = CopyString(other.m_name);
        m_serialNumber = CopyString(other.m_serialNumber);
        m_ipAddress = CopyString(other.m_ipAddress);
    } catch (...) {
        ReleaseTexts();
        throw;
    }
}

CameraSpecification& CameraSpecification::operator=(const CameraSpecification& other)
{
    if (this != &other) {
        // Copied first, so that a copy that fails leaves this record as it was.
        *this = CameraSpecification(other);
    }
    return *this;
}

CameraSpecification::CameraSpecification(CameraSpecification&& other) noexcept
{
    TakeFrom(other);
}

CameraSpecification& CameraSpecification::operator=(CameraSpecification&& other) noexcept
{
    // The record's own texts are released first; overwriting the pointers would leak them.
    if (this != &other) {
        ReleaseTexts();
        TakeFrom(other);
    }
    return *this;
}

CameraSpecification::~CameraSpecification()
{
    ReleaseTexts();
}

void CameraSpecification::TakeFrom(CameraSpecification& other) noexcept
{
    m_connectionType = other.m_connectionType;
    m_name = std::exchange(other.m_name, nullptr);
    m_serialNumber = std::exchange(other.m_serialNumber, nullptr);
    m_ipAddress = std::exchange(other.m_ipAddress, nullptr);
    m_open = other.m_open;
}

void CameraSpecification::ReleaseTexts() noexcept
{
    ReleaseStringQuietly(m_name);
    ReleaseStringQuietly(m_serialNumber);
    ReleaseStringQuietly(m_ipAddress);
}

} // namespace CameraSdkC
} // namespace Quon
