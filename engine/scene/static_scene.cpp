/*
 * Loads a level's static scene from its archive and tears it down again. read() empties the scene
 * first, then fills it in dependency order: submesh records with their shader calls and casters,
 * the room graph over those submeshes, the groups that index the calls, then lights and flares.
 * The private entry readers answer true when an entry is absent, so that part stays empty, and
 * false when its data is bad, upon which read() drops what was loaded so far. Slots in `submeshes`
 * follow the owner's numbering.
 */
#include "engine/scene/static_scene.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

#include "engine/runtime/array_io.h"
#include "engine/runtime/generic_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/flare.h"
#include "engine/scene/r_room.h"
#include "engine/scene/room.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/ss_geometry.h"
#include "engine/scene/ss_shader_call.h"
#include "engine/scene/triangle_mesh.h"
#include "vorn2/runtime.h"

namespace {

constexpr uint32_t kDrawOptions = ShaderCallList::kShared;
constexpr uint32_t kShadowOptions = ShaderCallList::kShared | ShaderCallList::kCaster;
constexpr size_t kLightHeaderMax = 12;

// Pads to three digits: 7 with ".SCS" gives "007.SCS", while 1234 gives "1234.SCS". The longest
// int32_t text has 11 characters, so with ".CASTERS" and the terminator at most 20 of the 24 bytes
// are used.
std::string entryName(int32_t number, const char* suffix) {
    char name[24];
    std::snprintf(name, sizeof name, "%03d%s", number, suffix);
    return name;
}

// The vertex total is taken from record 0 and stands for the whole list. An empty list gives 0
// vertices and no run counts, and the caster reader then accepts no caster.
CallListShape shapeOf(const ShaderCallList& list) {
    CallListShape shape;
    shape.vertexCount = list.callCount > 0 ? list.records[0].vertexCount : 0;
    for (int32_t i = 0; i < list.callCount; ++i) shape.runCounts.push_back(uint32_t(list.records[i].runs));
    return shape;
}

}  // namespace

SSScene::SSScene(MeshInstanceData& o) : owner(o), roomGraph(std::make_unique<r_RoomGraph>()) {
    frameGroups.reserve(64);
}

SSScene::~SSScene() {
    // ambientPass() registers the owner as the drawn scene, and that pointer must not outlive this
    // scene. A registration made by another scene is left alone.
    if (drawnStaticScene() == &owner) setDrawnStaticScene(nullptr);
    releaseLights();
}

void SSScene::releaseLights() {
    // The record detaches itself from its light before the light goes.
    lightData.clear();
    lights.clear();
    r_LightData::resetIds();
}

void SSScene::clear() {
    releaseLights();
    submeshes.clear();
    frameGroups.clear();
    roomGroups.clear();
    roomFlares.clear();
    flares.clear();
    roomGraph = std::make_unique<r_RoomGraph>();
}

bool SSScene::read(MultiFile& archive) {
    clear();
    const int32_t count = int32_t(owner.submeshes.size());
    submeshes.resize(size_t(count));
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) ok = readSubmesh(archive, i);
    if (ok && archive.findEntry("ROOMS.BIN") >= 0) {
        std::vector<Geometry*> geometries(owner.submeshes.begin(), owner.submeshes.end());
        ok = roomGraph->readRoomGraph(archive, geometries.data(), count) && roomSubmeshesExist();
    }
    // The order matters: readGroups() checks against the draw calls loaded above, and the flares
    // are given the finished room graph. The chain stops at the first failure.
    ok = ok && readGroups(archive) && readLights(archive) &&
         readSceneFlares(archive, *roomGraph, owner, flares, roomFlares);
    if (!ok) clear();
    // Sized after a possible clear(), which replaces the graph, so there is one list for each room
    // of the graph now in place.
    roomGroups.assign(size_t(roomGraph->numRooms()), {});
    return ok;
}

// The graph takes a submesh number modulo the count; the passes index the
// submesh records by the number itself.
bool SSScene::roomSubmeshesExist() const {
    for (const v_Room* room : roomGraph->rooms)
        if (room->submesh < 0 || size_t(room->submesh) >= submeshes.size()) {
            slog("^1SSScene: room %d names submesh %d outside the %zu submeshes", room->index, room->submesh,
                 submeshes.size());
            return false;
        }
    return true;
}

// Reads up to three entries, each depending on the one before: without .SCS the slot stays null,
// without .SSC the casters are not looked for, as they are checked against the shadow calls.
bool SSScene::readSubmesh(MultiFile& archive, int32_t number) {
    std::vector<uint8_t> bytes;
    {
        EntryReader entry(archive, entryName(number, ".SCS").c_str());
        if (!entry.readAll(bytes)) return true;
    }
    auto rec = std::make_unique<SSSubmesh>();
    rec->geometry = dynamic_cast<r_SSGeometry*>(owner.submeshes[size_t(number)]);
    if (!rec->drawCalls.load(bytes.data(), bytes.size(), kDrawOptions)) {
        slog("^1SSScene: %s is damaged", entryName(number, ".SCS").c_str());
        return false;
    }
    SSSubmesh& r = *rec;
    // The record enters its slot before the optional entries are read, so the early returns below
    // leave it in place. `r` stays valid because moving the unique_ptr does not move the object.
    submeshes[size_t(number)] = std::move(rec);
    {
        EntryReader entry(archive, entryName(number, ".SSC").c_str());
        if (!entry.readAll(bytes)) return true;
    }
    if (!r.shadowCalls.load(bytes.data(), bytes.size(), kShadowOptions)) {
        slog("^1SSScene: %s is damaged", entryName(number, ".SSC").c_str());
        return false;
    }
    {
        EntryReader entry(archive, entryName(number, ".CASTERS").c_str());
        if (!entry.readAll(bytes)) return true;
    }
    std::string error;
    if (!readCasterEntry(bytes, shapeOf(r.shadowCalls), r.casters, error)) {
        slog("^1SSScene: %s: %s", entryName(number, ".CASTERS").c_str(), error.c_str());
        return false;
    }
    return true;
}

bool SSScene::readGroups(MultiFile& archive) {
    std::vector<uint8_t> bytes;
    {
        EntryReader entry(archive, "GROUPS.BIN");
        if (!entry.readAll(bytes)) return true;
    }
    // Sized once up front, since `calls` points into it and growth would move the elements. A null
    // in `calls` tells the reader that the submesh has no record.
    std::vector<CallListShape> shapes(submeshes.size());
    std::vector<const CallListShape*> calls(submeshes.size(), nullptr);
    for (size_t i = 0; i < submeshes.size(); ++i)
        if (submeshes[i]) {
            shapes[i] = shapeOf(submeshes[i]->drawCalls);
            calls[i] = &shapes[i];
        }
    std::vector<SSGroupSet> sets;
    std::string error;
    if (!readGroupsEntry(bytes, calls, sets, error)) {
        slog("^1SSScene: GROUPS.BIN: %s", error.c_str());
        return false;
    }
    // The reader makes one set per slot and refuses a set for a submesh without a record, so a
    // present set has a non-null record here.
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i].present) {
            submeshes[i]->faces = std::move(sets[i].faces);
            submeshes[i]->groups = std::move(sets[i].groups);
        }
    return true;
}

bool SSScene::readLights(MultiFile& archive) {
    std::vector<uint8_t> bytes;
    {
        EntryReader entry(archive, "LIGHTS2.BIN");
        if (!entry.readAll(bytes)) return true;
    }
    if (bytes.size() < 4) {
        slog("^1SSScene: LIGHTS2.BIN is cut short");
        return false;
    }
    // The length counts its own word: 12 takes in all three words, while 8 stops before the light
    // count, which then stays 0 so that no light is read.
    const size_t headerLength = std::min<size_t>(loadU32(bytes.data()), kLightHeaderMax);
    if (bytes.size() < headerLength) {
        slog("^1SSScene: LIGHTS2.BIN is cut short");
        return false;
    }
    // Words the header does not reach stay 0.
    uint8_t header[kLightHeaderMax] = {};
    std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(headerLength), header);
    const uint32_t formatWord = loadU32(header + 4);
    const uint32_t lightCount = loadU32(header + 8);
    // The records must be there whatever the format word says, so that the
    // count cannot ask for more lights than the entry describes.
    if (uint64_t(lightCount) * Light::kRecordSize > bytes.size() - headerLength) {
        slog("^1SSScene: LIGHTS2.BIN claims %u lights in %zu bytes", lightCount, bytes.size());
        return false;
    }
    ArrayIO stream;
    stream.write(bytes.data() + headerLength, int32_t(bytes.size() - headerLength));
    stream.Seek(0, 0);
    for (uint32_t i = 0; i < lightCount; ++i) {
        auto light = std::make_unique<Light>();
        light->read(stream, formatWord);
        // The light data holds on to the light's address, which stays the same when the unique_ptr
        // moves into `lights`. Both lists grow together, so equal positions belong together.
        lightData.push_back(std::make_unique<r_LightData>(light.get(), r_LightData::kFixed));
        lights.push_back(std::move(light));
    }
    return true;
}
