/*
 * Holds the state of one attachment: a UsbPipe for each distinct pipe id, built once from the
 * description, the selected alternate setting, and the error that marks the attachment gone.
 * Detach stores that error before detaching the pipes, and CheckPresent turns a nonzero one into
 * the last error.
 */
#include "Win32PosixUsbConnection.h"

#include <algorithm>

namespace Quon {
namespace Platform {
namespace Win32Posix {

UsbConnection::UsbConnection(const VirtualUsbDeviceDescription& description) : m_description(description)
{
    for (const VirtualUsbAlternateSetting& setting : m_description.alternateSettings) {
        for (const VirtualUsbPipe& pipe : setting.pipes) {
            // A pipe id repeated in a later setting keeps the pipe built from its first setting.
            if (m_pipes.find(pipe.id) == m_pipes.end())
                m_pipes.emplace(pipe.id, std::make_unique<UsbPipe>(pipe));
        }
    }
}

bool UsbConnection::CheckPresent() const
{
    const DWORD error = GoneError();
    if (error == 0)
        return true;
    SetLastError(error);
    return false;
}

void UsbConnection::Detach(DWORD error)
{
    m_goneError = error;
    for (auto& [id, pipe] : m_pipes)
        pipe->Detach(error);
}

bool UsbConnection::SelectSetting(UCHAR setting)
{
    // Out-of-range settings are refused, which keeps the index used in PipeOfCurrentSetting valid.
    if (setting >= m_description.alternateSettings.size())
        return false;
    m_currentSetting = setting;
    return true;
}

UsbPipe* UsbConnection::PipeOfCurrentSetting(UCHAR pipeId)
{
    const UCHAR setting = m_currentSetting;
    const std::vector<VirtualUsbPipe>& pipes = m_description.alternateSettings[setting].pipes;
    const bool inSetting =
        std::any_of(pipes.begin(), pipes.end(), [pipeId](const VirtualUsbPipe& pipe) { return pipe.id == pipeId; });
    // Example: pipe 0x81 defined only in setting 1 gives null while setting 0 is current.
    return inSetting ? FindPipe(pipeId) : nullptr;
}

UsbPipe* UsbConnection::FindPipe(UCHAR pipeId) const
{
    const auto found = m_pipes.find(pipeId);
    return found != m_pipes.end() ? found->second.get() : nullptr;
}

std::vector<UsbPipe*> UsbConnection::Pipes() const
{
    std::vector<UsbPipe*> pipes;
    for (const auto& [id, pipe] : m_pipes)
        pipes.push_back(pipe.get());
    return pipes;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
