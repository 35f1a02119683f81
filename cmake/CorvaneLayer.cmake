# A layer (or a part of one) is a static library built from every source in its folder,
# so a new class needs no edit of a shared list.
function(corvane_library name dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
endfunction()

# One GoogleTest executable per test folder, registered with CTest test by test.
# LOCK names a resource its tests must not share with other locked tests (loop mounts that a
# mount watcher in another test would see).
function(corvane_test name dir)
  cmake_parse_arguments(ARG "" "LOCK" "" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE corvane_test_support GTest::gtest GTest::gmock ${ARG_UNPARSED_ARGUMENTS})
  set(_properties ENVIRONMENT "CORVANE_SHARED_MEDIA=${CMAKE_SOURCE_DIR}/../shared/media;TZ=Europe/Rome;QT_QPA_PLATFORM=offscreen")
  if(ARG_LOCK)
    list(APPEND _properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  # Named as googletest names them (a parameter's index or its generated name), never by a dump of
  # the parameter's bytes, which differs from build to build.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${_properties})
endfunction()
