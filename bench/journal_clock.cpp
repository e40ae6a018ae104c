// The cost of one clock sample while a journal records it (a tag and a
// 32-bit value, each one write to the file) against the same sample with
// the journal off, and against one plain 5-byte write to a file.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/runtime/clock.h"
#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/clock.h"
#include "vorn2/journal.h"

namespace {

// The journal grows by tens of megabytes a run: it lives in a folder of the
// benchmark's own, removed at exit.
std::string scratchFile() {
    static const ScratchFolder folder("bench-journal");
    return folder.file("bench.jrn");
}

void ClockSampleUnjournaled(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(u_Clock_sample(kClockTimer));
}
BENCHMARK(ClockSampleUnjournaled);

void ClockSampleRecording(benchmark::State& state) {
    if (!jopen(scratchFile().c_str(), 1)) {
        state.SkipWithError("cannot open the journal");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(u_Clock_sample(kClockTimer));
    jclose();
    state.SetBytesProcessed(int64_t(state.iterations()) * 5);
}
BENCHMARK(ClockSampleRecording);

// The floor of a recording that writes each record with one system call.
void PlainFileWrite5(benchmark::State& state) {
    int fd = plat::openFile(scratchFile().c_str(),
                            plat::kOpenWriteOnly | plat::kOpenCreate | plat::kOpenTruncate, 0600);
    const char record[5] = {5, 1, 2, 3, 4};
    for (auto _ : state) benchmark::DoNotOptimize(plat::writeFile(fd, record, 5));
    plat::closeFile(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * 5);
}
BENCHMARK(PlainFileWrite5);

}  // namespace

BENCHMARK_MAIN();
