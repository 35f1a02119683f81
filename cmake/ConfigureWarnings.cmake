# Configures the project afresh, with the options of the build that runs this check, and fails
# when CMake prints a warning: a warning left standing hides the next one.
#   cmake -DSOURCE_DIR=... -DCHECK_DIR=... -DGENERATOR=... "-DOPTIONS=-DA=1|-DB=2" -P ConfigureWarnings.cmake
string(REPLACE "|" ";" OPTIONS "${OPTIONS}")
file(REMOVE_RECURSE "${CHECK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${CHECK_DIR}" -G "${GENERATOR}" ${OPTIONS}
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _out
  RESULT_VARIABLE _status)
file(REMOVE_RECURSE "${CHECK_DIR}")
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "configuring failed:\n${_out}")
endif()
string(REGEX MATCHALL "CMake (Deprecation )?Warning[^\n]*" _warnings "${_out}")
if(_warnings)
  message(FATAL_ERROR "configuring printed warnings:\n${_out}")
endif()
message(STATUS "configuring printed no warning")
