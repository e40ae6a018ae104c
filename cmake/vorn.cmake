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
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "VORN_BIN_DIR=${VORN_BIN_DIR}")
endfunction()
