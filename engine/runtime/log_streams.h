#pragma once
// Where the log goes: the debug-console pipe from library load, a log file
// once one is set.

void logStreamsSetUp();
void logStreamsRestore();
