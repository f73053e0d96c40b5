#include "Win32PosixKernelObject.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

KernelObject::~KernelObject() = default;

void KernelObject::OnLastHandleClosed() {}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
