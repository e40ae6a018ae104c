#pragma once
// Splitting of the launcher's command-line text into the engine's
// argument list.

constexpr int kMaxArguments = 64;

// Splits `text` in place at white space (no quoting) into `list`, after
// `programPath` as entry 0; returns the count, at most kMaxArguments. A null
// entry follows the last one, as in a C program's argument list.
int splitCommandLine(char* text, char* programPath, char* list[kMaxArguments + 1]);
