# Helpers shared by the folders' build files.

# Sources of a folder are picked up by pattern so that adding a file needs no
# edit of a shared build file.
function(vorn_sources out dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# One GoogleTest binary per folder from its tests/*.cpp.
function(vorn_test_binary name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VORN_BIN_DIR="${VORN_BIN_DIR}"
                                             VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "VORN_BIN_DIR=${VORN_BIN_DIR}")
endfunction()
