#pragma once
// The loaded game module and its four entry points.

using RulesInit = const char* (*)(const char* parameters);
using RulesRun = int (*)();
using RulesUninit = void (*)();
using RulesLog = void (*)(const char* line);

struct GameModule {
    RulesInit rules_init = nullptr;
    RulesRun rules_run = nullptr;
    RulesUninit rules_uninit = nullptr;
    RulesLog rules_log = nullptr;
    void* library = nullptr;
    char fileName[260] = {};
};

// The record of the module being run; null before and after. The log
// forwards lines to its `rules_log` while it is set.
extern GameModule* gGameModule;

// Binds the module named in the record, runs its frames inside the guarded
// region and unbinds it again; the library itself is freed by the caller.
// False when the module could not be loaded or did not initialise.
bool runGameModule(GameModule& module, const char* parameters);
