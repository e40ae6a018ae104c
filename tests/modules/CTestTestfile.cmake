# CMake generated Testfile for 
# Source directory: /work/wt/issue-3/tests/modules
# Build directory: /work/wt/issue-3/tests/modules
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
