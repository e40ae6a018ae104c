// The sky box: openings split among the faces by a fixed tree of planes
// through the eye, marked as cells, and the marked cells drawn.
#include "engine/scene/sky_box.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/scene/render_view.h"
#include "engine/scene/transform.h"

// The one sky box, null while there is none; createSkyBox and destroySkyBox own it.
r_SkyBox* skyBox = nullptr;

namespace {

// Four cells, 4 * 2362, so that a face's eight cells reach exactly from -kHalf to kHalf.
constexpr float kHalf = 9448.0f;
constexpr float kCell = 2362.0f;
constexpr int32_t kNoCulling = 2;
constexpr int32_t kVertexColours = 0;
constexpr int32_t kTriangles = 2;

const char* const kFaceNames[r_SkyBox::kFaces] = {"front", "left", "back", "right", "up", "down"};

// Origin corner, column step and row step of each face.
const float kFaceGrid[r_SkyBox::kFaces][3][3] = {
    {{kHalf, -kHalf, kHalf}, {0, kCell, 0}, {0, 0, -kCell}},
    {{-kHalf, kHalf, kHalf}, {0, -kCell, 0}, {0, 0, -kCell}},
    {{kHalf, kHalf, kHalf}, {-kCell, 0, 0}, {0, 0, -kCell}},
    {{-kHalf, -kHalf, kHalf}, {kCell, 0, 0}, {0, 0, -kCell}},
    {{-kHalf, kHalf, kHalf}, {kCell, 0, 0}, {0, -kCell, 0}},
    {{-kHalf, -kHalf, -kHalf}, {kCell, 0, 0}, {0, kCell, 0}},
};

// The texture coordinate of each of a face's nine grid lines.
const float kGridTexCoords[r_SkyBox::kGrid + 1] = {0.5f, 32, 64, 96, 128, 160, 192, 224, 254.5f};

// The direction tree: a child below 0 is face -(child + 1).
struct DirectionNode {
    // Not of unit length: markPart needs just the signs and ratios of the distances.
    float normal[3];
    int back, front;
};
// The offset by one keeps face 0 (-1) apart from node 0; face(4) is -5, and markPart turns it back
// into 4.
constexpr int face(int f) { return -(f + 1); }
// The first two levels pick a side by x and y, the rest part it from up and down. The direction
// (1, 0, 0) goes through nodes 0, 1, 5 and 6 to face 0. A child node's index is greater than its
// parent's, so the descent ends.
const DirectionNode kTree[] = {
    {{-1, 1, 0}, 1, 2},         {{1, 1, 0}, 3, 5},         {{1, 1, 0}, 7, 9},
    {{0, 1, 1}, 4, face(4)},    {{0, -1, 1}, face(5), face(3)}, {{-1, 0, 1}, 6, face(4)},
    {{1, 0, 1}, face(5), face(0)}, {{1, 0, 1}, 8, face(4)}, {{-1, 0, 1}, face(5), face(1)},
    {{0, -1, 1}, 10, face(4)},  {{0, 1, 1}, face(5), face(2)},
};

// Cell coordinates (column u, row v, 0 to 8 across) of a direction on its
// face; false for the eye itself, which lies on no face.
bool cellCoordinates(int f, const float* p, float& u, float& v) {
    const float x = p[0], y = p[1], z = p[2];
    // Dividing by the face's main axis projects the point, so its distance from the eye does not
    // matter. The signs below must agree with kFaceGrid: on face 0 the direction (2, 1, 0) gives u
    // = 6 and v = 4.
    const float axis = f < 2 ? x : f < 4 ? y : z;
    if (!(axis != 0.0f)) return false;
    switch (f) {
    case 0: u = 4 + 4 * y / x, v = 4 - 4 * z / x; break;
    case 1: u = 4 + 4 * y / x, v = 4 + 4 * z / x; break;
    case 2: u = 4 - 4 * x / y, v = 4 - 4 * z / y; break;
    case 3: u = 4 - 4 * x / y, v = 4 + 4 * z / y; break;
    case 4: u = 4 + 4 * x / z, v = 4 - 4 * y / z; break;
    default: u = 4 - 4 * x / z, v = 4 - 4 * y / z; break;
    }
    // A tiny axis value can overflow the division, and NaN passes the zero test above; both end
    // here.
    return std::isfinite(u) && std::isfinite(v);
}

// A cell coordinate truncated toward zero, first held near the grid so
// that the conversion is defined.
int truncated(float c) {
    if (c < -2.0f) return -2;
    if (c > float(r_SkyBox::kGrid + 1)) return r_SkyBox::kGrid + 1;
    // Truncation takes -0.3 to 0, so a point just outside the grid still counts for the first
    // cell.
    return int(c);
}

}  // namespace

r_SkyBox::~r_SkyBox() {
    // Each non-null entry holds the one reference that setProperty took.
    for (s_Material*& m : materials) {
        rcore::derefMaterial(m);
        m = nullptr;
    }
}

void r_SkyBox::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    // Values of other kinds and names that match no face are ignored without a log line.
    if (!name || !value || kind != kGodString) return;
    for (int f = 0; f < kFaces; ++f) {
        if (std::strcmp(name, kFaceNames[f]) != 0) continue;
        rcore::derefMaterial(materials[f]);
        // A string value with null text leaves the face without a material, and draw then skips
        // it.
        materials[f] = value->text ? rcore::findMaterial(value->text, true) : nullptr;
        rcore::refMaterial(materials[f]);
        return;
    }
}

// Marks add up over markOpening calls until they are cleared here; drawing does not clear them.
void r_SkyBox::clearMarks() {
    std::memset(faceVisible, 0, sizeof faceVisible);
    std::memset(cells, 0, sizeof cells);
}

// Points are x, y, z triples relative to the eye, since the tree's planes pass through the origin.
void r_SkyBox::markOpening(const float* points, int32_t count) {
    if (points && count > 0) markPart(0, points, count);
}

// Sends a polygon down the tree, cutting it wherever it crosses a plane, until each piece belongs
// to a single face. The last point joins up with the first.
void r_SkyBox::markPart(int node, const float* points, int32_t count) {
    if (node < 0) {
        markFace(-node - 1, points, count);
        return;
    }
    const DirectionNode& n = kTree[node];
    std::vector<float> d(static_cast<size_t>(count));
    bool anyBack = false, anyFront = false;
    for (int32_t i = 0; i < count; ++i) {
        const float* p = points + 3 * i;
        d[size_t(i)] = n.normal[0] * p[0] + n.normal[1] * p[1] + n.normal[2] * p[2];
        // A distance of 0 counts as front here, so a polygon lying in the plane goes down the
        // front side alone.
        if (d[size_t(i)] < 0.0f) anyBack = true;
        else anyFront = true;
    }
    if (!anyBack) {
        markPart(n.front, points, count);
        return;
    }
    if (!anyFront) {
        markPart(n.back, points, count);
        return;
    }
    std::vector<float> front, back;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t prev = i == 0 ? count - 1 : i - 1;
        const float dp = d[size_t(prev)], dc = d[size_t(i)];
        const float* a = points + 3 * prev;
        const float* b = points + 3 * i;
        // Only an edge whose ends lie strictly on opposite sides is cut, which also keeps the
        // divisor from being 0. With dp = -1 and dc = 3, t is 0.25, a quarter of the way from a to
        // b.
        if ((dp < 0.0f && dc > 0.0f) || (dp > 0.0f && dc < 0.0f)) {
            const float t = -dp / (dc - dp);
            const float cut[3] = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
            front.insert(front.end(), cut, cut + 3);
            back.insert(back.end(), cut, cut + 3);
        }
        // A point on the plane joins both pieces, so neither loses a corner.
        if (dc >= 0.0f) front.insert(front.end(), b, b + 3);
        if (dc <= 0.0f) back.insert(back.end(), b, b + 3);
    }
    // A NaN distance counts as front in the first pass but enters neither list, so the front list
    // can be empty.
    if (!front.empty()) markPart(n.front, front.data(), int32_t(front.size() / 3));
    if (!back.empty()) markPart(n.back, back.data(), int32_t(back.size() / 3));
}

// Marks the whole cell rectangle around the piece, so cells that the piece itself does not touch
// may be marked too. With u from 2.3 to 4.6 and v from 0.2 to 1.1, columns 2 to 4 and rows 0 to 1
// give six cells.
void r_SkyBox::markFace(int f, const float* points, int32_t count) {
    float uMin = 0, uMax = 0, vMin = 0, vMax = 0;
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        float u, v;
        // A point at the eye (all three coordinates zero) bounds nothing.
        if (!cellCoordinates(f, points + 3 * i, u, v)) continue;
        if (!any || u < uMin) uMin = u;
        if (!any || u > uMax) uMax = u;
        if (!any || v < vMin) vMin = v;
        if (!any || v > vMax) vMax = v;
        any = true;
    }
    if (!any) return;
    // A coordinate of exactly 8 is the far edge: as a maximum it is held to cell 7, as a minimum
    // it leaves the range empty and nothing is marked.
    const int c0 = std::max(truncated(uMin), 0), c1 = std::min(truncated(uMax), kGrid - 1);
    const int r0 = std::max(truncated(vMin), 0), r1 = std::min(truncated(vMax), kGrid - 1);
    if (c0 > c1 || r0 > r1) return;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) cells[f][r * kGrid + c] = 1;
    faceVisible[f] = 1;
}

void r_SkyBox::draw(const float* cameraReverse) {
    static const int kOrder[kFaces] = {0, 2, 1, 3, 4, 5};
    rcore::shader_disable(kVertexColours);
    rcore::shader_disable(kNoCulling);
    rcore::selectPrimitive(kTriangles);
    for (int f : kOrder) {
        // Skipping comes before any vertex is made, so there is nothing to free for a skipped
        // face.
        if (!materials[f] || !faceVisible[f] || !rcore::selectMaterial(materials[f], true)) continue;
        int32_t vertex[kGrid + 1][kGrid + 1];
        // -1 means not made yet. Neighbouring cells share corners, so each one is made at its
        // first use and its index reused.
        for (auto& row : vertex)
            for (int32_t& v : row) v = -1;
        const float(&grid)[3][3] = kFaceGrid[f];
        auto corner = [&](int r, int c) {
            if (vertex[r][c] >= 0) return vertex[r][c];
            float p[3];
            // On face 0, row 0 and column 4 give (9448, 0, 9448), the middle of the top edge. No
            // camera position is added, which keeps the box centred on the eye.
            for (int i = 0; i < 3; ++i) p[i] = grid[0][i] + float(c) * grid[1][i] + float(r) * grid[2][i];
            float made[5];
            rotateVector(cameraReverse, p, made);
            // The position fills the first three floats and the texture coordinates the last two;
            // over the grid they run from 1 to 255.
            made[3] = kGridTexCoords[c] + 0.5f;
            made[4] = kGridTexCoords[r] + 0.5f;
            return vertex[r][c] = rcore::allocVertex(made);
        };
        for (int r = 0; r < kGrid; ++r)
            for (int c = 0; c < kGrid; ++c) {
                if (!cells[f][r * kGrid + c]) continue;
                // Two triangles that share the diagonal from the top left to the bottom right
                // corner, both wound the same way.
                const int32_t indices[6] = {corner(r + 1, c), corner(r, c),     corner(r + 1, c + 1),
                                            corner(r + 1, c + 1), corner(r, c), corner(r, c + 1)};
                rcore::drawPrimitives(indices, 6);
            }
        // The cached indices end with the face, which is why the table is set up anew for the next
        // one.
        rcore::freeAllVertices();
    }
    rcore::shader_enable(kNoCulling);
}

r_SkyBox* createSkyBox() {
    // A second call answers null, not the existing box, so the caller can tell that it made
    // nothing.
    if (skyBox) return nullptr;
    skyBox = new r_SkyBox;
    return skyBox;
}

void destroySkyBox() {
    // The destructor drops the face materials; without a sky box the delete does nothing.
    delete skyBox;
    skyBox = nullptr;
}

// Draws only what was marked beforehand, so the frame's openings have to be marked before this
// call.
void drawSkyBox() {
    if (skyBox) skyBox->draw(renderView.cullReverse);
}
