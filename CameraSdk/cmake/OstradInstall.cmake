# Install rules of the shared library, for clients: the library (and on Windows its import
# library), the public headers, the CMake package OstradConfig.cmake with the imported target
# Ostrad::Ostrad, and the pkg-config file ostrad.pc. Included from CameraSdk/CMakeLists.txt.

include(CMakePackageConfigHelpers)

set(ostrad_package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/Ostrad")

install(TARGETS Ostrad EXPORT OstradTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES ${camerasdk_public_headers} DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/QuonCameraSdk")

# The public headers are C++17; a client compiling with an older standard gets a clear error.
target_compile_features(Ostrad INTERFACE cxx_std_17)

install(EXPORT OstradTargets NAMESPACE Ostrad:: DESTINATION "${ostrad_package_dir}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/OstradConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/OstradConfig.cmake"
  INSTALL_DESTINATION "${ostrad_package_dir}")
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/OstradConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/OstradConfig.cmake" "${CMAKE_CURRENT_BINARY_DIR}/OstradConfigVersion.cmake"
  DESTINATION "${ostrad_package_dir}")

# ostrad.pc names the prefix relative to its own folder, so that the tree may be installed with
# --prefix and moved. The library's file name carries the debug suffix in debug builds
# (Ostradd), so its link flag is taken from the built target.
file(RELATIVE_PATH ostrad_pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file("${CMAKE_CURRENT_LIST_DIR}/ostrad.pc.in" "${CMAKE_CURRENT_BINARY_DIR}/ostrad.pc.configured" @ONLY)
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/ostrad.pc"
  INPUT "${CMAKE_CURRENT_BINARY_DIR}/ostrad.pc.configured")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/ostrad.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
