# CMake generated Testfile for 
# Source directory: /work/wt/issue-3/heapx
# Build directory: /work/wt/issue-3/heapx
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
