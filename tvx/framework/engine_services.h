#pragma once
// Thin wrappers of engine services, each holding the engine's handle of the
// service object: the engine object with its materials, textures, scenes and
// meshes; meshes, rooms and the room graph; archives; BSP trees.
#include <cstdint>
#include <vector>

#include "vorn2/engine.h"
#include "vorn2/geometry.h"
#include "vorn2/multifile.h"

class Pixmap;

// A material list: handles of materials the engine made.
using MaterialList = std::vector<MaterialRef*>;

class Engine {
public:
    Engine() : engine_(Engine_GetEngine()) {}
    EngineRef* handle() const { return engine_; }

    // False, the list untouched, when the engine refuses the file or text.
    bool loadMATFile(MaterialList& list, const char* fileName, int32_t flags) const;
    bool loadMATMem(MaterialList& list, const char* text, int32_t flags) const;
    bool instantiateMATLibrary(MaterialList& list, const char* libraryName) const;
    void getAllMaterials(MaterialList& list) const;
    // On success the engine keeps a copy of the pixels, and the image goes
    // when nothing else holds it. On failure the image stays the caller's as
    // it was.
    bool createStockTexture(Pixmap* image, const char* name) const;
    bool createStockTexture(Pixmap* const* images, int32_t count, const char* name) const;

    SceneRef* NewScene() const { return Engine_NewScene(engine_); }
    void DeleteScene(SceneRef* scene) const { Engine_DeleteScene(engine_, scene); }
    MeshRef* getMesh(const char* name) const { return Engine_getMesh(engine_, name); }
    MeshInstanceRef* NewMeshInstance(const char* meshName, int32_t movementClass, const char* materialMap) const {
        return Engine_NewMeshInstance(engine_, meshName, movementClass, materialMap);
    }
    void DeleteMeshInstance(MeshInstanceRef* instance) const { Engine_DeleteMeshInstance(engine_, instance); }

    // The most materials one load hands back.
    static constexpr int32_t kMaxLoaded = 512;

private:
    EngineRef* engine_;
};

class v_Mesh {
public:
    explicit v_Mesh(void* mesh) : mesh_(mesh) {}
    GeometryRef* getSubMesh(int32_t index) const { return v_Mesh_getSubMesh(mesh_, index); }

private:
    void* mesh_;
};

class v_Room {
public:
    explicit v_Room(v_RoomRef* room) : room_(room) {}
    BSP_TreeRef* getBSP() const { return v_Room_getBSP(room_); }

private:
    v_RoomRef* room_;
};

class v_RoomGraph {
public:
    explicit v_RoomGraph(v_RoomGraphRef* graph) : graph_(graph) {}
    // The level's sub-meshes in list order.
    bool readRoomGraph(const char* packPath, const std::vector<GeometryRef*>& meshes) const {
        return v_RoomGraph_readRoomGraph_pccahr(graph_, packPath, meshes.data(), int32_t(meshes.size()));
    }
    bool readRoomGraph(MultiFileRef* pack, const std::vector<GeometryRef*>& meshes) const {
        return v_RoomGraph_readRoomGraph_pMultiFile(graph_, pack, meshes.data(), int32_t(meshes.size()));
    }

private:
    v_RoomGraphRef* graph_;
};

class MultiFile {
public:
    explicit MultiFile(MultiFileRef* archive) : archive_(archive) {}
    GenericIORef* ReadFile(const char* name) const { return MultiFile_ReadFile(archive_, name); }
    GenericIORef* WriteFile(const char* name, int flags) const { return MultiFile_WriteFile(archive_, name, flags); }
    void CloseFile(GenericIORef* stream) const { MultiFile_CloseFile(archive_, stream); }
    MultiFileRef* handle() const { return archive_; }

private:
    MultiFileRef* archive_;
};

class BSP_Tree {
public:
    explicit BSP_Tree(BSP_TreeRef* tree) : tree_(tree) {}
    bool read(MultiFileRef* archive) const { return BSP_Tree_read(tree_, archive); }

private:
    BSP_TreeRef* tree_;
};
