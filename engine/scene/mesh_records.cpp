// Loading mesh packs into the sorted mesh table: the base level, further
// levels of detail and the first-person level as nested archives, and the
// pack's material maps.
#include "engine/scene/mesh_records.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "engine/render/material_map.h"
#include "engine/runtime/array_io.h"
#include "engine/runtime/file_io.h"
#include "engine/runtime/game_path.h"
#include "engine/runtime/multi_file.h"
#include "engine/runtime/shared/file_path.h"
#include "engine/runtime/shared/god_reader.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/nested_archive.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/triangle_mesh.h"
#include "vorn2/runtime.h"

namespace {

// Keeps loaded mesh packs in a table sorted by lower-case base name and counted by reference. load
// and loadFromArchive first look for an existing record and then only add a reference; otherwise
// they open an archive and pass it to loadPack, which inserts a record only once it is complete.
// Further levels are built on the base level's data block, which fixes the order of reading and
// deletion. newInstance hands out the record's meshes without adding a reference, so instances
// must be gone before the last unload.
constexpr int kMaxLevels = 255;
// Given to a level whose own distance cannot be read, so that it is drawn only from a metric of
// 100000 on.
constexpr int32_t kMissingDistance = 100000;

std::string lower(const char* text) {
    std::string out(text ? text : "");
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool hasEntry(MultiFile& archive, const char* name) { return archive.findEntry(name) >= 0; }

// The header (its own length, a format word, the light count), then the
// records; a count beyond the entry's bytes or a record cut short is damage.
bool readLights(MultiFile& pack, WMeshRec& rec) {
    std::vector<uint8_t> bytes;
    {
        EntryReader entry(pack, "LIGHTS2.BIN");
        entry.readAll(bytes);
    }
    if (bytes.size() < 4) return false;
    const uint32_t headLength = loadU32(bytes.data());
    uint8_t head[12] = {};
    // The copy is bounded by the stated length, the 12-byte head and the entry itself. Fields that
    // are not covered stay zero, so a stated length of 8 yields no lights.
    const size_t take = std::min<size_t>({headLength, sizeof head, bytes.size()});
    std::memcpy(head, bytes.data(), take);
    const uint32_t format = loadU32(head + 4);
    const uint32_t count = loadU32(head + 8);
    // Dividing the remaining bytes avoids the overflow that multiplying a huge count by the record
    // size could cause.
    if ((bytes.size() - take) / Light::kRecordSize < count) return false;
    ArrayIO records;
    records.write(bytes.data() + take, int32_t(bytes.size() - take));
    records.Seek(0, 0);
    for (uint32_t i = 0; i < count; ++i) {
        auto* light = new Light;
        rec.lights.push_back(light);
        light->read(records, format);
    }
    return true;
}

}  // namespace

// Records still loaded when the library goes stay: their materials may
// already be gone by then.
MeshTable& meshTable() {
    static MeshTable* table = new MeshTable;
    return *table;
}

WMeshRec::~WMeshRec() {
    // Further levels use the base level's data block: the base goes last.
    const size_t base = firstPersonFirst ? 1 : 0;
    // Slots can still be null when a load fails part way; deleting null does nothing.
    for (size_t i = 0; i < meshes.size(); ++i)
        if (i != base) delete meshes[i];
    if (base < meshes.size()) delete meshes[base];
    for (MaterialMap* m : materialMaps) delete m;
    for (Light* l : lights) {
        l->releaseCallback();
        delete l;
    }
}

// Accepts only MaterialMap children. The record keeps ownership of the map it returns and deletes
// it in its destructor.
v_GODFileObject* WMeshRec::createChild(const char* typeName, const char* label) {
    if (!typeName || std::strcmp(typeName, "MaterialMap") != 0) return nullptr;
    auto* map = new MaterialMap(label);
    materialMaps.push_back(map);
    return map;
}

MeshTable::~MeshTable() {
    for (WMeshRec* r : records_) delete r;
}

// Drops folder and extension, so "Data/Orc.CHR" gives "orc", and equal file names in different
// folders share one record. A dot in first place is not taken for an extension.
std::string MeshTable::keyOf(const char* name) {
    std::string base(name ? name : "");
    const size_t folder = base.find_last_of("/\\:");
    if (folder != std::string::npos) base.erase(0, folder + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    return lower(base.c_str());
}

// Returns the first position whose name is not less than the key: for "bat" among "ant" and "cat"
// that is 1. find, insertion and removal all depend on this one ordering.
size_t MeshTable::lowerBound(const std::string& key) const {
    size_t lo = 0, hi = records_.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (std::strcmp(records_[mid]->name.c_str(), key.c_str()) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

WMeshRec* MeshTable::find(const char* name) const {
    if (!name) return nullptr;
    const std::string key = keyOf(name);
    const size_t at = lowerBound(key);
    return at < records_.size() && records_[at]->name == key ? records_[at] : nullptr;
}

bool MeshTable::addReference(WMeshRec& rec) {
    // A load refused here has added no reference, so it must not be paired with an unload.
    if (rec.refCount == kMaxReferences) {
        slog("^1Mesh %s: too many loads", rec.name.c_str());
        return false;
    }
    ++rec.refCount;
    return true;
}

bool MeshTable::load(const char* name) {
    if (!name) return false;
    // A name already in the table is not read again, even if the path differs.
    if (WMeshRec* rec = find(name)) return addReference(*rec);
    const char* list = gamePath()[0] ? gamePath() : ".;textures";
    FilePath path(name);
    if (!path.findInPath(list)) {
        std::cerr << "Couldn't find " << name << '\n';
        return false;
    }
    FileIO file(path.path(), 0);
    if (file.Status() != 0) return false;
    MultiFile pack;
    if (!pack.open(&file, 0)) {
        slog("^1Mesh %s: %s is not an archive", name, path.path());
        return false;
    }
    const bool loaded = loadPack(pack, name, path.path());
    pack.closeArchive();
    return loaded;
}

bool MeshTable::loadFromArchive(MultiFile& archive, const char* name) {
    if (!name) return false;
    if (WMeshRec* rec = find(name)) return addReference(*rec);
    // The leading # is dropped only to find the entry. The table key keeps it, so "#orc.chr" opens
    // "orc.chr" but is stored as "#orc".
    NestedArchive pack(archive, name[0] == '#' ? name + 1 : name);
    return pack.opened() && loadPack(pack.archive(), name, nullptr);
}

bool MeshTable::loadPack(MultiFile& pack, const char* name, const char* path) {
    int count = 1;
    char entry[32];
    for (;; ++count) {
        std::snprintf(entry, sizeof entry, "LOD%03d.CHR", count);
        // Counting starts at 1 for the base and ends at the first gap: with LOD001 and LOD003
        // present, count is 2 and LOD003 is ignored. Passing kMaxLevels also ends it, and the
        // check below then refuses the pack.
        if (!hasEntry(pack, entry) || count > kMaxLevels) break;
    }
    const bool firstPerson = hasEntry(pack, "FIRSTPERSON.CHR");
    if (firstPerson) ++count;
    if (count > kMaxLevels) {
        slog("^1Mesh %s: more than %d levels of detail", name, kMaxLevels);
        return false;
    }
    auto* base = new TriMesh;
    if (!base->read(pack)) {
        slog("^1Mesh %s: the pack holds no loadable mesh", name);
        delete base;
        return false;
    }
    auto* rec = new WMeshRec;
    rec->name = keyOf(name);
    rec->hasPath = path != nullptr;
    if (path) rec->path = lower(path);
    rec->firstPersonFirst = firstPerson ? 1 : 0;
    rec->meshes.assign(size_t(count), nullptr);
    rec->distances.assign(size_t(count), 0);
    // A first-person level takes slot 0 and moves the base to slot 1; LOD001 then lands in slot 2.
    const int b = firstPerson ? 1 : 0;
    rec->meshes[size_t(b)] = base;

    bool damaged = false;
    auto readLevel = [&](const char* levelEntry, size_t at, int32_t* distance) {
        auto* mesh = new TriMesh(base->data);
        // Stored before reading, so that deleting the record after damage frees this level too.
        rec->meshes[at] = mesh;
        NestedArchive level(pack, levelEntry);
        if (!level.opened()) {
            slog("^1Mesh %s: %s is not an archive", name, levelEntry);
            damaged = true;
            return;
        }
        // A failed read counts as damage only when the mesh says so; otherwise the level stays in
        // the record.
        if (!mesh->read(level.archive()) && mesh->damaged) damaged = true;
        if (distance && !TriMesh::readLevelDistance(level.archive(), *distance)) {
            std::cerr << "*** Error - illegal LOD (#" << (at - size_t(b)) << ") found in: " << name << '\n';
            *distance = kMissingDistance;
        }
    };
    if (firstPerson) {
        readLevel("FIRSTPERSON.CHR", 0, nullptr);
        // The negative distance is what makes MeshInstance leave this level out of the choice by
        // distance.
        rec->distances[0] = -1;
    }
    for (int k = 1; k + b < count && !damaged; ++k) {
        std::snprintf(entry, sizeof entry, "LOD%03d.CHR", k);
        readLevel(entry, size_t(b + k), &rec->distances[size_t(b + k)]);
    }
    if (damaged) {
        slog("^1Mesh %s: a level of detail is damaged", name);
        delete rec;
        return false;
    }
    if (hasEntry(pack, "VORN_LOAD.GOD")) {
        GenericIO* god = pack.openEntry("VORN_LOAD.GOD");
        if (god) {
            // The reader is given the record itself, whose createChild collects the material maps.
            GodFileReader().readStream(rec, god->streamRef());
            pack.closeEntry(god);
        }
    }
    if (hasEntry(pack, "LIGHTS2.BIN") && !readLights(pack, *rec)) {
        slog("^1Mesh %s: LIGHTS2.BIN is damaged", name);
        delete rec;
        return false;
    }

    rec->refCount = 1;
    const size_t at = lowerBound(rec->name);
    // Names stay unique: if the key is present by now, the new record is dropped and the existing
    // one gains the reference.
    if (at < records_.size() && records_[at]->name == rec->name) {
        delete rec;
        return addReference(*records_[at]);
    }
    records_.insert(records_.begin() + ptrdiff_t(at), rec);
    return true;
}

void MeshTable::unload(const char* name) {
    WMeshRec* rec = find(name);
    if (!rec) return;
    if (--rec->refCount > 0) return;
    // The position is found through the record's name, so the record must be erased from the table
    // before it is deleted.
    records_.erase(records_.begin() + ptrdiff_t(lowerBound(rec->name)));
    delete rec;
}

// The list belongs to the record and is valid only until the last unload; null means the mesh is
// not loaded.
const std::vector<Light*>* MeshTable::lightsOf(const char* name) const {
    const WMeshRec* rec = find(name);
    return rec ? &rec->lights : nullptr;
}

TriMesh* MeshTable::getMesh(const char* name) const {
    const WMeshRec* rec = find(name);
    if (!rec) return nullptr;
    // Returns the base level, stepping over a first-person level in slot 0.
    return rec->meshes[rec->firstPersonFirst ? 1 : 0];
}

MeshInstance* MeshTable::newInstance(const char* meshName, int32_t movementClass, const char* materialMapName) const {
    const WMeshRec* rec = find(meshName);
    // The mesh must have been loaded before; this does not load it. The caller owns the instance
    // it gets.
    if (!rec) return nullptr;
    // An instance draws the mesh's own materials: it takes no material map.
    (void)materialMapName;
    return new MeshInstance(rec->meshes.data(), rec->distances.data(), int32_t(rec->meshes.size()), movementClass);
}
