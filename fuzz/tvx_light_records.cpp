// Light records and attenuation-form lights from arbitrary bytes: records
// are read until the bytes run out, and each one written back reads as the
// same light with the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/scene/light_record.h"
#include "vorn2/streams.h"

namespace {

GenericIORef* streamOf(const uint8_t* data, size_t size) {
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, data, int32_t(size));
    GenericOI_Seek(io, 0, 0);
    return io;
}

void checkRoundTrip(const Light& light) {
    GenericIORef* out = new_ArrayIO(true, Light::kRecordSize);
    if (!LightRecord::write(light, out) || GenericOI_Size(out) != Light::kRecordSize) std::abort();
    uint8_t first[Light::kRecordSize];
    std::memcpy(first, ArrayIO_buffer(out), sizeof first);
    GenericOI_Seek(out, 0, 0);
    Light again;
    if (!LightRecord::read(again, out, 0)) std::abort();
    delete_GenericIO(out);
    uint8_t second[Light::kRecordSize];
    again.encode(second);
    if (std::memcmp(first, second, sizeof first) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GenericIORef* in = streamOf(data, size);
    for (;;) {
        Light light;
        if (!LightRecord::read(light, in, 0)) break;
        checkRoundTrip(light);
    }
    delete_GenericIO(in);

    in = streamOf(data, size);
    for (;;) {
        Light light;
        if (!LightRecord::readAttenuationForm(light, in)) break;
        if (LightRecord::level(light) != 0) std::abort();
        checkRoundTrip(light);
    }
    delete_GenericIO(in);
    return 0;
}
