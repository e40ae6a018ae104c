// Which visibility groups of the static scene the camera sees this frame.
#include <algorithm>
#include <cstring>

#include "engine/render/frame_arena.h"
#include "engine/scene/geometry.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/r_room.h"
#include "engine/scene/room.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/static_scene.h"

namespace {

// The first box overwrites what the caller passed, so the box needs no setup and stays unwritten
// when no group is taken.
void widen(bool first, const float* add, float* box) {
    if (first) {
        std::copy(add, add + 6, box);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], add[k]);
        box[k + 3] = std::max(box[k + 3], add[k + 3]);
    }
}

}  // namespace

// Groups already marked visible are passed over, which keeps each group once in frameGroups and in
// one room's list. box covers only the groups added by this call, and the marks last until
// endFrame.
bool SSScene::collectVisibleGroups(v_Room& room, float* box) {
    if (room.submesh < 0 || size_t(room.submesh) >= submeshes.size() || size_t(room.index) >= roomGroups.size())
        return false;
    SSSubmesh* rec = submeshes[size_t(room.submesh)].get();
    if (!rec) return false;
    bool any = false;
    for (const auto& group : rec->groups) {
        if (group->visible) continue;
        if (room.isOutsideViewCones(OrientedBox::fromBounds(group->box))) continue;
        widen(!any, group->box, box);
        any = true;
        group->visible = 1;
        roomGroups[size_t(room.index)].push_back(group.get());
        frameGroups.push_back(group.get());
    }
    return any;
}

// Works in room space: group boxes are tested against the light's own planes, brought there
// through the room's transform pair, then against the planes passed in. Only groups that
// collectVisibleGroups has marked this frame qualify, so it must run first.
bool SSScene::collectLightGroups(r_LightData& data, v_Room& room, const float* planes, int32_t planeCount,
                                 float* box) {
    if (!data.light || room.submesh < 0 || size_t(room.submesh) >= submeshes.size()) return false;
    SSSubmesh* rec = submeshes[size_t(room.submesh)].get();
    if (!rec) return false;
    const auto& visible = roomGraph->visibleRooms;
    // The light's lists are keyed by the room's place in visibleRooms, so a room missing there has
    // no key.
    const auto at = std::find(visible.begin(), visible.end(), &room);
    if (at == visible.end()) return false;
    std::vector<SSGroup*>& list = data.roomGroups[int32_t(at - visible.begin())];
    // The scene's graph makes renderer rooms.
    rec->screenRect = static_cast<const r_Room&>(room).screenRect;

    float bounds[24];
    if (room.untransformed || !room.geometry) {
        data.light->getBoundingPlanes(bounds, nullptr);
    } else {
        float pair[24];
        std::memcpy(pair, room.geometry->forward, 12 * sizeof(float));
        std::memcpy(pair + 12, room.geometry->reverse, 12 * sizeof(float));
        data.light->getBoundingPlanes(bounds, pair);
    }
    bool any = false;
    for (const auto& group : rec->groups) {
        // lastLight keeps a group from being listed twice for one light when its room is reached
        // more than once.
        if (!group->visible || group->lastLight == data.light) continue;
        const OrientedBox b = OrientedBox::fromBounds(group->box);
        if (b.outsideAnyPlane(bounds, 6) || b.outsideAnyPlane(planes, planeCount)) continue;
        widen(!any, group->box, box);
        any = true;
        group->lastLight = data.light;
        list.push_back(group.get());
    }
    return any;
}

// lastLight has to go as well as visible: if the same light ended this frame and began the next,
// its groups would look already listed.
void SSScene::endFrame() {
    for (SSGroup* g : frameGroups) {
        g->visible = 0;
        g->lastLight = nullptr;
    }
    frameGroups.clear();
    for (auto& list : roomGroups) list.clear();
    // Shader calls and shadow volumes live in the frame arena, so none from this frame may be used
    // past this point.
    frameArena.restore(savedArenaTop);
}

const std::vector<SSGroup*>& SSScene::visibleGroups(const v_Room& room) const {
    static const std::vector<SSGroup*> none;
    return size_t(room.index) < roomGroups.size() ? roomGroups[size_t(room.index)] : none;
}
