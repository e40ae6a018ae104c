// The compiler's output as the game walks it, damaged: every record taken
// lies inside the bytes, one after another up to their end; a damaged walk
// takes none.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/framework/compiled_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> bytes(data, data + size);
    const char* begin = bytes.data();
    std::vector<CompiledRecord> records;
    if (!splitCompiledRecords(begin, size, records)) {
        if (!records.empty()) std::abort();
        return 0;
    }
    const char* at = begin;
    for (const CompiledRecord& r : records) {
        if (r.body != at + 5 || r.length < 0 || r.body + r.length > begin + size) std::abort();
        at = r.body + r.length;
    }
    if (size && at != begin + size) std::abort();
    return 0;
}
