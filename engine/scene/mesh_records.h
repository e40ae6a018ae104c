#pragma once
// Loaded mesh packs: one record per pack with its levels of detail, their
// switch distances and the pack's material maps, kept in a table sorted by
// the mesh's lower-case base name and counted by loads and unloads.
#include <cstdint>
#include <string>
#include <vector>

#include "vorn2/god.h"

class Light;
class MaterialMap;
class MeshInstance;
class MultiFile;
class TriMesh;

class WMeshRec final : public v_GODFileObject {
public:
    WMeshRec() = default;
    ~WMeshRec();
    WMeshRec(const WMeshRec&) = delete;
    WMeshRec& operator=(const WMeshRec&) = delete;

    // Each "MaterialMap" block of the pack's description adds a map.
    v_GODFileObject* createChild(const char* typeName, const char* label) override;

    std::string name;
    std::string path;  // empty for a mesh from inside a level archive
    bool hasPath = false;
    uint16_t refCount = 0;
    uint8_t firstPersonFirst = 0;
    std::vector<TriMesh*> meshes;  // owned; the base level owns the data block
    std::vector<int32_t> distances;
    std::vector<MaterialMap*> materialMaps;  // owned
    std::vector<Light*> lights;              // owned
    uint8_t lodCount() const { return uint8_t(meshes.size()); }
};

class MeshTable {
public:
    static constexpr uint16_t kMaxReferences = 0xFFFF;

    MeshTable() = default;
    ~MeshTable();
    MeshTable(const MeshTable&) = delete;
    MeshTable& operator=(const MeshTable&) = delete;

    // Loads the pack found along the game path (or ".;textures"); a name
    // already loaded gains a reference. False when the file is not found or
    // yields no record.
    bool load(const char* name);
    // Loads the pack held in a level archive's entry (the name without its
    // leading "#"); the record's name keeps the "#".
    bool loadFromArchive(MultiFile& archive, const char* name);
    // Reads a pack archive into a new record with one reference; false with
    // a log line when the pack holds no loadable mesh.
    bool loadPack(MultiFile& pack, const char* name, const char* path);
    void unload(const char* name);
    WMeshRec* find(const char* name) const;
    // The drawn base mesh (not the first-person level), or null.
    TriMesh* getMesh(const char* name) const;
    MeshInstance* newInstance(const char* meshName, int32_t movementClass, const char* materialMapName) const;
    // The pack's lights, null when the name is not loaded.
    const std::vector<Light*>* lightsOf(const char* name) const;
    const std::vector<WMeshRec*>& records() const { return records_; }

    // The table key of a name: its base name in lower case.
    static std::string keyOf(const char* name);

private:
    size_t lowerBound(const std::string& key) const;
    bool addReference(WMeshRec& rec);

    std::vector<WMeshRec*> records_;
};

// The engine object's table.
MeshTable& meshTable();
