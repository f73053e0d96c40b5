#include "Win32PosixKernelObject.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

KernelObject::~KernelObject() = default;

WaitableObject* KernelObject::AsWaitable() { return nullptr; }

void KernelObject::OnLastHandleClosed() {}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
