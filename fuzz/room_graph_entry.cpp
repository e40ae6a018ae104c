// Room graphs from an arbitrary ROOMS.BIN, over two boxed rooms' worth of
// geometry: read, then looked up, cast through, updated and traversed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/geometry.h"
#include "engine/scene/oriented_box.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "tools/levelkit/level_archive.h"

namespace {

// A tree that is open inside [0, 10]^3 and solid outside, built once.
struct BoxTree {
    BSP_Tree tree;
    BoxTree() {
        // Each plane is a normal and an offset, in pairs that face inwards: at x = 4 the first two
        // give 4 and 10 - 4 = 6, at x = 12 the second gives -2.
        std::string text = "bsp 0\nplane 1 0 0 0\nplane -1 0 0 10\nplane 0 1 0 0\nplane 0 -1 0 10\n"
                           "plane 0 0 1 0\nplane 0 0 -1 10\n";
        // Node i tests plane i and its front leads to the next node, the last one's to hull 0, so
        // a point reaches the hull only from in front of all six planes.
        for (int i = 0; i < 6; ++i)
            text += "node " + std::to_string(i) + " plane " + std::to_string(i) + " front " +
                    (i < 5 ? "node " + std::to_string(i + 1) : std::string("hull 0")) + "\n";
        text += "end\n";
        levelkit::LevelDesc level;
        std::string error;
        ArrayIO bytes;
        if (!levelkit::parseLevel(text, level, error) || !levelkit::writeLevel(level, bytes, error)) return;
        MultiFile archive;
        if (!archive.open(&bytes, 0)) return;
        GenericIO* entry = archive.openEntry("000.BSP");
        MultiFile nested;
        if (entry && nested.open(entry, 0)) tree.read(nested);
        // nested reads through entry, so it closes before entry goes back to archive.
        nested.closeArchive();
        if (entry) archive.closeEntry(entry);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for later ones; geo only points at its tree.
    static BoxTree box;
    ArrayIO bytes;
    {
        // The scope ends the writing archive before the same bytes are opened again for reading.
        MultiFile archive;
        archive.open(&bytes, 2);
        GenericIO* entry = archive.writeEntry("ROOMS.BIN", 0);
        if (size) entry->write(data, int32_t(size));
        archive.closeEntry(entry);
        archive.closeArchive();
    }
    MultiFile archive;
    if (!archive.open(&bytes, 0)) return 0;
    Geometry geo[3];
    // Nine rotation values, then a shift: fwd carries (5, 5, 5) to (15, 5, 5), and rev undoes it.
    const float fwd[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
    const float rev[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -10, 0, 0};
    geo[1].SetTransform(fwd, rev);
    geo[0].tree = geo[1].tree = &box.tree;
    Geometry* list[3] = {&geo[0], &geo[1], &geo[2]};
    v_RoomGraph graph;
    if (!graph.readRoomGraph(archive, list, 3)) return 0;

    int sum = 0;
    const float points[3][3] = {{5, 5, 5}, {15, 5, 5}, {-1, 2, 3}};
    RayCastHit hit{};
    for (const auto& p : points) {
        sum += graph.locateRoom(p) != nullptr;
        sum += graph.castRay(hit, points[0], p, 1);
        sum += graph.castRay(hit, p, points[1], 0);
    }
    graph.updateDynamicRooms();
    const float eye[3] = {5, 5, 5};
    // Six planes, negative inside: the first four give 0 at the eye, and (15, 5, 5) gives -10 for
    // each of them, then -15 and -85.
    const float frustum[24] = {-1, 0, 1, 0, -1, 0, -1, 10, -1, 1, 0, 0, -1, -1, 0, 10, -1, 0, 0, 0, 1, 0, 0, -100};
    graph.visitFromCamera(eye, frustum, nullptr, nullptr);
    sum += int(graph.visibleRooms.size());
    // A graph may be read with no rooms at all, and then the light starts from null.
    graph.visitLightVolume(eye, 4.0f, frustum, 6, nullptr, nullptr, graph.rooms.empty() ? nullptr : graph.rooms[0]);
    sum += int(graph.reachedRooms.size());
    std::vector<v_Room*> touching;
    const float b[6] = {4, 4, 4, 12, 6, 6};
    graph.collectRoomsTouchingBox(touching, OrientedBox::fromBounds(b));
    sum += int(touching.size());
    return sum == -1 ? 1 : 0;
}
