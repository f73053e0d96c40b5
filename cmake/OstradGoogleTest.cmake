# GoogleTest for the test suites, as the targets GTest::gtest, GTest::gtest_main, GTest::gmock.
# A native build uses the system's GoogleTest. Debian ships no mingw-w64 build of it, so the
# Windows cross build compiles Debian's GoogleTest sources with the cross toolchain.

if(CMAKE_CROSSCOMPILING)
  set(OSTRAD_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
    "GoogleTest sources, compiled with the project in a cross build")
  if(NOT EXISTS "${OSTRAD_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest sources not found in ${OSTRAD_GOOGLETEST_SOURCE_DIR} "
      "(Debian package googletest; scripts/install-deps --windows installs it)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Its own build defines the GTest:: names as aliases of its targets.
  add_subdirectory("${OSTRAD_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
