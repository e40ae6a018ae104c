/*
 * Holds a list of source and target pairs, each owning one reference on its target material until
 * the pair is remapped or the map is destroyed. Sources are unique, since a repeated one
 * overwrites its pair.
 */
#include "engine/render/material_map.h"

#include <cstring>

#include "engine/render/renderer.h"

MaterialMap::MaterialMap(const char* name) : hasName_(name != nullptr), name_(name ? name : "") {}

MaterialMap::~MaterialMap() {
    for (Entry& e : entries_) rcore::derefMaterial(e.material);
}

void MaterialMap::call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (!name || std::strcmp(name, "map") != 0 || count != 2 || !values || !kinds) return;
    if (kinds[0] != kGodString || kinds[1] != kGodString || !values[0].text || !values[1].text) return;
    s_Material* material = rcore::findMaterial(values[1].text, true);
    if (!material) return;
    // The new reference comes before the old one is dropped, so mapping a source to the same
    // target again never lets go of the material in between.
    rcore::refMaterial(material);
    for (Entry& e : entries_) {
        if (e.source == values[0].text) {
            rcore::derefMaterial(e.material);
            e.target = values[1].text;
            e.material = material;
            return;
        }
    }
    entries_.push_back(Entry{values[0].text, values[1].text, material});
}

s_Material* MaterialMap::lookup(const char* source) const {
    if (!source) return nullptr;
    for (const Entry& e : entries_)
        if (e.source == source) return e.material;
    return nullptr;
}
