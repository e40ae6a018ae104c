# CMake generated Testfile for 
# Source directory: /work/wt/issue-3
# Build directory: /work/wt/issue-3
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("heapx")
subdirs("platform")
subdirs("engine")
subdirs("shell")
subdirs("tools")
subdirs("tests")
subdirs("bench")
