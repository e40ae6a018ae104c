// Which visibility groups of the static scene the camera sees this frame.
#include <algorithm>

#include "engine/scene/oriented_box.h"
#include "engine/scene/room.h"
#include "engine/scene/static_scene.h"

bool SSScene::collectVisibleGroups(v_Room& room, float* box) {
    if (room.submesh < 0 || size_t(room.submesh) >= submeshes.size() || size_t(room.index) >= roomGroups.size())
        return false;
    SSSubmesh* rec = submeshes[size_t(room.submesh)].get();
    if (!rec) return false;
    bool any = false;
    for (const auto& group : rec->groups) {
        if (group->visible) continue;
        if (room.isOutsideViewCones(OrientedBox::fromBounds(group->box))) continue;
        if (!any) {
            std::copy(group->box, group->box + 6, box);
        } else {
            for (int k = 0; k < 3; ++k) {
                box[k] = std::min(box[k], group->box[k]);
                box[k + 3] = std::max(box[k + 3], group->box[k + 3]);
            }
        }
        any = true;
        group->visible = 1;
        roomGroups[size_t(room.index)].push_back(group.get());
        frameGroups.push_back(group.get());
    }
    return any;
}

void SSScene::endFrame() {
    for (SSGroup* g : frameGroups) {
        g->visible = 0;
        g->lastLight = nullptr;
    }
    frameGroups.clear();
    for (auto& list : roomGroups) list.clear();
}

const std::vector<SSGroup*>& SSScene::visibleGroups(const v_Room& room) const {
    static const std::vector<SSGroup*> none;
    return size_t(room.index) < roomGroups.size() ? roomGroups[size_t(room.index)] : none;
}
