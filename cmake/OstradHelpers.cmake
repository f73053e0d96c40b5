# Shared build helpers: warnings, library and test registration.

# Adds a folder when it has a CMakeLists.txt of its own.
macro(ostrad_add_subdirectory_if_present dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endmacro()

# The project's warning level, applied to every target we own.
function(ostrad_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

# ostrad_add_test(<name> SOURCES <files...> [LINUX_ONLY_SOURCES <files...>] LIBS <targets...>
#                 [TIMEOUT <s>])
# Builds one GoogleTest executable and registers each of its test cases with
# CTest, every case with a time-out. LINUX_ONLY_SOURCES are left out of the Windows
# build: tests that need what exists only in Win32Posix, such as the virtual USB bus.
# Files listed there may also match the SOURCES glob; they are taken out of it on Windows.
function(ostrad_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINUX_ONLY_SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" REGEX "^[^/]")
  list(TRANSFORM ARG_LINUX_ONLY_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" REGEX "^[^/]")
  set(sources ${ARG_SOURCES} ${ARG_LINUX_ONLY_SOURCES})
  list(REMOVE_DUPLICATES sources)
  if(WIN32 AND ARG_LINUX_ONLY_SOURCES)
    list(REMOVE_ITEM sources ${ARG_LINUX_ONLY_SOURCES})
  endif()
  add_executable(${name} ${sources})
  ostrad_set_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# ostrad_add_bench(<name> SOURCES <files...> LIBS <targets...>)
# A benchmark program: built with the project, never run by CTest.
function(ostrad_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  ostrad_set_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
endfunction()
