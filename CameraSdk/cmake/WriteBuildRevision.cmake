# Runs at every build: writes the source revision into OUTPUT as a C string literal, touching
# the file only when the revision changed, so that a new commit is picked up without
# reconfiguring and an unchanged one rebuilds nothing.
# Arguments: -DSOURCE_DIR=<work tree> -DOUTPUT=<header>
execute_process(
  COMMAND git rev-parse --short=8 HEAD
  WORKING_DIRECTORY "${SOURCE_DIR}"
  OUTPUT_VARIABLE revision
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET
  RESULT_VARIABLE git_result)
if(NOT git_result EQUAL 0 OR revision STREQUAL "")
  set(revision "unknown")
endif()
set(content "// Generated at build time: the source revision of this build.\n#define OSTRAD_BUILD_REVISION \"${revision}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old_content)
endif()
if(NOT "${old_content}" STREQUAL "${content}")
  file(WRITE "${OUTPUT}" "${content}")
endif()
