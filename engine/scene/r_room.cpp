/*
 * Keeps what one frame finds in each room: boxes and a screen rectangle that start inverted, so
 * that the first merge takes over the added bounds. A frame calls resetVisit, then visit for each
 * way into the room; each polygon in mode 0 widens the same rectangle before the base class does
 * its part.
 */
#include "engine/scene/r_room.h"

#include <algorithm>
#include <cstring>

#include "engine/scene/geometry.h"
#include "engine/scene/portal_traversal.h"
#include "engine/scene/transform.h"

void emptyBox(float* box) { std::memcpy(box, kEmptyBox, sizeof kEmptyBox); }

void mergeBox(float* box, const float* add) {
    for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], add[k]);
        box[k + 3] = std::max(box[k + 3], add[k + 3]);
    }
}

// A box that misses the limit collapses on that axis: 0..2 clipped to 5..9 gives 5..5, which
// boxIsEmpty no longer reports as empty.
void clipBox(float* box, const float* limit) {
    for (int k = 0; k < 3; ++k) {
        box[k + 3] = std::min(box[k + 3], limit[k + 3]);
        box[k] = std::max(box[k], limit[k]);
        if (box[k + 3] < box[k]) box[k + 3] = box[k];
    }
}

bool boxIsEmpty(const float* box) { return box[3] < box[0] || box[4] < box[1] || box[5] < box[2]; }

bool boxesOverlap(const float* a, const float* b) {
    for (int k = 0; k < 3; ++k)
        if (!(a[k] < b[k + 3] && a[k + 3] > b[k])) return false;
    return true;
}

r_Room::r_Room(v_RoomGraph* owner) : v_Room(owner) {
    emptyBox(visibleBox);
    emptyBox(litBox);
}

void r_Room::resetVisit() {
    visibleOrder = -1;
    emptyBox(visibleBox);
    emptyBox(litBox);
    screenRect = kEmptyRect;
    mark = kUnmarked;
    v_Room::resetVisit();
}

void r_Room::visit(const RoomVisitFrame& frame, int mode) {
    if (mode == 0) {
        // Read before the base visit, while the list size is still this room's index.
        if (!listed) visibleOrder = int16_t(graph->visibleRooms.size());
        if (frame.planeCount > 0) {
            if (!frame.polygon || frame.polygonCount <= 0) {
                screenRect = kUnboundedRect;
            } else {
                // The polygon is in the room's space: reach camera space
                // through the room's placement.
                float toCamera[12];
                const float* transform = nullptr;
                // Polygon points go from room to world to camera. An untransformed room needs no
                // first step, so a null transform lets polygonRect use the culling view alone.
                if (!untransformed && geometry) {
                    composeTransforms(renderView.cullReverse, geometry->forward, toCamera);
                    transform = toCamera;
                }
                const ScreenRect r = renderView.polygonRect(frame.polygon, frame.polygonCount, false, transform);
                screenRect.x0 = std::min(screenRect.x0, r.x0);
                screenRect.y0 = std::min(screenRect.y0, r.y0);
                screenRect.x1 = std::max(screenRect.x1, r.x1);
                screenRect.y1 = std::max(screenRect.y1, r.y1);
            }
        }
    }
    v_Room::visit(frame, mode);
}
