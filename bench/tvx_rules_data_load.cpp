// A server's data load for a level, in milliseconds: the level's pack, the
// game folder's description files (300 items and 100 weapons, eight
// properties each) and 40 player types in the sequencer's order, all under
// the stock digest, beside the description reader alone reading the same
// files into a receiver that takes every section, the limit. Types whose
// classes live in the combat and player folders are the tests' stand-ins.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "platform/std_streams.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/rules/tests/described_types.h"
#include "tvx/rules/tests/game_instance.h"
#include "tvx/rules/tvx_game.h"

namespace {

// The engine library points the standard streams at its log as it loads;
// the figures go where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

std::string sections(const char* type, const char* prefix, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string("@") + type + " \"" + prefix + std::to_string(i) + "\" {\n";
        for (int p = 0; p < 8; ++p)
            text += "  value" + std::to_string(p) + " = " + (p % 2 ? std::to_string(i * 8 + p) : "\"text" + std::to_string(p) + "\"") + "\n";
        text += "}\n";
    }
    return text;
}

struct Folder {
    Folder() {
        const std::string description = scratch.file("bench.txt");
        std::ofstream(description) << "levelpack bench\nscene name Bench\n";
        const std::string command = std::string(VORN_BIN_DIR) + "/levelbuild " + description + " " +
                                    scratch.file("levels") + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::abort();
        write("items.god", sections("Item", "item", 300));
        write("weapons.god", sections("Weapon", "weapon", 100));
        for (int i = 0; i < 40; ++i) {
            // Each type copies from the next file's, so the sequencer turns
            // the order round.
            std::string text = "@Player \"p" + std::to_string(i) + "\" {\n";
            if (i + 1 < 40) text += "  copy(\"p" + std::to_string(i + 1) + "\")\n";
            text += "  speed = " + std::to_string(i) + "\n}\n";
            write("models/players/t" + std::to_string(100 + i) + ".god", text);
            files.push_back("models/players/t" + std::to_string(100 + i) + ".god");
        }
        files.insert(files.begin(), {"items.god", "weapons.god"});
    }
    void write(const std::string& name, const std::string& text) {
        const std::string path = scratch.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    ScratchFolder scratch{"dataload"};
    std::vector<std::string> files;
};

Folder& folder() {
    static Folder* f = new Folder;
    return *f;
}

const char* kOptions =
    "--game tvxbench --tp none --tick 0.001 --map --load --playername --playermodel --password --server 1 "
    "--process 0 --makestock 0";

void BM_DataLoad(benchmark::State& state) {
    InFolder in(folder().scratch.path());
    DescribedType::standIn();
    for (auto _ : state) {
        state.PauseTiming();
        {
            GameInstance server(kOptions);
            if (!server.get()) std::abort();
            state.ResumeTiming();
            if (!server.get()->loadGameData("bench")) std::abort();
            state.PauseTiming();
            if (server.get()->playerTypeNames().size() != 40) std::abort();
        }
        DescribedType::read().clear();
        state.ResumeTiming();
    }
    DescribedType::withdraw();
    state.SetLabel("level pack, 2 data files, 40 player types, digest");
}

// Takes every section and its properties, and keeps nothing.
struct Taker : v_GODFileObject {
    v_GODFileObject* createChild(const char*, const char*) override { return this; }
    void setProperty(const char* name, const v_GODValue*, int32_t) override { benchmark::DoNotOptimize(name); }
};

void BM_ReaderAlone(benchmark::State& state) {
    InFolder in(folder().scratch.path());
    Taker taker;
    for (auto _ : state) {
        for (const std::string& file : folder().files) GodFileReader().readFile(&taker, file.c_str(), 0);
    }
    state.SetLabel("the same files, the description reader alone (the limit)");
}

BENCHMARK(BM_DataLoad)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReaderAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
