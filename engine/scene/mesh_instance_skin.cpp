// Skinning a level of detail: physique vertices placed by up to four bones,
// face planes, accumulated normals and tangents, and their byte packing.
#include <cmath>
#include <cstring>

#include "engine/render/buffer_manager.h"
#include "engine/scene/mesh_instance.h"

namespace {

// Builds one level's vertex bytes from the bone transforms. update runs skin, buildFaces and
// assemble in that order, because the normals are summed from the new positions and packed from
// those sums; then it swaps the two buffers and uploads. The arrays sized by allocateSkinning
// carry the data between the steps: positions and normals go by physique vertex, tangents by
// render vertex, and the extra words map the second kind to the first. The packing helpers work on
// float bit patterns.
uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
float fromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// The two tables whose entries, added as bit patterns, give the reciprocal
// square root of a value from its top two bytes.
struct RsqrtTables {
    uint32_t exponent[256];
    uint32_t mantissa[256];
    RsqrtTables() {
        // The index leaves out the lowest exponent bit, so one step of e is a factor of four in
        // the input and halves the result.
        for (int e = 0; e < 256; ++e) exponent[e] = uint32_t(189 - e) << 23;
        for (int i = 0; i < 256; ++i) {
            const double s =
                i < 128 ? 2.0 * std::sqrt(2.0) / std::sqrt(1.0 + i / 128.0) : 2.0 / std::sqrt(1.0 + (i - 128) / 128.0);
            // From s = 2 upwards the sum carries one into the exponent field. For input 1.0, e is
            // 63 and i is 128: 126 << 23 plus 1 << 23 is the pattern of 1.0.
            const double m = s < 2.0 ? 8388608.0 * (s - 1.0) : 8388608.0 * s / 2.0;
            mantissa[i] = uint32_t(std::lround(m));
        }
    }
};

const RsqrtTables& rsqrtTables() {
    static const RsqrtTables tables;
    return tables;
}

}  // namespace

void packDirection(const float v[3], uint8_t out[3]) {
    const RsqrtTables& t = rsqrtTables();
    // The factor 4.11 makes r about 0.493 divided by the vector's length, which keeps every v[k] *
    // r below one half in size.
    const float q = (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 4.11f;
    const uint32_t qb = bitsOf(q);
    const float r = fromBits(t.exponent[qb >> 24] + t.mantissa[(qb >> 16) & 0xFF]);
    // Floats from 32768 to 65536 step by 1/256, so the low byte of the pattern is the fraction in
    // 256ths. A zero component gives 128, and so does a zero vector, as the tables return a finite
    // r for 0.
    for (int k = 0; k < 3; ++k) out[k] = uint8_t(bitsOf(32768.5f + v[k] * r));
}

void packColour(float r, float g, float b, uint8_t out[3]) {
    const float c[3] = {r, g, b};
    float m = c[0];
    for (float x : c)
        if (int32_t(bitsOf(x)) > int32_t(bitsOf(m))) m = x;
    // Colours are only scaled down: (2, 1, 0) becomes 255, 128, 0 under default rounding, while
    // (0.5, 0, 0) is not brightened to full.
    const float scale = m > 1.0f ? 255.0f / m : 255.0f;
    for (int k = 0; k < 3; ++k) {
        const double v = std::nearbyint(double(c[k] * scale));
        out[k] = v > -2147483648.0 && v < 2147483648.0 ? uint8_t(int64_t(v) & 0xFF) : 0;
    }
}

uint8_t packIntensity(float intensity) {
    const float v = intensity + 1.0f;
    if (v >= 2.0f) return 255;
    // Between 1 and 2 the exponent is fixed, so the shift leaves the top eight mantissa bits in
    // the byte: 0.5 becomes 1.5 and packs to 128.
    if (v > 1.0f) return uint8_t(bitsOf(v) >> 15);
    return 0;
}

MeshInstanceLod::MeshInstanceLod(TriMesh* mesh_, MeshInstanceData* data_) : mesh(mesh_), data(data_) {
    if (!mesh->isEmpty()) allocateSkinning();
}

MeshInstanceLod::~MeshInstanceLod() {
    if (!bufferManager) return;
    if (bufferA) bufferManager->freeBuffer(bufferA);
    if (bufferB) bufferManager->freeBuffer(bufferB);
}

bool MeshInstanceLod::allocateSkinning() {
    // Non-empty positions double as the mark that allocation is done; update tests the same thing.
    if (!physiquePositions.empty()) return true;
    if (!mesh->skinnable()) return false;
    const ShaderCallList& list = mesh->physiqueCalls;
    const uint32_t vertexCount = list.records[0].vertexCount;
    // Each vertex takes 16 bytes of position, 4 of normal and 8 of tangent pair, stored as three
    // blocks. For 100 vertices the normals start at 1600, the tangents at 2000, and the total is
    // 2800.
    byteSize = vertexCount * 28;
    normalOffset = vertexCount * 16;
    vertices.assign(byteSize, 0);
    physiquePositions.assign(size_t(mesh->physiqueVertexCount) * 4, 0.0f);
    facePlanes.assign(size_t(list.producedTriangles()) * 4, 0.0f);
    normalSums_.assign(size_t(mesh->physiqueVertexCount) * 3, 0.0f);
    tangentSums_.assign(size_t(vertexCount) * 6, 0.0f);
    packedNormals_.assign(size_t(mesh->physiqueVertexCount) * 3, 0);
    // Two buffers alternate frame by frame; each keeps its own copy.
    if (bufferManager) {
        bufferA = bufferManager->createBuffer(byteSize, 13, vertices.data(), true);
        bufferB = bufferManager->createBuffer(byteSize, 13, vertices.data(), true);
    }
    return true;
}

bool MeshInstanceLod::update() {
    if (mesh->isEmpty()) return false;
    if (physiquePositions.empty()) return true;
    // With skinning off the positions stay as they are, yet faces and vertices are still rebuilt,
    // so positions changed through getPointList reach the buffer.
    if (data->skinning) skin();
    buildFaces();
    assemble();
    // Swapping before the upload leaves the previous update's buffer untouched, and bufferA, which
    // queueCalls reads, names the one just written.
    std::swap(bufferA, bufferB);
    if (bufferA && bufferManager) bufferManager->updateBuffer(bufferA, 0, byteSize, vertices.data(), false);
    return true;
}

void MeshInstanceLod::skin() {
    const std::vector<int32_t>& index = mesh->physiqueIndex;
    const PhysiqueInfluence* inf = mesh->influences.data();
    const std::vector<RMeshGeometry*>& bones = data->submeshes;
    size_t at = 0;
    for (int32_t p = 0; p < mesh->physiqueVertexCount; ++p) {
        // The index stream holds a bone count and then that many bone numbers for each vertex,
        // with one influence per number: 2, 5, 7, 1, 3 describes two vertices and three
        // influences.
        const int32_t k = index[at++];
        float sum[3] = {0, 0, 0};
        for (int32_t j = 0; j < k; ++j, ++inf) {
            const uint32_t b = uint32_t(index[at++]);
            const RMeshGeometry* g = b < bones.size() ? bones[b] : nullptr;
            // A missing bone adds nothing, but both streams still advance, so later vertices stay
            // aligned.
            if (!g) continue;
            const float* f = g->forward;
            // A single bone counts in full whatever weight is stored. Several weights are used as
            // given, without normalising.
            const float w = k == 1 ? 1.0f : inf->weight;
            for (int i = 0; i < 3; ++i)
                sum[i] += w * (f[3 * i] * inf->x + f[3 * i + 1] * inf->y + f[3 * i + 2] * inf->z + f[9 + i]);
        }
        float* out = &physiquePositions[size_t(p) * 4];
        out[0] = sum[0], out[1] = sum[1], out[2] = sum[2];
    }
}

void MeshInstanceLod::buildFaces() {
    std::fill(normalSums_.begin(), normalSums_.end(), 0.0f);
    std::fill(tangentSums_.begin(), tangentSums_.end(), 0.0f);
    const ShaderCallList& list = mesh->physiqueCalls;
    const ShaderCallRecord& first = list.records[0];
    const uint32_t* extra = list.extraWordArray().data();
    const std::vector<float>& coeffs = mesh->tangentCoeffs;
    uint32_t t = 0;
    forEachTriangle(first.primitiveMode, first.runStarts, first.runLengths, list.runCount,
                    [&](uint32_t r0, uint32_t r1, uint32_t r2) {
                        const uint32_t v[3] = {r0, r1, r2};
                        const float* P[3];
                        for (int i = 0; i < 3; ++i) P[i] = &physiquePositions[size_t(extra[v[i]]) * 4];
                        float A[3], B[3], N[3];
                        for (int i = 0; i < 3; ++i) A[i] = P[1][i] - P[2][i], B[i] = P[0][i] - P[2][i];
                        // The cross product is left unnormalised: its length is twice the
                        // triangle's area, so larger faces weigh more in the vertex normals.
                        N[0] = A[1] * B[2] - A[2] * B[1];
                        N[1] = A[2] * B[0] - A[0] * B[2];
                        N[2] = A[0] * B[1] - A[1] * B[0];
                        float* plane = &facePlanes[size_t(t) * 4];
                        plane[0] = N[0], plane[1] = N[1], plane[2] = N[2];
                        plane[3] = -(N[0] * P[2][0] + N[1] * P[2][1] + N[2] * P[2][2]);
                        for (int i = 0; i < 3; ++i) {
                            // Summed by physique vertex, so render vertices that share one get the
                            // same normal.
                            float* n = &normalSums_[size_t(extra[v[i]]) * 3];
                            n[0] += N[0], n[1] += N[1], n[2] += N[2];
                        }
                        if (!coeffs.empty()) {
                            // Coefficients are found by the running triangle number, so they must
                            // be stored in the order forEachTriangle visits.
                            const float* c = &coeffs[size_t(t) * 4];
                            for (int i = 0; i < 3; ++i) {
                                float* s = &tangentSums_[size_t(v[i]) * 6];
                                for (int k = 0; k < 3; ++k) {
                                    s[k] += c[0] * A[k] + c[1] * B[k];
                                    s[3 + k] += c[2] * A[k] + c[3] * B[k];
                                }
                            }
                        }
                        ++t;
                    });
    facePlaneCount = t;
}

void MeshInstanceLod::assemble() {
    const ShaderCallList& list = mesh->physiqueCalls;
    const uint32_t vertexCount = list.records[0].vertexCount;
    const uint32_t* extra = list.extraWordArray().data();
    std::vector<uint8_t>& packed = packedNormals_;
    for (int32_t p = 0; p < mesh->physiqueVertexCount; ++p)
        packDirection(&normalSums_[size_t(p) * 3], &packed[size_t(p) * 3]);
    uint8_t* pos = vertices.data();
    uint8_t* nrm = pos + normalOffset;
    uint8_t* tan = pos + size_t(vertexCount) * 20;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const uint32_t p = extra[v];
        float xyzw[4] = {physiquePositions[size_t(p) * 4], physiquePositions[size_t(p) * 4 + 1],
                         physiquePositions[size_t(p) * 4 + 2], 1.0f};
        std::memcpy(pos + size_t(v) * 16, xyzw, sizeof xyzw);
        // Only three of the four bytes are written; the fourth keeps the zero from allocation.
        std::memcpy(nrm + size_t(v) * 4, &packed[size_t(p) * 3], 3);
        packDirection(&tangentSums_[size_t(v) * 6], tan + size_t(v) * 8);
        packDirection(&tangentSums_[size_t(v) * 6 + 3], tan + size_t(v) * 8 + 4);
    }
}
