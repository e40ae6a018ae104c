// A module that needs nothing of the engine, for the module loader's own
// tests: loading the engine would take over the process's standard streams.
#define MODULE_API extern "C" __attribute__((visibility("default")))

MODULE_API int plainmod_answer() { return 42; }
