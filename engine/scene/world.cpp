/*
 * Keeps a scene in two halves: a fixed half, made by a read or createEmptyScene and taken down by
 * resetFixedScene, and a dynamic half of borrowed lights and meshes that resetDynamicScene
 * empties. Tearing down the fixed half empties the dynamic one first. Meshes are accepted only
 * between startConstruct and finishConstruct, while lights may be added at any time. Records made
 * for added lights sit in one table outside any world, keyed by the light's attachment, and leave
 * it through the attachment's release hook.
 */
#include "engine/scene/world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "engine/scene/bsp_tree.h"
#include "engine/scene/fog_params.h"
#include "engine/scene/light_data.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/mesh_records.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/r_room.h"
#include "engine/render/scene_params.h"
#include "engine/scene/sky_box.h"
#include "engine/scene/static_scene.h"

namespace {

// The records addLight makes belong to their light: dropping the light's
// attachment destroys the record.
std::unordered_map<const LightAttachment*, r_LightData*>& addedRecords() {
    static std::unordered_map<const LightAttachment*, r_LightData*> records;
    return records;
}

void releaseAddedRecord(LightAttachment* attachment) {
    auto& records = addedRecords();
    const auto at = records.find(attachment);
    if (at == records.end()) return;
    r_LightData* data = at->second;
    // The key is the address of a member of the record, so the entry goes before the record is
    // deleted.
    records.erase(at);
    // A record detaches itself from its light when destroyed; with the pointer cleared, it does
    // not go back to a light that is already dropping it.
    data->light = nullptr;
    delete data;
}

}  // namespace

r_LightData* addedLightRecord(const LightAttachment* attachment) {
    const auto& records = addedRecords();
    const auto at = records.find(attachment);
    return at == records.end() ? nullptr : at->second;
}

// The name check has to pass before the cast, since a handle may belong to another kind of mesh;
// World::isA answers to "BaseScene" for this reason.
BaseScene* BaseScene::fromSceneHandle(SceneRef* handle) {
    if (!handle) return nullptr;
    v_Mesh* mesh = v_Mesh::fromHandle(handle);
    return mesh->isA("BaseScene") ? static_cast<BaseScene*>(mesh) : nullptr;
}

World::World() {
    emptyBox(visibleRegion);
    emptyBox(currentLightBox);
    emptyBox(shadowBox);
    emptyBox(shadowReach);
    std::memset(currentLightPlanes, 0, sizeof currentLightPlanes);
    destroySkyBox();
}

// The map objects and submeshes are held by raw pointers, so the members' own destructors would
// not free them.
World::~World() {
    resetFixedScene();
    destroySkyBox();
}

bool World::isA(const char* name) const {
    return name && (std::strcmp(name, "World") == 0 || std::strcmp(name, "BaseScene") == 0 || v_Mesh::isA(name));
}

Geometry* World::getSubMesh(int32_t index) {
    if (index < 0 || index >= numSubMeshes()) return nullptr;
    return staticMeshData.submeshes[size_t(index)];
}

// Calls nest: after two starts, insertMesh still accepts meshes until the second finish.
bool World::startConstruct() {
    ++constructDepth;
    return true;
}

void World::finishConstruct() {
    if (--constructDepth < 0) {
        std::printf("World::finishConstruct: Error - no balanced StartConstruct.\n");
        std::fflush(stdout);
        // Without this, a stray finish would leave -1, the next start would only reach 0, and
        // insertMesh would refuse everything in that block.
        constructDepth = 0;
    }
}

// Stores the pointer without taking ownership, so the instance must live until resetDynamicScene;
// inserting it twice lists it twice.
bool World::insertMesh(v_Mesh* mesh) {
    if (constructDepth <= 0 || !mesh || mesh->numSubMeshes() < 1 || !mesh->isA("MeshInstance")) return false;
    auto* instance = static_cast<MeshInstance*>(mesh);
    instance->frameFlags[1] = 0;
    insertedMeshes.push_back(instance);
    return true;
}

bool World::resetDynamicScene() {
    resetLights();
    insertedMeshes.clear();
    return true;
}

void World::resetLights() {
    dynamicLights.clear();
    dynamicLightReach = 0.0f;
}

// Returns the light's position in dynamicLights, which holds until resetLights. The light stays
// the caller's.
int32_t World::addLight(Light* light) {
    if (!light) return -1;
    light->dynamic = 1;
    // resetLights does not touch records, so a light that still has its attachment is added again
    // without a new one.
    if (!light->attachment) {
        auto* data = new r_LightData(light, r_LightData::kAdded);
        data->attachment.release = releaseAddedRecord;
        addedRecords()[&data->attachment] = data;
    }
    dynamicLights.push_back(light);
    dynamicLightReach = std::max(dynamicLightReach, light->radius);
    return int32_t(dynamicLights.size() - 1);
}

int32_t World::numFixedLights() const { return staticScene ? int32_t(staticScene->lights.size()) : 0; }

Light* World::getFixedLight(int32_t index) {
    if (!staticScene || index < 0 || index >= numFixedLights()) return nullptr;
    return staticScene->lights[size_t(index)].get();
}

MeshInstance* World::getMapObject(int32_t index) {
    if (index < 0 || index >= numMapObjects()) return nullptr;
    return mapObjects[size_t(index)];
}

SceneParams* World::params() { return &SceneParams::instance(); }

v_RoomGraph* World::getRoomGraph() { return staticScene ? staticScene->roomGraph.get() : nullptr; }

// Null for a negative index too, so a map object's room number can be passed in as it is.
r_Room* World::roomAt(int32_t index) const {
    if (!staticScene || index < 0 || index >= staticScene->roomGraph->numRooms()) return nullptr;
    return static_cast<r_Room*>(staticScene->roomGraph->rooms[size_t(index)]);
}

bool World::isPotentiallyVisible(v_Mesh* mesh, const float* transform) {
    if (!staticScene || !mesh || !transform) return false;
    const float* bounds = mesh->getViewBounds();
    if (!bounds) return false;
    float box[6];
    // The test uses the axis-aligned box around the turned bounds, so a rotated mesh just outside
    // the region can still answer true.
    OrientedBox::fromTransformedBounds(bounds, transform).getBounds(box);
    return boxesOverlap(box, visibleRegion);
}

bool World::resetFixedScene() {
    resetDynamicScene();
    // Instances go before the references on the meshes they were made from are dropped below.
    for (MeshInstance* m : mapObjects) delete m;
    mapObjects.clear();
    for (auto it = mapObjectMeshNames.rbegin(); it != mapObjectMeshNames.rend(); ++it)
        if (it->loaded) meshTable().unload(it->name.c_str());
    mapObjectMeshNames.clear();
    if (staticScene) {
        // Inserted lights and the map objects' go before the static scene's own.
        insertedLightData_.clear();
        // Records were cleared first, because each detaches itself from its light.
        insertedLights_.clear();
        mapObjectLightData_.clear();
        mapObjectLights_.clear();
        r_LightData::resetIds();
    }
    fixedLights.clear();
    fixedLights.shrink_to_fit();
    fixedRecords_.clear();
    if (staticScene) {
        // The rooms belong to the static scene, so their lists are emptied while it still exists.
        for (r_Room* room : meshRooms) room->meshes.clear();
        meshRooms.clear();
    }
    // The scene was built over staticMeshData, so it goes before the submeshes.
    staticScene.reset();
    for (auto it = staticMeshData.submeshes.rbegin(); it != staticMeshData.submeshes.rend(); ++it) delete *it;
    staticMeshData.submeshes.clear();
    fog.reset();
    destroySkyBox();
    return true;
}

// The world keeps ownership; the pointer holds until the next reset or read.
SSScene* World::createEmptyScene() {
    resetFixedScene();
    staticScene = std::make_unique<SSScene>(staticMeshData);
    return staticScene.get();
}

v_GODFileObject* World::createChild(const char* typeName, const char* /*label*/) {
    if (!typeName) return nullptr;
    if (std::strcmp(typeName, "Skybox") == 0) return createSkyBox();
    if (std::strcmp(typeName, "Fog") == 0) {
        // A second Fog block gets null and leaves the first one's object in place.
        if (fog) return nullptr;
        fog = std::make_unique<FogParams>();
        return fog.get();
    }
    return nullptr;
}
