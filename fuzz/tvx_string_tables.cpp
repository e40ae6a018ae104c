// "STRINGS.BIN" from arbitrary bytes: whatever reads must write and read
// back the same strings.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/framework/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, data, int32_t(size));
    GenericOI_Seek(io, 0, 0);
    StringTable table;
    table.read(io);
    delete_GenericIO(io);
    GenericIORef* copy = new_ArrayIO(true, 64);
    table.write(copy);
    GenericOI_Seek(copy, 0, 0);
    StringTable again;
    if (!again.read(copy) || again.count() != table.count()) std::abort();
    delete_GenericIO(copy);
    for (int32_t i = 0; i < table.count(); ++i) {
        const RefString &a = table.get(i), &b = again.get(i);
        if (a.length() != b.length() || std::memcmp(a.c_str(), b.c_str(), size_t(a.length())) != 0) std::abort();
    }
    return 0;
}
