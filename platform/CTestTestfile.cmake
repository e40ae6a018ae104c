# CMake generated Testfile for 
# Source directory: /work/wt/issue-3/platform
# Build directory: /work/wt/issue-3/platform
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[platform_tests]=] "/work/wt/issue-3/bin/platform_tests")
set_tests_properties([=[platform_tests]=] PROPERTIES  ENVIRONMENT "VORN_BIN_DIR=/work/wt/issue-3/bin" _BACKTRACE_TRIPLES "/work/wt/issue-3/cmake/vorn.cmake;20;add_test;/work/wt/issue-3/platform/CMakeLists.txt;8;vorn_test_binary;/work/wt/issue-3/platform/CMakeLists.txt;0;")
