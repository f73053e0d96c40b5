# Fails unless every symbol that the shared library exports belongs to the public interface
# (namespace Quon::CameraSdk, with the type information and virtual tables of its classes).
# Argument: -DLIBRARY=<path of the shared library>
execute_process(
  COMMAND nm -D --defined-only -C "${LIBRARY}"
  OUTPUT_VARIABLE symbols
  RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(foreign)
foreach(line ${lines})
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES " Quon::CameraSdk::" OR line MATCHES "Quon::CameraSdkC::")
    list(APPEND foreign "${line}")
  endif()
endforeach()
if(foreign)
  string(REPLACE ";" "\n" foreign_text "${foreign}")
  message(FATAL_ERROR "Exported beyond the public interface:\n${foreign_text}")
endif()
foreach(expected
    "T Quon::CameraSdk::EnsureOpen()"
    "typeinfo for Quon::CameraSdk::SdkNotOpenExc"
    "T Quon::CameraSdk::Camera::OpenIpCamera("
    "T Quon::CameraSdk::Camera::WaitForImage(unsigned int) const"
    "T Quon::CameraSdk::Listener::Listener()"
    "T Quon::CameraSdk::Notifications::RegisterListener()"
    "T Quon::CameraSdk::PropertyTransaction::AndWaitForAll("
    "T Quon::CameraSdk::LiveViewConfiguration::SetCrop("
    "T Quon::CameraSdk::LiveViewImage::ToString"
    "typeinfo for Quon::CameraSdk::ImageChunk"
    "T Quon::CameraSdk::SimpleBufferAllocator::Allocate(unsigned int)")
  string(FIND "${symbols}" "${expected}" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "Not exported: ${expected}")
  endif()
endforeach()
message(STATUS "Exports only the public interface")
