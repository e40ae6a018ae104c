#pragma once
// The process's command line, identity and child processes.
#include <initializer_list>
#include <string>

namespace plat {

// The arguments after the program name, joined by single blanks, as the
// launcher receives its command-line text.
std::string commandLineText();

unsigned processId();

struct Process {
    int pid = 0;
};

// Starts a program from one command-line text, split at white space without
// quoting. A first word without a folder is sought in the program's folder,
// then along PATH. The channel ends in `inherited` stay open in the program
// under the same numbers. Returns 0 on success, else an error number.
int startProcess(const char* commandLine, Process& process, std::initializer_list<int> inherited = {});

enum class ForkSide { original, copy, failed };

// Copies the running process (one thread: the caller's). The original gets
// the copy in `copy`; the copy goes on from here and ends with exit. For
// harnesses that pay a start-up once and run each case in a fresh copy.
ForkSide forkProcess(Process& copy);

// Waits for the process to end; its exit code, or 128 + signal when a
// signal ended it, or -1 when it cannot be waited for.
int waitProcess(Process& process);

// Whether the process has ended, without waiting; when it has, its exit
// code (as waitProcess gives it) is stored in `exitCode`.
bool processEnded(Process& process, int& exitCode);

// Whether the process with this id still runs.
bool processAlive(unsigned pid);

}  // namespace plat
