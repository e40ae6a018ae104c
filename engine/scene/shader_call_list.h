#pragma once
// The shader-call list of a mesh or of the static scene: per call one
// material over indexed primitive runs, all calls sharing one vertex block
// (positions, texture coordinates, normals, tangent pairs). Loaded from a
// list entry ("SCALLS.BIN" and its kin); every count and index of the entry
// is checked, so nothing out of range reaches a draw.
#include <cstddef>
#include <cstdint>
#include <vector>

class GenericIO;
class s_Material;

struct ShaderCallRecord {
    ShaderCallRecord* nextOfMaterial = nullptr;  // lit grouping during a flush
    void* pendingCalls = nullptr;                // queued calls during a flush
    s_Material* material = nullptr;              // one reference held, or null
    uint32_t materialFlags = 0;
    int32_t submesh = -1;
    const uint32_t* indices = nullptr;           // the list's index array
    int32_t runs = 0;
    const uint32_t* const* runStarts = nullptr;  // each run's first index
    const uint32_t* runLengths = nullptr;
    uint32_t primitiveMode = 0;
    const uint32_t* extraWords = nullptr;  // this call's first extra word, or null
    uint32_t vertexCount = 0;              // of the whole list
    uint32_t primitiveCount = 0;
    int32_t positionOffset = -1;
    int32_t texcoordOffset = -1;
    int32_t normalOffset = -1;
    int32_t tangentOffset = -1;
};

class ShaderCallList {
public:
    // Load options; every caller also sets kShared.
    enum Options : uint32_t { kShared = 0x01, kPhysique = 0x02, kCaster = 0x04 };
    static constexpr uint32_t kTriangles = 4;
    static constexpr uint32_t kTriangleStrip = 5;
    // Indices with any of these bits set are refused.
    static constexpr uint32_t kIndexTopBits = 0xF0000000u;

    ShaderCallList() = default;
    ~ShaderCallList();
    ShaderCallList(const ShaderCallList&) = delete;
    ShaderCallList& operator=(const ShaderCallList&) = delete;

    // Reads one list entry from the stream's position into this empty list.
    // False with a log line for an entry that is damaged or whose tangent
    // count differs from its normal count; the list then stays empty.
    bool load(GenericIO& stream, uint32_t options);
    bool load(const uint8_t* bytes, size_t size, uint32_t options);
    // Drops the material references and empties the list.
    void clear();

    bool empty() const { return callCount == 0 || indexCount == 0; }
    // The triangles the first record's run arrays give over all runs of the
    // list (strips without their degenerate triangles).
    uint32_t producedTriangles() const;

    int32_t callCount = 0;
    ShaderCallRecord* records = nullptr;
    uint32_t bufferBytes = 0;
    uint32_t runCount = 0;
    uint32_t indexCount = 0;
    uint32_t triangleCount = 0;
    uint32_t buffer = 0;  // vertex buffer handle, 0 while none
    uint32_t positionCount = 0;
    uint32_t extraWordCount = 0;

    // The vertex block as built at load (the buffer's contents).
    const std::vector<uint8_t>& vertexData() const { return vertexData_; }
    const std::vector<uint32_t>& indexArray() const { return indices_; }
    const std::vector<uint32_t>& extraWordArray() const { return extraWords_; }

private:
    bool parse(const uint8_t* bytes, size_t size, uint32_t options);

    std::vector<ShaderCallRecord> records_;
    std::vector<const uint32_t*> runStarts_;
    std::vector<uint32_t> runLengths_;
    std::vector<uint32_t> indices_;
    std::vector<uint32_t> extraWords_;
    std::vector<uint8_t> vertexData_;
};

// Walks the triangles of index runs in a primitive mode: three indices per
// triangle for triangles, the strip rule for strips (an index equal to one
// of the two before it gives no triangle). Other modes give none.
template <typename F>
void forEachTriangle(uint32_t mode, const uint32_t* const* starts, const uint32_t* lengths, uint32_t runs, F&& f) {
    for (uint32_t r = 0; r < runs; ++r) {
        const uint32_t* idx = starts[r];
        const uint32_t n = lengths[r];
        if (mode == 4) {
            for (uint32_t i = 0; i + 3 <= n; i += 3) f(idx[i], idx[i + 1], idx[i + 2]);
        } else if (mode == 5 && n >= 3) {
            uint32_t a = idx[0], b = idx[1];
            bool replaceA = true;
            for (uint32_t i = 2; i < n; ++i) {
                const uint32_t c = idx[i];
                if (c != a && c != b) f(a, b, c);
                if (replaceA) a = c;
                else b = c;
                replaceA = !replaceA;
            }
        }
    }
}
