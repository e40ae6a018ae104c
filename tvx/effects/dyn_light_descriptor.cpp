#include "tvx/effects/dyn_light_descriptor.h"

#include <cstring>

#include "tvx/effects/effect_bytes.h"
#include "tvx/framework/wire_bytes.h"

using namespace effectbytes;

namespace {

constexpr const char* kWaveNames[] = {"LT_CONSTANT", "LT_SIN", "LT_SAW", "LT_INVSAW", "LT_TRI", "LT_PULSE"};

}  // namespace

qx_DynLightDescriptor::qx_DynLightDescriptor(std::int32_t wave, float period_, float offset_, float flicker_,
                                             bool globalClock_, float red, float green, float blue, float intensity_)
    : waveType(wave),
      period(period_),
      offset(offset_),
      flicker(flicker_),
      globalClock(globalClock_),
      colour{red, green, blue},
      intensity(intensity_) {}

std::int32_t qx_DynLightDescriptor::parseWaveType(const char* name) {
    if (!name) return kConstant;
    for (std::int32_t i = 0; i < std::int32_t(std::size(kWaveNames)); ++i)
        if (std::strcmp(name, kWaveNames[i]) == 0) return i;
    return kConstant;
}

void qx_DynLightDescriptor::setProperty(const char* name, const v_GODValue* value, std::int32_t kind) {
    if (!name || !value) return;
    if (kind == kGodIdentifier && std::strcmp(name, "type") == 0) {
        waveType = parseWaveType(value->text);
    } else if (kind == kGodNumber) {
        if (std::strcmp(name, "period") == 0) period = value->number;
        else if (std::strcmp(name, "offset") == 0) offset = value->number;
        else if (std::strcmp(name, "flicker") == 0) flicker = value->number;
    }
}

int qx_DynLightDescriptor::wireLength() const { return signedVarint32Size(waveType) + kFixedBytes; }

void qx_DynLightDescriptor::write(char** cursor) const {
    writeSignedVarint32(cursor, waveType);
    putF32(cursor, period);
    putF32(cursor, offset);
    putF32(cursor, flicker);
    putU8(cursor, globalClock ? 1 : 0);
    putF32(cursor, colour[0]);
    putF32(cursor, colour[1]);
    putF32(cursor, colour[2]);
    putF32(cursor, intensity);
}

bool qx_DynLightDescriptor::read(const char** cursor, const char* end) {
    std::uint8_t flag = 0;
    if (!readSignedVarint32(cursor, end, waveType) || !getF32(cursor, end, period) || !getF32(cursor, end, offset) ||
        !getF32(cursor, end, flicker) || !getU8(cursor, end, flag))
        return false;
    globalClock = flag != 0;
    return getF32(cursor, end, colour[0]) && getF32(cursor, end, colour[1]) && getF32(cursor, end, colour[2]) &&
           getF32(cursor, end, intensity);
}
