// Start-up of a process that loads the engine: the launcher run with a game
// module that is not there (it loads the engine library, runs its static
// start-up, fails to load the module and ends), beside a process that loads
// nothing of ours. Wall time: waiting for the child is the job.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/module.h"
#include "platform/process.h"

namespace {

void runToEnd(benchmark::State& state, const std::string& commandLine, int expected) {
    for (auto _ : state) {
        plat::Process child;
        if (plat::startProcess(commandLine.c_str(), child) != 0) return state.SkipWithError("cannot start");
        if (plat::waitProcess(child) != expected) return state.SkipWithError("unexpected exit code");
    }
}

void BM_LauncherLoadingTheEngine(benchmark::State& state) {
    runToEnd(state, plat::programFolder() + "/run --game no_such_module", 1);
}
BENCHMARK(BM_LauncherLoadingTheEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareProcess(benchmark::State& state) { runToEnd(state, "true", 0); }
BENCHMARK(BM_BareProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
