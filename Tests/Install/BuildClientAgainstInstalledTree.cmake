# Installs the build into WORK_DIR/prefix and builds the client in CLIENT_SOURCE_DIR against it,
# through the CMake package and through pkg-config; runs both builds of the client.
# Arguments: -DBUILD_DIR -DWORK_DIR -DCLIENT_SOURCE_DIR -DGENERATOR -DCXX_COMPILER -DCXX_FLAGS
#            -DLINKER_FLAGS

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
run("Installing" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")

# Through the CMake package: the prefix is all the client is told.
run("Configuring the CMake client" ${CMAKE_COMMAND} -S "${CLIENT_SOURCE_DIR}" -B "${WORK_DIR}/cmake-client"
  -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("Building the CMake client" ${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-client")
run("Running the CMake client" "${WORK_DIR}/cmake-client/installed-client")
message(STATUS "client through the CMake package: ${run_output}")

# Through pkg-config, as a Makefile would: the flags it gives and nothing else.
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
run("pkg-config" pkg-config --cflags --libs ostrad)
string(STRIP "${run_output}" pkg_flags)
separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
set(pkg_client "${WORK_DIR}/pkg-config-client")
run("Building the pkg-config client" "${CXX_COMPILER}" ${cxx_flags} "${CLIENT_SOURCE_DIR}/InstalledClient.cpp"
  -o "${pkg_client}" ${linker_flags} ${pkg_flags})
set(ENV{LD_LIBRARY_PATH} "${prefix}/lib")
run("Running the pkg-config client" "${pkg_client}")
message(STATUS "client through pkg-config: ${run_output}")
