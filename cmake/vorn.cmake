# Helpers shared by the folders' build files.

# Sources of a folder and of its subfolders are picked up by pattern, so that
# adding a file or a folder (platform/gl/, engine/render/images/) needs no
# edit of a shared build file. A tests/ or shared/ folder at any depth is left
# to its own target.
function(vorn_sources out dir)
  file(GLOB_RECURSE _rel CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.cpp ${dir}/*.c)
  list(FILTER _rel EXCLUDE REGEX "(^|/)(tests|shared)/")
  list(TRANSFORM _rel PREPEND ${dir}/)
  set(${out} ${_rel} PARENT_SCOPE)
endfunction()

set(VORN_TEST_SHARDS_MAX 8 CACHE STRING "Most CTest shards of one test binary")
set(VORN_TEST_TIMEOUT 300 CACHE STRING "Seconds one test shard may run")

# Registers a GoogleTest binary with CTest as shards that run in parallel, one
# process each (GoogleTest's own sharding), so that a failure names its shard
# and `ctest -j` has work to spread. One process per test would pay the
# engine's start-up per test. Labels follow from what the sources do:
# `multi-process` when they start processes or fork, `display` when they use
# SDL or the platform's window and GL headers; vorn_test_labels adds others.
function(vorn_add_gtest name)
  get_target_property(_src ${name} SOURCES)
  get_target_property(_dir ${name} SOURCE_DIR)
  set(_tests 0)
  set(_labels ${name})
  foreach(f ${_src})
    if(NOT IS_ABSOLUTE ${f})
      set(f ${_dir}/${f})
    endif()
    file(READ ${f} _text)
    string(REGEX MATCHALL "\nTEST(_F|_P)?\\(" _found "\n${_text}")
    list(LENGTH _found _n)
    math(EXPR _tests "${_tests} + ${_n}")
    if(_text MATCHES "startProcess|runEngine|(EXPECT|ASSERT)_(EXIT|DEATH)|std::system\\(|popen\\(|fork\\(")
      list(APPEND _labels multi-process)
    endif()
    if("\n${_text}" MATCHES "\n#include [<\"](SDL|platform/(window|gl|display|video))")
      list(APPEND _labels display)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _labels)
  # About six tests a shard, at most VORN_TEST_SHARDS_MAX.
  math(EXPR _shards "(${_tests} + 5) / 6")
  if(_shards GREATER VORN_TEST_SHARDS_MAX)
    set(_shards ${VORN_TEST_SHARDS_MAX})
  elseif(_shards LESS 1)
    set(_shards 1)
  endif()
  math(EXPR _last "${_shards} - 1")
  # A death test's child starts afresh instead of a fork of the shard: no
  # leak of an earlier failed test for the leak checker to find at its exit.
  # In a sanitizer build a run that fails only because the leak checker's
  # tracer crashed at exit is run once more (tools/tracer-crash-retry.sh).
  # Each shard runs in a runtime folder of its own (tools/own-runtime.sh).
  if(VORN_SANITIZE)
    set(_command bash ${PROJECT_SOURCE_DIR}/tools/own-runtime.sh
        bash ${PROJECT_SOURCE_DIR}/tools/tracer-crash-retry.sh $<TARGET_FILE:${name}>)
  else()
    set(_command bash ${PROJECT_SOURCE_DIR}/tools/own-runtime.sh $<TARGET_FILE:${name}>)
  endif()
  foreach(i RANGE ${_last})
    set(_test ${name}.${i}of${_shards})
    add_test(NAME ${_test} COMMAND ${_command})
    set_tests_properties(${_test} PROPERTIES
      ENVIRONMENT "VORN_SHARD_NAME=${_test};VORN_BIN_DIR=${VORN_BIN_DIR};GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${i};GTEST_DEATH_TEST_STYLE=threadsafe;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan.supp;LP_NUM_THREADS=0;MESA_SHADER_CACHE_DISABLE=true"
      LABELS "${_labels}"
      TIMEOUT ${VORN_TEST_TIMEOUT})
    set_property(GLOBAL APPEND PROPERTY VORN_SHARDS_${name} ${_test})
  endforeach()
endfunction()

# Adds labels to every shard of a test binary.
function(vorn_test_labels name)
  get_property(_tests GLOBAL PROPERTY VORN_SHARDS_${name})
  foreach(t ${_tests})
    set_property(TEST ${t} APPEND PROPERTY LABELS ${ARGN})
  endforeach()
endfunction()

# One GoogleTest binary per folder from its tests/*.cpp.
function(vorn_test_binary name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARGN} vorn_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VORN_BIN_DIR="${VORN_BIN_DIR}"
                                             VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  vorn_add_gtest(${name})
endfunction()
