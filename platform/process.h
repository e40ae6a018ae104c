#pragma once
// The process's command line, identity and child processes.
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
// then along PATH. Returns 0 on success, else an error number.
int startProcess(const char* commandLine, Process& process);

// Waits for the process to end; its exit code, or 128 + signal when a
// signal ended it, or -1 when it cannot be waited for.
int waitProcess(Process& process);

// Whether the process has ended, without waiting; when it has, its exit
// code (as waitProcess gives it) is stored in `exitCode`.
bool processEnded(Process& process, int& exitCode);

// Whether the process with this id still runs.
bool processAlive(unsigned pid);

}  // namespace plat
