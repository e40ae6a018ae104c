// Game control messages as a peer may send them: any length with any stated
// name length. One that is taken must write back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/framework/control_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // The bytes live in a block of exactly their size, so a read past the
    // end is seen.
    std::vector<char> bytes(data, data + size);
    ControlMessage m;
    if (!readControlMessage(unsigned(size), size ? bytes.data() : nullptr, m)) return 0;
    if (m.name.size() + kControlHeaderSize != size) std::abort();
    std::vector<char> back(size);
    writeControlMessage(back.data(), m.a, m.b, m.name.data(), uint32_t(m.name.size()));
    if (std::memcmp(back.data(), bytes.data(), size) != 0) std::abort();
    return 0;
}
