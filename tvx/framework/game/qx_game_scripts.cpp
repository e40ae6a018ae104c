// Game scripts: files and texts compiled by the engine's compiler into a
// growable memory stream, whose function records go to the script kernel.
#include <algorithm>
#include <cstring>
#include <vector>

#include "tvx/framework/compiled_records.h"
#include "tvx/framework/game/qx_game.h"
#include "vorn2/parse.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"
#include "vorn2/streams.h"

namespace {

// The compiler's output: written at the position, which seeks may move back.
struct MemoryOutput {
    std::vector<char> bytes;
    size_t at = 0;

    MemoryOutput() { bytes.reserve(64); }

    static void write(void* context, const void* data, int32_t count) {
        auto* m = static_cast<MemoryOutput*>(context);
        if (count <= 0 || !data) return;
        size_t n = size_t(count);
        if (m->bytes.size() < m->at + n) m->bytes.resize(m->at + n);
        std::memcpy(m->bytes.data() + m->at, data, n);
        m->at += n;
    }
    static int32_t tell(void* context) { return int32_t(static_cast<MemoryOutput*>(context)->at); }
    static void seek(void* context, int32_t position, int origin) {
        auto* m = static_cast<MemoryOutput*>(context);
        int64_t base = origin == 1 ? int64_t(m->at) : origin == 2 ? int64_t(m->bytes.size()) : 0;
        int64_t to = std::clamp<int64_t>(base + position, 0, int64_t(m->bytes.size()));
        m->at = size_t(to);
    }
};

// Every record of the output, or none when one is damaged.
bool registerRecords(const MemoryOutput& out) {
    std::vector<CompiledRecord> records;
    if (!splitCompiledRecords(out.bytes.data(), out.bytes.size(), records)) return false;
    for (const CompiledRecord& r : records) v_ScriptKernel_newFunction(r.body, r.length);
    return true;
}

}  // namespace

bool qx_Game::compileScriptFile(const char* path) {
    if (!path || !*path) return false;
    GenericIORef* check = new_FileIO(path, 0);
    bool readable = check && GenericOI_Status(check) == 0;
    if (check) delete_GenericIO(check);
    if (!readable) {
        slog("^1Could not load script file %s for reading!", path);
        return false;
    }
    MemoryOutput out;
    if (!parseFile(MemoryOutput::write, MemoryOutput::tell, MemoryOutput::seek, &out, path, 0, 0, 2)) {
        slog("^1Error parsing script file %s!", path);
        return false;
    }
    if (!registerRecords(out)) return false;
    slog("Script file %s successfully compiled.", path);
    return true;
}

bool qx_Game::compileScript(const char* text, int length, const char* sourceName) {
    if (!text || !*text || length <= 0) return false;
    MemoryOutput out;
    if (!parseBuffer(MemoryOutput::write, MemoryOutput::tell, MemoryOutput::seek, &out, text, length, sourceName, 0,
                     2)) {
        if (sourceName)
            slog("^1Error parsing script %s!", sourceName);
        else
            slog("^1Error parsing script!");
        return false;
    }
    return registerRecords(out);
}
