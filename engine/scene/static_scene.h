#pragma once
// The static scene of a level: per submesh its drawn and shadow shader
// calls, faces, visibility groups and shadow casters; the rooms and
// portals over the submeshes; the level's fixed lights. Read once from the
// level archive; a damaged entry fails the read with a log line and leaves
// the scene empty, while a missing entry only leaves its part out. Each
// frame it turns the groups the camera and each light see into shader
// calls in the render queue.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/light_data.h"
#include "engine/scene/render_view.h"
#include "engine/scene/room_graph.h"
#include "engine/scene/shader_call_list.h"
#include "engine/scene/static_scene_records.h"

class Light;
class r_PolyFlare;
class MultiFile;
class r_SSGeometry;
struct SSShaderCall;
struct MeshInstanceData;

struct SSSubmesh {
    r_SSGeometry* geometry = nullptr;
    ShaderCallList drawCalls;
    ShaderCallList shadowCalls;
    std::vector<SSFace> faces;
    std::vector<std::unique_ptr<SSGroup>> groups;
    SSCasterBlock casters;
    ScreenRect screenRect = kEmptyRect;  // of the room last collected for a light
};

class SSScene {
public:
    explicit SSScene(MeshInstanceData& owner);
    ~SSScene();
    SSScene(const SSScene&) = delete;
    SSScene& operator=(const SSScene&) = delete;

    bool read(MultiFile& archive);

    // At the start of a frame, once the render view is set: keeps the frame
    // arena's top for endFrame and brings every submesh's culling planes and
    // camera transforms up to the view's culling copy.
    void updateView();
    // Marks the groups of the room's submesh that one of the room's view
    // cones sees and lists them for the room and the frame; true when any
    // became visible, with `box` their union in the submesh's space. A
    // group already visible this frame is not listed again.
    bool collectVisibleGroups(v_Room& room, float* box);
    // Adds the room's visible groups that the light reaches and that are
    // inside the traversal's planes to the light's collection for the room,
    // each group once per light and frame; true when any was added, with
    // `box` their union. The room must be on the camera's visible list.
    bool collectLightGroups(r_LightData& data, v_Room& room, const float* planes, int32_t planeCount, float* box);
    // Queues per visible room and drawn call (sky and portal calls aside)
    // one ambient call over the room's visible groups; makes this scene the
    // one whose time the calls report.
    void ambientPass();
    // Queues the light's calls over the groups it collected, per room and
    // drawn call, and empties the collection.
    void queueLightCalls(r_LightData& data);
    // Clears the marks and lists of the frame and gives the frame arena
    // back down to the top updateView kept.
    void endFrame();
    // The groups listed for a room this frame.
    const std::vector<SSGroup*>& visibleGroups(const v_Room& room) const;
    // Detaches and destroys the fixed lights; light ids start again at 0.
    void releaseLights();

    MeshInstanceData& owner;
    std::vector<std::unique_ptr<SSSubmesh>> submeshes;  // null: no "%03d.SCS"
    std::unique_ptr<v_RoomGraph> roomGraph;
    std::vector<SSGroup*> frameGroups;
    std::vector<std::unique_ptr<Light>> lights;
    std::vector<std::unique_ptr<r_LightData>> lightData;  // one per light, same order
    std::vector<std::vector<SSGroup*>> roomGroups;         // by room index
    std::vector<std::unique_ptr<r_PolyFlare>> flares;
    std::vector<std::vector<r_PolyFlare*>> roomFlares;  // by room index
    uint8_t* savedArenaTop = nullptr;

private:
    bool readSubmesh(MultiFile& archive, int32_t number);
    bool roomSubmeshesExist() const;
    bool readGroups(MultiFile& archive);
    bool readLights(MultiFile& archive);
    void clear();
    // The call of draw call `call` over those of the groups' entries that
    // name it, in the frame arena; null when none names it, or when the
    // arena is used up, which sets `full`.
    static SSShaderCall* makeCall(SSSubmesh& rec, int32_t call, const std::vector<SSGroup*>& groups,
                                  const float* transform, const ScreenRect& rect, bool& full);
};
