#pragma once
// A level's fog as its scene description gives it: start and end distance
// and colour.
#include <cstdint>

#include "vorn2/god.h"

class FogParams final : public v_GODFileObject {
public:
    float nearDistance = 0.0f;
    float farDistance = 1024.0f;
    uint8_t red = 0, green = 0, blue = 0, alpha = 1;

    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;
};
