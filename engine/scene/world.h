#pragma once
// The engine's scene: the level's static scene (submesh geometry, rooms,
// fixed lights), its map objects and fog, read from a level archive; and,
// rebuilt by the game every frame, the mesh instances and lights to draw.
// Reading checks every map-object record before anything is made, and a
// damaged level leaves the world empty.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/base_scene.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/render_view.h"
#include "engine/scene/triangle_mesh.h"
#include "vorn2/god.h"

class BSP_Tree;
class FogParams;
class MultiFile;
class r_Room;
class v_Room;
struct LightAttachment;
struct r_LightData;
struct MapObjectPlan;

// The record addLight made for a light's attachment, or null.
r_LightData* addedLightRecord(const LightAttachment* attachment);
// The camera as the meshes' level choice sees it this frame.
MeshViewDepth frameViewDepth();

class World final : public BaseScene, public v_GODFileObject {
public:
    World();
    ~World() override;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const char* typeName() const override { return "World"; }
    bool isA(const char* name) const override;
    bool read(MultiFile& archive) override;
    int32_t numSubMeshes() const override { return int32_t(staticMeshData.submeshes.size()); }
    Geometry* getSubMesh(int32_t index) override;

    bool resetFixedScene() override;
    SSScene* createEmptyScene() override;
    bool read(const char* fileName) override;
    bool startConstruct() override;
    void finishConstruct() override;
    bool resetDynamicScene() override;
    bool insertMesh(v_Mesh* mesh) override;
    void resetLights() override;
    int32_t addLight(Light* light) override;
    int32_t numFixedLights() const override;
    Light* getFixedLight(int32_t index) override;
    int32_t numMapObjects() const override { return int32_t(mapObjects.size()); }
    MeshInstance* getMapObject(int32_t index) override;
    bool beginRender(const EngineCamera& camera) override;
    bool isPotentiallyVisible(v_Mesh* mesh, const float* transform) override;
    void render() override;
    SceneParams* params() override;
    v_RoomGraph* getRoomGraph() override;
    int32_t nextEditableLight(LightEditRecord* record, int32_t after) override;
    bool updateLight(LightEditRecord* record) override;
    int32_t insertLight(LightEditRecord* record) override;
    bool removeLight(int32_t id) override;

    // "Skybox" and "Fog" blocks of the level's description.
    v_GODFileObject* createChild(const char* typeName, const char* label) override;
    // The renderer record of a fixed or added light; null for another.
    r_LightData* lightRecord(const Light* light) const;

    int32_t constructDepth = 0;
    bool rendering = false;
    std::vector<Light*> dynamicLights;
    // The largest radius of the dynamic lights as they were added: the next
    // frame may begin before its lights are built, when the last build's
    // lights can be gone.
    float dynamicLightReach = 0.0f;
    std::vector<MeshInstance*> insertedMeshes;
    std::vector<MeshInstance*> mapObjects;  // owned
    std::vector<MeshInstance*> visibleMeshes;
    std::vector<MeshInstance*> shadowOnlyMeshes;
    float visibleRegion[6];
    // The static scene's lights, then those of the map objects.
    std::vector<Light*> fixedLights;
    std::vector<Light*> visibleLights;
    Light* currentLight = nullptr;
    r_LightData* currentLightData = nullptr;
    float currentLightBox[6];
    float currentLightPlanes[24];  // its six bounding planes, world space
    std::vector<r_Room*> litRooms;
    std::vector<r_Room*> shadowRooms;
    std::vector<r_Room*> meshRooms;
    std::vector<v_Room*> roomQuery;
    float shadowBox[6];
    float shadowReach[6];
    ScreenRect shadowRect = kEmptyRect;
    bool found = false;
    MeshInstanceData staticMeshData;
    std::unique_ptr<FogParams> fog;
    std::unique_ptr<SSScene> staticScene;
    struct MapObjectMesh {
        std::string name;
        bool loaded = false;  // holds one reference on the loaded mesh
    };
    std::vector<MapObjectMesh> mapObjectMeshNames;
    uint8_t* savedArenaTop = nullptr;
    uint32_t frameStamp = 0;
    float frameSeconds = 0.0f;

private:
    bool readLevel(MultiFile& archive);
    void readDescription(MultiFile& archive);
    bool placeMapObjects(MultiFile& archive, const MapObjectPlan& plan);
    void placeMapObject(MeshInstance& instance, const float* point, int32_t roomIndex);
    void attachToRooms(Light* light);
    void detachFromRooms(Light* light);
    // The position in fixedLights of the light with that record id (their
    // ids rise along the list), or -1.
    int32_t fixedLightIndex(int32_t id) const;
    void applyFog() const;
    r_Room* roomAt(int32_t index) const;

    // Frame passes (scene_frame*.cpp).
    void findVisibleMeshes(r_Room& room, const std::vector<MeshInstance*>& list, bool updateTransforms);
    void distributeInsertedMeshes();
    void lightPass(Light& light, r_LightData& data);
    static bool lightCallback(void* user, v_Room* room, const float* planes, int32_t planeCount,
                              const float* polygon, int32_t polygonCount);
    void lightMesh(MeshInstance& mesh, r_Room& room, const float* planes, int32_t planeCount);
    // The shadow stage (scene_frame_shadows.cpp).
    void shadowStage(Light& light, r_LightData& data);
    void shadowsOfRoom(r_Room& room, r_LightData& data);
    void shadowDecision(MeshInstance& mesh, r_Room& room, r_LightData& data);
    // Lists a mesh that throws a shadow this frame; false when it has
    // nothing to draw.
    bool listForShadow(MeshInstance& mesh, r_LightData& data);
    static bool shadowRegionCallback(void* user, v_Room* room, const float* planes, int32_t planeCount,
                                     const float* polygon, int32_t polygonCount);

    // The lights of the map objects with their records.
    std::vector<std::unique_ptr<Light>> mapObjectLights_;
    std::vector<std::unique_ptr<r_LightData>> mapObjectLightData_;
    // The fixed lights a level tool inserted, with their records.
    std::vector<std::unique_ptr<Light>> insertedLights_;
    std::vector<std::unique_ptr<r_LightData>> insertedLightData_;
    // The records of the fixed lights by their attachment.
    std::unordered_map<const LightAttachment*, r_LightData*> fixedRecords_;
};
