#pragma once
// A material's layers planned into passes: the first pass may combine two
// layers on two texture units, every later layer is a blended pass of its
// own on the pixels the first pass wrote.
#include <cstdint>

class s_Material;
class s_MaterialLayer;
struct r_StreamState;

// Primitives drawn with the vertex arrays already set.
class s_PrimitiveList {
public:
    virtual ~s_PrimitiveList() = default;
    // Number of primitives drawn.
    virtual int32_t draw() = 0;
};

// The immediate-mode index stream: a plain triangle list, or runs of a
// header word (top four bits: GL primitive mode + 1, low 28: n) and n indices.
class s_MetaPrimitiveList : public s_PrimitiveList {
public:
    s_MetaPrimitiveList(int32_t count, const uint32_t* indices) : count(count), indices(indices) {}
    int32_t draw() override;

    int32_t count;
    const uint32_t* indices;
};

// Whether `count` words may join the immediate-mode stream of `pending`
// words (null when empty) over `vertexCount` vertices: every index below
// the vertex count; runs only for triangles, each of a GL primitive mode
// and within the words given; plain lists and runs never mixed in one
// stream. A refused stream is said in the log.
bool acceptIndexStream(const uint32_t* words, int32_t count, uint32_t vertexCount, bool triangles,
                       const uint32_t* pending);

// Cuts a triangle list into strips; `emit` gets each strip.
template <class Emit>
void triangleListToStrips(const uint32_t* idx, int32_t count, Emit&& emit);

// The triangles of those strips as one list, each in the order GL draws it
// from its strip (every other one with its first two corners swapped),
// degenerate ones included, into `out` (room for 2 * `count` indices);
// gives the number of indices written.
int32_t stripTriangles(const uint32_t* idx, int32_t count, uint32_t* out);
// True when no triangle of the list joins the strip of the one before, so
// that the list of the strips' triangles is the list's whole triangles.
bool noTriangleJoins(const uint32_t* idx, int32_t count);

class s_MaterialPasses {
public:
    static constexpr uint32_t kExtraLayer = 0x1;
    static constexpr uint32_t kAlphaTest = 0x2;
    static constexpr uint32_t kTinted = 0x4;
    static constexpr uint32_t kBit8 = 0x8;
    static constexpr uint32_t kNoFog = 0x10;
    static constexpr uint32_t kNoOpaque = 0x20;
    static constexpr uint32_t kNoZClip = 0x40;
    static constexpr uint32_t kObjectTime = 0x80;
    static constexpr uint32_t kCullBack = 0x100;
    static constexpr uint32_t kCullFront = 0x200;

    struct Pass {
        Pass* next = nullptr;
        s_MaterialLayer* layer = nullptr;
        uint32_t flags = 0;
    };

    s_MaterialPasses() = default;
    ~s_MaterialPasses();
    s_MaterialPasses(const s_MaterialPasses&) = delete;
    s_MaterialPasses& operator=(const s_MaterialPasses&) = delete;

    void build(const s_Material* material, s_MaterialLayer* extra);
    void clear();
    void draw(r_StreamState& state, s_PrimitiveList& list);
    int32_t passCount() const;

    // The state the triangle-edge display draws lines in, and back: the
    // caller sets its colour, polygon mode and culling and draws between.
    static void beginWireframe();
    static void endWireframe();
    // The culling a plan's `flags` ask for, true when it is not back-face
    // culling; then, after the draw, back-face culling again where it
    // changed and the depth, blend and matrix defaults the next draw
    // expects.
    static bool beginCulling(uint32_t flags);
    static void endDraw(bool cullingChanged);

    int32_t refCount = 0;
    uint32_t flags = kCullBack;
    Pass* passes = nullptr;
    Pass* freeNodes = nullptr;

private:
    void plan(s_MaterialLayer* const* layers, int32_t n);
    void append(s_MaterialLayer* layer, uint32_t passFlags);
    void drawPass(r_StreamState& state, s_PrimitiveList& list, s_MaterialLayer* a, uint32_t fa,
                  s_MaterialLayer* b, uint32_t fb, bool multiPass);
    // The list's triangle edges in green over what the passes drew.
    static void drawWireframeOverlay(s_PrimitiveList& list);
};

// The layer drawn when a plan has no drawable layer: the first layer of
// "Default", set by the material manager while it runs.
extern s_MaterialLayer* passFallbackLayer;

template <class Emit>
void triangleListToStrips(const uint32_t* idx, int32_t count, Emit&& emit) {
    if (count < 3) return;
    uint32_t buffer[130];
    int32_t n = 0;
    uint32_t a = idx[0], b = idx[1], c = idx[2];
    buffer[n++] = a;
    buffer[n++] = b;
    for (int32_t t = 3; t + 3 <= count; t += 3) {
        uint32_t p0 = idx[t], p1 = idx[t + 1], p2 = idx[t + 2];
        if (n < 128 && (c == p0 || c == p1)) {
            uint32_t x = c == p0 ? p1 : p0;
            if (x == b) {
                buffer[n++] = c;
                a = b;
                b = c;
                c = p2;
                continue;
            }
            if (x == a) {
                buffer[n++] = a;
                buffer[n++] = c;
                b = c;
                c = p2;
                continue;
            }
        }
        buffer[n++] = c;
        emit(buffer, n);
        n = 0;
        buffer[n++] = p0;
        buffer[n++] = p1;
        a = p0;
        b = p1;
        c = p2;
    }
    buffer[n++] = c;
    emit(buffer, n);
}
