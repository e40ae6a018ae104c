/*
 * Ties a renderer record and its light together in both directions. Construction numbers the
 * record, takes the light's material and hands the light the record's attachment. Reloading runs
 * the same attach step again after dropping the old material.
 */
#include "engine/scene/light_data.h"

#include "engine/render/renderer.h"

namespace {
int32_t nextLightId = 0;
}

r_LightData::r_LightData(Light* l, Kind k) : id(nextLightId++), kind(k), light(l) { attach(); }

r_LightData::~r_LightData() {
    releaseMaterial();
    // The light may have been given another attachment since, and that one must stay.
    if (light && light->attachment == &attachment) light->attachment = nullptr;
}

void r_LightData::attach() {
    if (!light) return;
    if (light->name[0])
        if (s_Material* m = rcore::findMaterial(light->name, true)) setMaterial(m);
    light->setCallback(&attachment);
}

void r_LightData::setMaterial(s_Material* m) {
    // The new material is referenced before the old one is dropped, so setting the same material
    // again can't release its last reference.
    if (m) rcore::refMaterial(m);
    if (material) rcore::derefMaterial(material);
    material = m;
}

void r_LightData::releaseMaterial() {
    if (!material) return;
    rcore::derefMaterial(material);
    material = nullptr;
}

void r_LightData::reloadMaterial() {
    releaseMaterial();
    attach();
}

void r_LightData::resetIds() { nextLightId = 0; }
