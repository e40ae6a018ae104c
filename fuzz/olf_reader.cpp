// Link files from arbitrary bytes: every record read until the end.
#include <cstddef>
#include <cstdint>

#include "engine/runtime/array_io.h"
#include "engine/runtime/olf_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ArrayIO io(true, 64);
    io.write(data, int32_t(size));
    OlfStream olf;
    if (!olf.open(&io, OlfStream::kRead)) return 0;
    uint32_t sum = 0;
    while (olf.readRecord()) {
        const uint8_t* body = olf.record();
        for (int32_t i = 0; i < olf.recordSize(); ++i) sum += body[i];
        sum += olf.sourceIndex();
    }
    olf.close();
    return sum == 0xFFFFFFFF ? 1 : 0;
}
