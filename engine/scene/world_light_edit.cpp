// Editing a level's fixed lights, for level tools: each light travels as
// one light record in a stream; edits attach the light to the rooms it
// reaches again.
#include <algorithm>
#include <memory>

#include "engine/runtime/generic_io.h"
#include "engine/scene/light_data.h"
#include "engine/scene/r_room.h"
#include "engine/scene/room_graph.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/world.h"

// Binary search, so the ids must keep rising along fixedLights: removals only leave gaps and new
// lights go at the end. With ids 0, 1, 4, 7, looking for 4 gives position 2; looking for 5 stops
// at 7, which does not match, and gives -1.
int32_t World::fixedLightIndex(int32_t id) const {
    auto idOf = [this](const Light* light) {
        const r_LightData* data = lightRecord(light);
        return data ? data->id : -1;
    };
    auto at = std::lower_bound(fixedLights.begin(), fixedLights.end(), id,
                               [&](const Light* light, int32_t wanted) { return idOf(light) < wanted; });
    return at != fixedLights.end() && idOf(*at) == id ? int32_t(at - fixedLights.begin()) : -1;
}

// A light keeps no list of its rooms, so every room is searched. Needs a static scene.
void World::detachFromRooms(Light* light) {
    for (v_Room* v : staticScene->roomGraph->rooms) {
        auto& lights = static_cast<r_Room*>(v)->lights;
        auto at = std::find(lights.begin(), lights.end(), light);
        if (at != lights.end()) lights.erase(at);
    }
}

// Start with -1 and pass each result back as after, until -1 returns. These are positions rather
// than ids, so inserting or removing a light in between can shift them.
int32_t World::nextEditableLight(LightEditRecord* record, int32_t after) {
    if (!staticScene || !record) return -1;
    for (size_t i = size_t(std::max(after + 1, 0)); i < fixedLights.size(); ++i) {
        const r_LightData* data = lightRecord(fixedLights[i]);
        // Lights of map objects are passed over, as they are copies made from the object's mesh.
        if (!data || data->kind == r_LightData::kMapObject) continue;
        record->id = data->id;
        record->room = data->roomIndex;
        record->status = 0;
        // Without a stream, the caller still gets the id and room.
        if (record->stream) fixedLights[i]->write(*record->stream);
        return int32_t(i);
    }
    return -1;
}

bool World::updateLight(LightEditRecord* record) {
    if (!staticScene || !record || !record->stream) return false;
    const int32_t index = fixedLightIndex(record->id);
    if (index < 0) return false;
    Light* light = fixedLights[size_t(index)];
    // Reading may move or resize the light, so it leaves its old rooms first and is attached again
    // by its new reach; attachToRooms does not look for duplicates.
    detachFromRooms(light);
    light->read(*record->stream, uint32_t(record->status));
    if (r_LightData* data = lightRecord(light)) data->reloadMaterial();
    attachToRooms(light);
    return true;
}

// Returns the record's id, which updateLight and removeLight take, not a position in the list.
int32_t World::insertLight(LightEditRecord* record) {
    if (!staticScene || !record || !record->stream) return -1;
    auto light = std::make_unique<Light>();
    light->read(*record->stream, uint32_t(record->id));
    auto data = std::make_unique<r_LightData>(light.get(), r_LightData::kAdded);
    fixedRecords_[&data->attachment] = data.get();
    fixedLights.push_back(light.get());
    attachToRooms(light.get());
    // Copied out now, because the move below leaves data null.
    const int32_t id = data->id;
    insertedLightData_.push_back(std::move(data));
    insertedLights_.push_back(std::move(light));
    return id;
}

bool World::removeLight(int32_t id) {
    if (!staticScene) return false;
    const int32_t index = fixedLightIndex(id);
    if (index < 0) return false;
    Light* light = fixedLights[size_t(index)];
    fixedLights.erase(fixedLights.begin() + index);
    detachFromRooms(light);
    r_LightData* data = lightRecord(light);
    // Other lights leave the list and the rooms, but their owners keep them until the fixed scene
    // is reset.
    if (!data || data->kind != r_LightData::kAdded) return true;
    // The key points into the record, so it is erased while the record still exists.
    fixedRecords_.erase(&data->attachment);
    // An inserted light goes with its record; the record first, as it
    // detaches itself from the light.
    auto ownData = std::find_if(insertedLightData_.begin(), insertedLightData_.end(),
                                [&](const auto& d) { return d.get() == data; });
    if (ownData != insertedLightData_.end()) insertedLightData_.erase(ownData);
    auto ownLight = std::find_if(insertedLights_.begin(), insertedLights_.end(),
                                 [&](const auto& l) { return l.get() == light; });
    if (ownLight != insertedLights_.end()) insertedLights_.erase(ownLight);
    return true;
}
