#include "engine/scene/light_data.h"

namespace {
int32_t nextLightId = 0;
}

r_LightData::r_LightData(Light* l, Kind k) : id(nextLightId++), kind(k), light(l) {
    if (light) light->setCallback(&attachment);
}

r_LightData::~r_LightData() {
    if (light && light->attachment == &attachment) light->attachment = nullptr;
}

void r_LightData::resetIds() { nextLightId = 0; }
