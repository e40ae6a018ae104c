// Reading a level into the World: the static submeshes with their trees,
// the static scene, the level's description, the map objects and the rooms
// each fixed light reaches.
#include <cstdio>
#include <memory>

#include "engine/render/renderer.h"
#include "engine/runtime/file_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/runtime/shared/god_reader.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/fog_params.h"
#include "engine/scene/light_data.h"
#include "engine/scene/map_objects.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/mesh_records.h"
#include "engine/scene/r_room.h"
#include "engine/scene/sky_box.h"
#include "engine/scene/ss_geometry.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/transform.h"
#include "engine/scene/world.h"
#include "vorn2/runtime.h"

namespace {

constexpr int32_t kMapObjectMovementClass = 3;
constexpr int32_t kMapObjectLightingLevel = 2;

// forward = outer ∘ inner, reverse = inner⁻¹ ∘ outer⁻¹, from the pairs.
void placeUnder(const float* outerForward, const float* outerReverse, const float* innerForward,
                const float* innerReverse, float* forward, float* reverse) {
    // Undoing a combined placement takes the outer step back first, hence the swapped order. Using
    // the stored inverses avoids inverting a matrix. The outputs must not overlap the inputs.
    composeTransforms(outerForward, innerForward, forward);
    composeTransforms(innerReverse, outerReverse, reverse);
}

}  // namespace

bool World::read(const char* fileName) {
    if (!fileName) return false;
    MultiFile archive;
    if (!archive.openFile(fileName, 0)) {
        // Opened again only to tell a file that cannot be opened from one that is not an archive.
        // The level already in the world stays as it was in both cases.
        FileIO file(fileName, 0);
        if (file.Status() != 0)
            slog("^1World: the level %s cannot be opened", fileName);
        else
            slog("^1World: %s is not a level archive (%d bytes)", fileName, int(file.Size()));
        return false;
    }
    const bool ok = read(archive);
    archive.closeArchive();
    return ok;
}

bool World::read(MultiFile& archive) {
    // A second read drops what the first made.
    if (staticScene) resetFixedScene();
    if (readLevel(archive)) return true;
    // readLevel can stop with submeshes, scene or fog already made; this clears them so that no
    // half-read level remains.
    resetFixedScene();
    return false;
}

// Steps build on each other: the plan is parsed before anything is made, the geometry precedes the
// scene built over it, and the room check needs the scene's graph. Lights are attached last, once
// those of the map objects have joined fixedLights.
bool World::readLevel(MultiFile& archive) {
    MapObjectPlan plan;
    {
        std::vector<uint8_t> bytes;
        EntryReader entry(archive, "MAPOBJECTS.BIN");
        // An entry that cannot be read is not an error: the plan stays empty and the level loads
        // without map objects. The braces free the bytes before the geometry is read.
        if (entry.readAll(bytes)) {
            std::string error;
            if (!readMapObjectPlan(bytes, plan, error)) {
                slog("^1World: MAPOBJECTS.BIN: %s", error.c_str());
                return false;
            }
        }
    }
    if (!readStaticGeometry(archive, staticMeshData)) return false;
    staticScene = std::make_unique<SSScene>(staticMeshData);
    if (!staticScene->read(archive)) {
        slog("^1World: the static scene of the level is damaged");
        return false;
    }
    // One test covers all records: with 8 rooms the valid indices are 0 to 7, so a highest room of
    // 8 refuses the level before any object is placed.
    if (plan.highestRoom >= staticScene->roomGraph->numRooms()) {
        slog("^1World: MAPOBJECTS.BIN places an object in room %d of %d", plan.highestRoom,
             staticScene->roomGraph->numRooms());
        return false;
    }
    destroySkyBox();
    readDescription(archive);
    // Light i and record i belong together. The static lights enter the list before those of the
    // map objects, the order fixedLights promises.
    for (size_t i = 0; i < staticScene->lights.size(); ++i) {
        fixedLights.push_back(staticScene->lights[i].get());
        fixedRecords_[&staticScene->lightData[i]->attachment] = staticScene->lightData[i].get();
    }
    if (!placeMapObjects(archive, plan)) return false;
    for (Light* light : fixedLights) attachToRooms(light);
    applyFog();
    return true;
}

// The description is optional. The reader is given this world as its root object, and createChild
// supplies the sky box and fog objects for it to fill.
void World::readDescription(MultiFile& archive) {
    GenericIO* god = archive.openEntry("VORN_LOAD.GOD");
    if (!god) return;
    GodFileReader reader;
    reader.sourceName = "VORN_LOAD.GOD";
    reader.readStream(this, god->streamRef());
    archive.closeEntry(god);
}

// Loads all meshes first, then makes the instances. A mesh that fails costs only its own objects,
// not the level.
bool World::placeMapObjects(MultiFile& archive, const MapObjectPlan& plan) {
    mapObjectMeshNames.reserve(plan.types.size());
    for (const MapObjectType& type : plan.types) {
        MapObjectMesh mesh;
        mesh.name = type.meshName;
        // A leading # marks a mesh stored in the level archive itself; other names go to the mesh
        // table alone.
        mesh.loaded = mesh.name[0] == '#' ? meshTable().loadFromArchive(archive, mesh.name.c_str())
                                          : meshTable().load(mesh.name.c_str());
        if (!mesh.loaded)
            slog("^1World: the mesh %s of %zu map objects does not load; they are left out", mesh.name.c_str(),
                 type.instances.size());
        // Failed meshes are listed too, so that position t matches plan.types[t] below; their
        // loaded flag keeps the reset from dropping a reference they never took.
        mapObjectMeshNames.push_back(std::move(mesh));
    }
    for (size_t t = 0; t < plan.types.size(); ++t) {
        const MapObjectType& type = plan.types[t];
        const char* meshName = mapObjectMeshNames[t].name.c_str();
        const std::vector<Light*>* meshLights = meshTable().lightsOf(meshName);
        for (const MapObjectRecord& record : type.instances) {
            MeshInstance* instance = meshTable().newInstance(meshName, kMapObjectMovementClass, nullptr);
            if (!instance) continue;
            instance->setLightingLevel(kMapObjectLightingLevel);
            // On only when the type sets bit 0 and the instance does not: type 1 with instance 0
            // gives true, type 1 with instance 1 gives false, and type 0 gives false for any
            // instance.
            instance->enable(2, (type.typeFlags & 1) && !(record.instanceFlags & 1));
            for (int32_t s = 0; s < instance->numSubMeshes(); ++s) {
                Geometry* g = instance->getSubMesh(s);
                if (!g) continue;
                // The submesh's own pair is input to the composition, so the result is built in
                // locals first.
                float forward[12], reverse[12];
                placeUnder(record.forward, record.reverse, g->forward, g->reverse, forward, reverse);
                g->SetTransform(forward, reverse);
            }
            const r_Room* room = roomAt(record.room);
            if (room && (room->flags & v_Room::kDynamic)) instance->enable(3, true);
            if (meshLights)
                for (const Light* source : *meshLights) {
                    // Every instance gets its own copies, placed by its record: a mesh with 2
                    // lights used by 3 instances adds 6 fixed lights.
                    auto light = std::make_unique<Light>(*source);
                    placeUnder(record.forward, record.reverse, source->forward, source->reverse, light->forward,
                               light->reverse);
                    auto data = std::make_unique<r_LightData>(light.get(), r_LightData::kMapObject);
                    // The key is the address of a member of the heap record, so it stays valid
                    // when the owning pointer moves into the vector.
                    fixedRecords_[&data->attachment] = data.get();
                    mapObjectLightData_.push_back(std::move(data));
                    fixedLights.push_back(light.get());
                    mapObjectLights_.push_back(std::move(light));
                }
            mapObjects.push_back(instance);
            placeMapObject(*instance, record.point, record.room);
        }
    }
    return true;
}

// Enters the object in each room its bounds reach, using the first submesh's transform, so the
// submeshes must be placed beforehand. An instance without bounds or a first submesh stays in the
// world's list but joins no room.
void World::placeMapObject(MeshInstance& instance, const float* point, int32_t roomIndex) {
    const float* bounds = instance.getViewBounds();
    Geometry* first = instance.getSubMesh(0);
    if (!bounds || !first) return;
    v_RoomGraph& graph = *staticScene->roomGraph;
    // A negative room passes no starting room, leaving only the point to start from.
    graph.visitBox(bounds, first->forward, first->reverse, roomIndex >= 0 ? &roomIndex : nullptr, point, nullptr,
                   nullptr);
    for (v_Room* room : graph.visibleRooms) static_cast<r_Room*>(room)->mapObjects.push_back(&instance);
    // visibleRooms holds the result of the visit, so it is read before the visits are cleared.
    graph.clearVisits();
}

// Adds the light to each room the graph reaches from its position within its bounding planes, six
// planes of four floats. A light already attached must be detached first, or its rooms would list
// it twice.
void World::attachToRooms(Light* light) {
    float bounds[24];
    light->getBoundingPlanes(bounds, nullptr);
    v_RoomGraph& graph = *staticScene->roomGraph;
    graph.visitFromLight(light->position(), bounds, nullptr, nullptr);
    for (v_Room* room : graph.visibleRooms) static_cast<r_Room*>(room)->lights.push_back(light);
    graph.clearVisits();
}

void World::applyFog() const {
    // A level without fog leaves the shader parameters as they are.
    if (!fog) return;
    rcore::shader_set(rcore::kParamFogStart, fog->nearDistance);
    rcore::shader_set(rcore::kParamFogEnd, fog->farDistance);
    const uint8_t colour[4] = {fog->red, fog->green, fog->blue, fog->alpha};
    rcore::shader_setv(rcore::kParamFogColour, colour);
}
