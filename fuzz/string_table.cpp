// String tables from arbitrary bytes; what reads back must write and read
// back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/array_io.h"
#include "engine/runtime/shared/ref_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ArrayIO io(true, 64);
    io.write(data, int32_t(size));
    io.Seek(0, 0);
    RefStringTable table;
    if (!table.read(io)) return 0;
    ArrayIO copy(true, 64);
    table.write(copy);
    copy.Seek(0, 0);
    RefStringTable again;
    if (!again.read(copy) || again.count() != table.count()) std::abort();
    for (int32_t i = 0; i < table.count(); ++i) {
        RefString a = table.at(i), b = again.at(i);
        if (a.length() != b.length() || std::memcmp(a.c_str(), b.c_str(), size_t(a.length())) != 0) std::abort();
    }
    return 0;
}
