# CMake generated Testfile for 
# Source directory: /work/wt/issue-3/engine
# Build directory: /work/wt/issue-3/engine
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[runtime_tests]=] "/work/wt/issue-3/bin/runtime_tests")
set_tests_properties([=[runtime_tests]=] PROPERTIES  ENVIRONMENT "VORN_BIN_DIR=/work/wt/issue-3/bin" _BACKTRACE_TRIPLES "/work/wt/issue-3/cmake/vorn.cmake;20;add_test;/work/wt/issue-3/engine/CMakeLists.txt;38;vorn_test_binary;/work/wt/issue-3/engine/CMakeLists.txt;0;")
