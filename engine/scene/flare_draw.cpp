// Drawing a flare: the polygon in its colour, then its fringe, a band of
// gradient quads around the edges turned towards the eye.
#include <cmath>

#include "engine/render/frame_arena.h"
#include "engine/render/gl_table.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/renderer_state.h"
#include "engine/scene/flare.h"
#include "engine/scene/render_view.h"
#include "engine/scene/transform.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// Centres of the first and last of the gradient's 64 rows: 0.5 / 64 = 1/128 and 63.5 / 64 =
// 127/128. At a row's centre, filtering does not blend in what lies beyond the texture's edge.
constexpr float kOpaque = 1.0f / 128.0f;
constexpr float kClear = 127.0f / 128.0f;
const float kCos70 = std::cos(70.0f * 3.14159265f / 180.0f);
const float kSin70 = std::sin(70.0f * 3.14159265f / 180.0f);

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(const float* a, const float* b, float* out) {
    // Worked out in locals first, so that out may be the same array as a or b.
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}
// Scales v to unit length; false (v unchanged) when it has none.
bool normalise(float* v) {
    const float length = std::sqrt(dot(v, v));
    if (!(length > 0.0f)) return false;
    for (int i = 0; i < 3; ++i) v[i] /= length;
    return true;
}

Geometry* placingSubmesh(const r_PolyFlare* flare, MeshInstanceData* data) {
    if (!data || flare->submesh < 0 || size_t(flare->submesh) >= data->submeshes.size()) return nullptr;
    return data->submeshes[size_t(flare->submesh)];
}

}  // namespace

// Works in the plane across the edge. There c points outwards within the flare's plane and w
// points from the edge to the eye; the result is a direction u in that plane, scaled by size.
void flareEdgeOffset(const float* p, const float* q, const float normal[3], float size, const float eye[3],
                     float out[3]) {
    float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    out[0] = out[1] = out[2] = 0.0f;
    if (!normalise(d)) return;  // a zero-length edge has no outward side
    float c[3];
    // For the bottom edge of an anticlockwise square, d = +x and normal = +z give c = -y, away
    // from the square.
    cross(d, normal, c);
    float w[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
    const float along = dot(w, d);
    // Taking out the part along the edge leaves the shortest vector from the edge's line to the
    // eye.
    for (int i = 0; i < 3; ++i) w[i] -= along * d[i];
    const float distance = std::sqrt(dot(w, w));
    float u[3];
    if (!(distance > 0.0f) || !normalise(w)) {
        // The eye on the edge's line sees the fringe edge-on whichever way
        // it turns: keep it flat, pointing outwards.
        for (int i = 0; i < 3; ++i) u[i] = c[i];
    } else {
        // Turned so that its outer edge is as far from the eye as the
        // polygon's edge: the band then faces the eye. Within half a size
        // of the eye it points straight at it, and the limit below applies.
        float k = size / (2.0f * distance);
        // Keeps k within 0..1, where acos is defined; the negated test also turns NaN into 0.
        if (!(k > 0.0f)) k = 0.0f;
        if (k > 1.0f) k = 1.0f;
        // The eye, the edge and the outer edge form a triangle with two equal sides, so the cosine
        // of the angle at the edge is half the size over the distance. A size of 2 seen from 4
        // away gives k = 0.25 and about 75.5 degrees between u and w.
        const float theta = std::acos(k);
        float dw[3];
        cross(d, w, dw);
        for (int i = 0; i < 3; ++i) u[i] = w[i] * std::cos(theta) + dw[i] * std::sin(theta);
        if (dot(u, c) < kCos70) {
            // No more than 70 degrees out of the plane, on the eye's side.
            const float sign = dot(u, normal) <= 0.0f ? 1.0f : -1.0f;
            // This comes out opposite to the normal: d = +x and c = -y give -z. A sign of +1
            // therefore tilts the fringe behind the plane and -1 tilts it in front.
            float dc[3];
            cross(d, c, dc);
            for (int i = 0; i < 3; ++i) u[i] = c[i] * kCos70 + sign * dc[i] * kSin70;
        }
    }
    for (int i = 0; i < 3; ++i) out[i] = u[i] * size;
}

// The caller provides both arrays: 4 points need 16 vertices, which is 64 floats here and 32
// texture coordinates. There must be at least one point, because the first edge is read before the
// loop.
void buildFlareFringe(const r_PolyFlare& flare, const float eye[3], float* vertices, float* texCoords) {
    const int32_t n = flare.pointCount();
    const float* points = flare.points.data();
    auto put = [&](int32_t index, const float* p, const float* offset, float v) {
        float* out = vertices + 4 * index;
        for (int i = 0; i < 3; ++i) out[i] = p[i] + (offset ? offset[i] : 0.0f);
        out[3] = 0.0f;
        texCoords[2 * index] = kOpaque;
        texCoords[2 * index + 1] = v;
    };
    for (int32_t i = 0; i < n; ++i) put(i, points + 3 * i, nullptr, kOpaque);
    // Each edge's offset is needed by its own corners and its predecessor's.
    float first[3], current[3];
    flareEdgeOffset(points, points + 3 * (n > 1 ? 1 : 0), flare.normal, flare.size, eye, first);
    for (int i = 0; i < 3; ++i) current[i] = first[i];
    for (int32_t e = 0; e < n; ++e) {
        const int32_t j = (e + 1) % n;
        const float* a = points + 3 * e;
        const float* b = points + 3 * j;
        float next[3];
        // The last edge meets the first again and reuses the offset worked out before the loop,
        // which closes the ring without a gap.
        if (j == 0) {
            for (int i = 0; i < 3; ++i) next[i] = first[i];
        } else {
            flareEdgeOffset(b, points + 3 * ((j + 1) % n), flare.normal, flare.size, eye, next);
        }
        // The sum of the two offsets points midway between them, and scaling it to size rounds the
        // corner. Offsets that cancel out leave a zero vector, which puts this vertex on b itself.
        float corner[3] = {current[0] + next[0], current[1] + next[1], current[2] + next[2]};
        if (normalise(corner))
            for (float& f : corner) f *= flare.size;
        put(n + 3 * e, a, current, kClear);
        put(n + 3 * e + 1, b, current, kClear);
        put(n + 3 * e + 2, b, corner, kClear);
        for (int i = 0; i < 3; ++i) current[i] = next[i];
    }
}

// Per edge, two triangles fill the band and two fill the corner up to the next edge's first outer
// vertex. With n = 4, edge 0 gives (0,4,5), (0,5,1), (1,5,6) and (1,6,7); edge 3 wraps round to
// end at vertex 4.
int32_t flareFringeTriangles(int32_t n, int32_t* out) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = (i + 1) % n;
        const int32_t outer = n + 3 * i;
        const int32_t corners[12] = {i, outer, outer + 1, i, outer + 1, j, j, outer + 1, outer + 2, j, outer + 2, n + 3 * j};
        for (int32_t k = 0; k < 12; ++k) out[12 * i + k] = corners[k];
    }
    return 4 * n;
}

FogFlareShaderCall::FogFlareShaderCall(r_PolyFlare* f, MeshInstanceData* d) : flare(f), data(d) {}

s_Material* FogFlareShaderCall::material() const { return flare->material; }

void FogFlareShaderCall::getArrays(uint32_t out[7]) const {
    // No arrays are reported here; draw builds the flare's vertices itself.
    for (int i = 0; i < 7; ++i) out[i] = 0;
}

const float* FogFlareShaderCall::transform() const {
    Geometry* g = placingSubmesh(flare, data);
    return g ? g->forward : nullptr;
}

void FogFlareShaderCall::draw() {
    Geometry* placing = placingSubmesh(flare, data);
    s_Material* gradient = flareGradientMaterial();
    const int32_t n = flare->pointCount();
    // Fewer than three points span nothing to draw.
    if (!placing || !gradient || gradient->layers.empty() || n < 3) return;
    // Remembered so that the three scratch arrays can be handed back together, also when only some
    // of them could be taken.
    uint8_t* top = frameArena.cursor();
    auto* vertices = static_cast<float*>(frameArena.take(size_t(n) * 4 * 4 * sizeof(float)));
    auto* texCoords = static_cast<float*>(frameArena.take(size_t(n) * 4 * 2 * sizeof(float)));
    auto* triangles = static_cast<int32_t*>(frameArena.take(size_t(n) * 12 * sizeof(int32_t)));
    if (!vertices || !texCoords || !triangles) {
        frameArena.restore(top);
        return;
    }
    renderView.loadProjection(true, placing->forward);
    float eye[3];
    // The points are stored in the submesh's space, so the eye is brought there with the reverse
    // transform before the fringe is built.
    transformPoint(placing->reverse, renderView.cullForward + 9, eye);
    buildFlareFringe(*flare, eye, vertices, texCoords);
    const int32_t triangleCount = flareFringeTriangles(n, triangles);

    vgl->glEnable(GL_BLEND);
    vgl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    vgl->glCullFace(GL_FRONT);
    // The glow is blended over the scene, so it leaves the depth buffer as it is and does not hide
    // what is drawn after it.
    vgl->glDepthMask(0);
    vgl->glEnableClientState(GL_VERTEX_ARRAY);
    // A stride of 16 bytes steps over the unused fourth float of each vertex.
    vgl->glVertexPointer(3, GL_FLOAT, 16, vertices);
    if (vgl->glActiveTextureARB) vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glEnable(GL_TEXTURE_2D);
    gradient->layers.front()->bindTexture();
    vgl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    vgl->glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    // Resets the texture matrix, since one left by an earlier draw would shift the gradient
    // coordinates.
    vgl->glMatrixMode(GL_TEXTURE);
    vgl->glLoadIdentity();
    vgl->glMatrixMode(GL_MODELVIEW);
    // Alpha comes from intensity, held to 0..255 because converting a value outside a byte's range
    // is undefined: 0.5 gives 127, 3.0 gives 255, and NaN falls to 0.
    float alpha = flare->intensity * 255.0f;
    alpha = alpha > 0.0f ? (alpha < 255.0f ? alpha : 255.0f) : 0.0f;
    vgl->glColor4ub(flare->colour[0], flare->colour[1], flare->colour[2], GLubyte(alpha));
    uint32_t* statistic = &rcore::state().statistics[rcore::kFramePrimitives];
    // The first n vertices are the polygon's own points, placed on the gradient's strongest row,
    // so it is drawn without fading. It counts as the n - 2 triangles it would split into.
    vgl->glDrawArrays(GL_POLYGON, 0, n);
    *statistic += uint32_t(n - 2);
    vgl->glBegin(GL_TRIANGLES);
    for (int32_t k = 0; k < 3 * triangleCount; ++k) vgl->glArrayElement(triangles[k]);
    vgl->glEnd();
    *statistic += uint32_t(triangleCount);
    vgl->glCullFace(GL_BACK);
    // The arrays may go only now, because the draws above read them straight from this memory.
    frameArena.restore(top);
}
