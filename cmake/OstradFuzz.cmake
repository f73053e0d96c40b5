# The fuzz build (option OSTRAD_FUZZ, preset `fuzz`): clang's libFuzzer targets for the parsers of
# camera bytes, with AddressSanitizer and UBSan on. Included before the libraries are added, so
# every library of the build is instrumented.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz build needs clang and libFuzzer: configure it with the fuzz preset "
    "(scripts/install-deps --fuzz installs them)")
endif()

# The libraries get libFuzzer's coverage instrumentation without its main(); the targets add it.
# Undefined behaviour stops the process at once, like a crash, so libFuzzer keeps the input that
# caused it instead of printing a line and going on.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

set(OSTRAD_FUZZ_RUN_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/RunFuzzTarget.cmake")

# ostrad_add_fuzz_target(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir>
#                        [RUNS <n>] [TIMEOUT <s>])
# Builds one libFuzzer target into <build>/bin and registers with CTest a bounded run of it: RUNS
# executions (default 200000) starting from the seed corpus in CORPUS (a folder of valid messages,
# never written to), with a time-out of TIMEOUT seconds (default 120). A crash, a leak, a
# sanitizer report or an input that runs longer than 10 s fails the test. scripts/run-fuzz finds
# the target's seed corpus through <build>/fuzz-targets/<name>.
function(ostrad_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;RUNS;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_CORPUS)
    message(FATAL_ERROR "ostrad_add_fuzz_target(${name}): a CORPUS folder of seed inputs is required")
  endif()
  if(NOT ARG_RUNS)
    set(ARG_RUNS 200000)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  get_filename_component(corpus "${ARG_CORPUS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT IS_DIRECTORY "${corpus}")
    message(FATAL_ERROR "ostrad_add_fuzz_target(${name}): no corpus folder ${corpus}")
  endif()

  add_executable(${name} ${ARG_SOURCES})
  ostrad_set_warnings(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  file(WRITE "${CMAKE_BINARY_DIR}/fuzz-targets/${name}" "${corpus}\n")

  add_test(NAME Fuzz.${name}
    COMMAND "${CMAKE_COMMAND}"
      "-DFUZZER=$<TARGET_FILE:${name}>"
      "-DSEEDS=${corpus}"
      "-DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${name}"
      "-DRUNS=${ARG_RUNS}"
      -P "${OSTRAD_FUZZ_RUN_SCRIPT}")
  set_tests_properties(Fuzz.${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
