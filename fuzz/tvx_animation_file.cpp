// ".dan" animation files from arbitrary bytes: whatever reads must sample
// without fault, and write and read back the same animation.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/models/animation.h"

namespace {

std::vector<uint8_t> bytesOf(const Animation& animation) {
    GenericIORef* io = new_ArrayIO(true, 64);
    animation.write(io);
    std::vector<uint8_t> out(ArrayIO_buffer(io), ArrayIO_buffer(io) + GenericOI_Size(io));
    delete_GenericIO(io);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, data, int32_t(size));
    GenericOI_Seek(io, 0, 0);
    Animation animation;
    const bool read = animation.read(io, "fuzz.dan");
    delete_GenericIO(io);
    if (!read || animation.tracks.empty()) return 0;
    for (const auto& track : animation.tracks) {
        AnimKey key;
        for (double t : {-1.0, 0.0, 0.3, track->duration, animation.length * 2}) track->evaluate(t, key);
        track->buildPoseCache(0x39);
    }
    // Times written as whole milliseconds of what was read from whole
    // milliseconds: the second write is the first's bytes.
    const std::vector<uint8_t> once = bytesOf(animation);
    GenericIORef* copy = new_ArrayIO(true, 64);
    GenericOI_write(copy, once.data(), int32_t(once.size()));
    GenericOI_Seek(copy, 0, 0);
    Animation again;
    if (!again.read(copy, "copy.dan") || again.tracks.size() != animation.tracks.size()) std::abort();
    delete_GenericIO(copy);
    if (bytesOf(again) != once) std::abort();
    return 0;
}
