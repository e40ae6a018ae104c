// "SYMBOLS.TXT" from arbitrary bytes: every defined name looks up to a
// non-empty text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/framework/symbol_table.h"

// Writes the input to an in-memory stream, loads the table from it, then splits the same bytes
// into lines here and looks up each name that parseLine accepts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, data, int32_t(size));
    // Rewinds after the write, so that the load starts at the first byte.
    GenericOI_Seek(io, 0, 0);
    qx_SymbolTable table;
    table.load(io);
    delete_GenericIO(io);
    // Names of the input's lines, looked up again.
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string name, value;
        std::string line = text.substr(start, end - start);
        if (qx_SymbolTable::parseLine(line.c_str(), name, value)) {
            int32_t kind = 0;
            v_GODValue found{};
            // Lines too long for the table's line size, or holding a carriage return or a NUL, are
            // exempt from the check. The explicit length 2 keeps the NUL in the searched set.
            if (line.size() < qx_SymbolTable::kLineSize - 1 && line.find_first_of(std::string("\r\0", 2)) == std::string::npos &&
                (!table.lookup(&kind, &found, name.c_str()) || kind != kGodString || !found.text || !*found.text))
                std::abort();
        }
        start = end + 1;
    }
    return 0;
}
