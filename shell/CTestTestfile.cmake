# CMake generated Testfile for 
# Source directory: /work/wt/issue-3/shell
# Build directory: /work/wt/issue-3/shell
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[shell_tests]=] "/work/wt/issue-3/bin/shell_tests")
set_tests_properties([=[shell_tests]=] PROPERTIES  ENVIRONMENT "VORN_BIN_DIR=/work/wt/issue-3/bin" _BACKTRACE_TRIPLES "/work/wt/issue-3/cmake/vorn.cmake;20;add_test;/work/wt/issue-3/shell/CMakeLists.txt;8;vorn_test_binary;/work/wt/issue-3/shell/CMakeLists.txt;0;")
