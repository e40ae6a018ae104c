// The static scene's shader calls of a frame: the view update at its start,
// the ambient calls of the visible rooms and each light's calls.
#include <cstdint>
#include <cstddef>
#include <new>

#include "engine/render/frame_arena.h"
#include "engine/scene/plane_transforms.h"
#include "engine/scene/r_room.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/room.h"
#include "engine/scene/ss_geometry.h"
#include "engine/scene/ss_shader_call.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// Sky and portal calls are drawn by others.
constexpr uint32_t kNotDrawnHere = 0x2 | 0x20000000;

// Frame memory aligned for pointers; the arena itself keeps 4 bytes.
void* takeAligned(size_t bytes) {
    // With a 16-byte alignment, a cursor 4 bytes past a boundary gives a pad of 12. On a boundary
    // the inner remainder is 0 and the outer one turns 16 into 0, so nothing is wasted.
    const size_t pad = (alignof(std::max_align_t) - reinterpret_cast<uintptr_t>(frameArena.cursor()) %
                                                        alignof(std::max_align_t)) %
                       alignof(std::max_align_t);
    if (pad && !frameArena.take(pad)) return nullptr;
    return frameArena.take(bytes);
}

const float* roomTransform(const v_Room& room) {
    return room.untransformed || !room.geometry ? nullptr : room.geometry->forward;
}

// The scene's graph makes renderer rooms.
const ScreenRect& roomRect(const v_Room& room) { return static_cast<const r_Room&>(room).screenRect; }

}  // namespace

void SSScene::updateView() {
    // Must come before anything is taken for the frame, since endFrame() gives back only what lies
    // above this mark.
    savedArenaTop = frameArena.cursor();
    for (size_t i = 0; i < owner.submeshes.size(); ++i) {
        auto* g = dynamic_cast<r_SSGeometry*>(owner.submeshes[i]);
        if (!g) continue;
        g->updateView(renderView.cullForward, renderView.cullReverse);
        // Submesh 0 is in world space.
        if (i == 0) {
            for (int p = 0; p < 6; ++p)
                for (int k = 0; k < 4; ++k) g->cullPlanes[p][k] = renderView.cullPlanes[p][k];
        } else {
            // The other submeshes get the six planes carried into their own space, so their boxes
            // can be tested there without being transformed.
            transformPlanes(g->forward, g->reverse, &renderView.cullPlanes[0][0], &g->cullPlanes[0][0], 6);
        }
    }
}

// Builds a null-ended list of matching entries and, behind it, the call that uses the list, both
// in the arena. The list has room for one entry per group and the end mark, as the search below
// takes at most one from each group.
SSShaderCall* SSScene::makeCall(SSSubmesh& rec, int32_t call, const std::vector<SSGroup*>& groups,
                                const float* transform, const ScreenRect& rect, bool& full) {
    // Taken before the alignment padding, so restoring it gives back the padding as well as the
    // list.
    uint8_t* mark = frameArena.cursor();
    auto** entries = static_cast<const SSGroupEntry**>(takeAligned((groups.size() + 1) * sizeof(SSGroupEntry*)));
    if (!entries) {
        frameArena.restore(mark);
        full = true;
        return nullptr;
    }
    size_t n = 0;
    // The search leaves a group at the first entry whose callIndex reaches `call`, which relies on
    // ascending order. With entries for calls 0, 2 and 5, call 2 finds the second, while call 3
    // stops at 5 and finds none.
    for (const SSGroup* g : groups)
        for (const SSGroupEntry& e : g->entries)
            if (e.callIndex >= uint32_t(call)) {
                if (e.callIndex == uint32_t(call)) entries[n++] = &e;
                break;
            }
    entries[n] = nullptr;
    void* memory = n ? takeAligned(sizeof(SSShaderCall)) : nullptr;
    if (!memory) {
        // Having no match is not a shortage: `full` is set only when there were entries but no
        // memory for the call, so the caller goes on with its next draw call.
        full = n != 0;
        frameArena.restore(mark);
        return nullptr;
    }
    // Lives in frame memory, so it is not deleted and must not be used after endFrame().
    return new (memory) SSShaderCall(&rec.drawCalls.records[call], transform, &rec, entries, rect);
}

// Once the frame's memory is used up the rest of a pass is left out, with
// the arena's one log line.
void SSScene::ambientPass() {
    setDrawnStaticScene(&owner);
    bool full = false;
    for (v_Room* room : roomGraph->visibleRooms) {
        // A negative room index turns into a huge size_t and fails the last test, so it needs no
        // test of its own.
        if (room->submesh < 0 || size_t(room->submesh) >= submeshes.size() || size_t(room->index) >= roomGroups.size())
            continue;
        SSSubmesh* rec = submeshes[size_t(room->submesh)].get();
        if (!rec || rec->drawCalls.callCount == 0) continue;
        const float* transform = roomTransform(*room);
        const ScreenRect& rect = roomRect(*room);
        const std::vector<SSGroup*>& groups = roomGroups[size_t(room->index)];
        // `full` outlives this loop, so once it is set the remaining rooms queue nothing either.
        for (int32_t i = 0; i < rec->drawCalls.callCount && !full; ++i) {
            if (rec->drawCalls.records[i].materialFlags & kNotDrawnHere) continue;
            if (SSShaderCall* c = makeCall(*rec, i, groups, transform, rect, full)) renderqueue::queueAmbient(c);
        }
    }
}

// The keys of the light's collection are positions in visibleRooms, unlike the scene's own
// roomGroups, which go by room index. It must therefore run while the visible list is still the
// one the light was collected against.
void SSScene::queueLightCalls(r_LightData& data) {
    const auto& visible = roomGraph->visibleRooms;
    bool full = false;
    for (auto& [key, groups] : data.roomGroups) {
        if (groups.empty()) continue;
        const v_Room* room = key >= 0 && size_t(key) < visible.size() ? visible[size_t(key)] : nullptr;
        SSSubmesh* rec = room && room->submesh >= 0 && size_t(room->submesh) < submeshes.size()
                             ? submeshes[size_t(room->submesh)].get()
                             : nullptr;
        if (rec) {
            const float* transform = roomTransform(*room);
            for (int32_t i = 0; i < rec->drawCalls.callCount && !full; ++i) {
                if (rec->drawCalls.records[i].materialFlags & kNotDrawnHere) continue;
                if (SSShaderCall* c = makeCall(*rec, i, groups, transform, rec->screenRect, full))
                    renderqueue::queueLit(c, &data);
            }
        }
        // Emptied even when the room is gone or the arena is full, so no group pointer is carried
        // over into a later collection.
        groups.clear();
    }
}
