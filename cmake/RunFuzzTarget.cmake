# The bounded run of one libFuzzer target, as CTest runs it:
#   cmake -DFUZZER=<program> -DSEEDS=<seed corpus> -DWORK_DIR=<folder> -DRUNS=<n> -P RunFuzzTarget.cmake
# The fuzzer reads the seed corpus and writes the inputs it finds into a fresh folder of its own,
# so the seeds stay as committed and each run starts from the same point. The random seed is fixed,
# so runs follow nearly the same path (not exactly: the library's log lines carry the time and the
# thread, which sways coverage a little). A failing input is kept in WORK_DIR/crashes, from where
# it replays exactly: <target> <file>.

foreach(var FUZZER SEEDS WORK_DIR RUNS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunFuzzTarget.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/corpus" "${WORK_DIR}/crashes")

execute_process(
  COMMAND "${FUZZER}"
    -runs=${RUNS}
    -seed=1
    -timeout=10
    -print_final_stats=1
    "-artifact_prefix=${WORK_DIR}/crashes/"
    "${WORK_DIR}/corpus" "${SEEDS}"
  RESULT_VARIABLE result)

if(NOT result EQUAL 0)
  file(GLOB kept "${WORK_DIR}/crashes/*")
  message(FATAL_ERROR "The fuzz target failed (${result}); failing input: ${kept}")
endif()
