# Compiles the sources of each folder of the target (and those Qt generates for it) as one
# translation unit (a unity build): the headers are read and the templates they share are made
# once per folder instead of once per file, so a clean build does far less work. A file's own
# names at namespace scope (in an anonymous namespace too) then meet those of every other file of
# its folder, so a clash shows in the change that brings it: mend it by renaming, or list the
# folder under EXCEPT. Files added later join their folder's unit on the next configure.
function(corvane_batch_sources target)
  if(NOT CORVANE_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  get_target_property(_sources ${target} SOURCES)
  foreach(_source IN LISTS _sources)
    if(NOT _source MATCHES "\\.(cpp|cxx|cc)$")
      continue()
    endif()
    get_filename_component(_path "${_source}" ABSOLUTE)
    get_filename_component(_folder "${_path}" DIRECTORY)
    if(_path MATCHES "/\\.rcc/qmlcache/")
      set(_group qmlcache)
    else()
      file(RELATIVE_PATH _group "${CMAKE_CURRENT_SOURCE_DIR}" "${_folder}")
      if(_group STREQUAL "")
        set(_group root)
      elseif(_group IN_LIST ARG_EXCEPT OR _group MATCHES "^\\.\\.")
        continue()
      endif()
    endif()
    string(MAKE_C_IDENTIFIER "${_group}" _group)
    set_source_files_properties("${_source}" PROPERTIES UNITY_GROUP "${_group}")
  endforeach()
  # A type of an anonymous namespace used by a class of another file's scope is no fault here.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A layer (or a part of one) is a static library built from every source in its folder,
# so a new class needs no edit of a shared list.
function(corvane_library name dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  corvane_batch_sources(${name})
endfunction()

# The headers nearly every test reads (googletest, Qt's core), compiled once and reused by each
# test program built with the same flags; the window's tests add Qt Quick's. Not under a compiler
# launcher (ccache), which would then cache no test at all.
set(CORVANE_TEST_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QList> <QMap>
  <QObject> <QProcess> <QSet> <QString> <QStringList> <QTemporaryDir> <QThread> <QUuid> <QVariant>
  <algorithm> <functional> <memory> <optional> <string> <vector>)
function(corvane_test_precompiled_headers name)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "EXTRA" ${ARGN})
  get_property(_owner GLOBAL PROPERTY CORVANE_TEST_PCH_OWNER)
  if(ARG_EXTRA)
    target_precompile_headers(${name} PRIVATE ${CORVANE_TEST_HEADERS} ${ARG_EXTRA})
  elseif(_owner)
    target_precompile_headers(${name} REUSE_FROM ${_owner})
  else()
    target_precompile_headers(${name} PRIVATE ${CORVANE_TEST_HEADERS})
    set_property(GLOBAL PROPERTY CORVANE_TEST_PCH_OWNER ${name})
  endif()
endfunction()

# Every target of the calling folder (tests, benchmarks) keeps line tables only (-g1): a sanitizer
# report or a backtrace still names file and line, and each file compiles about a fifth faster
# than with full debug info.
function(corvane_line_tables_only)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endfunction()

# One GoogleTest executable per test folder, registered with CTest test by test.
# LOCK names a resource its tests must not share with other locked tests (loop mounts that a
# mount watcher in another test would see); LABEL, a ctest label for its tests (`ctest -L`);
# HEADERS, more headers its sources nearly all read.
# Test sources are compiled one by one: their file-local helpers share names across files.
# HELPERS names (as gtest filters) the halves that other tests of the executable run in a child
# process of their own: they stay in the executable but are not registered, so that they do not
# show as skipped in every run.
function(corvane_test name dir)
  cmake_parse_arguments(ARG "" "LOCK;LABEL" "HEADERS;HELPERS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE corvane_test_support GTest::gtest GTest::gmock ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_HEADERS)
    corvane_test_precompiled_headers(${name} EXTRA ${ARG_HEADERS})
  else()
    corvane_test_precompiled_headers(${name})
  endif()
  set(_properties ENVIRONMENT "CORVANE_SHARED_MEDIA=${CMAKE_SOURCE_DIR}/../shared/media;TZ=Europe/Rome;QT_QPA_PLATFORM=offscreen")
  if(ARG_LOCK)
    list(APPEND _properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(ARG_LABEL)
    list(APPEND _properties LABELS ${ARG_LABEL})
  endif()
  # Named as googletest names them (a parameter's index or its generated name), never by a dump of
  # the parameter's bytes, which differs from build to build.
  set(_filter)
  if(ARG_HELPERS)
    list(JOIN ARG_HELPERS ":" _helpers)
    set(_filter TEST_FILTER "-${_helpers}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${_filter} PROPERTIES ${_properties})
endfunction()
