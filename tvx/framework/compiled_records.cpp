#include "tvx/framework/compiled_records.h"

#include <cstdint>

#include "vorn2/runtime.h"

bool splitCompiledRecords(const char* bytes, size_t size, std::vector<CompiledRecord>& records) {
    constexpr size_t kHeader = 5;
    records.clear();
    for (size_t at = 0; at < size;) {
        if (size - at < kHeader) {
            slog("^1Compiled script cut short at %zu of %zu", at, size);
            records.clear();
            return false;
        }
        auto b = [&](size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
        size_t end = b(1) | b(2) << 8 | b(3) << 16 | b(4) << 24;
        if (end < at + kHeader || end > size) {
            slog("^1Compiled script record at %zu ends at %zu, outside %zu", at, end, size);
            records.clear();
            return false;
        }
        records.push_back({bytes + at + kHeader, int(end - at - kHeader)});
        at = end;
    }
    return true;
}
