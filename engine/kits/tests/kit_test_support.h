#pragma once
// What the kit tests share: the recording GL table's calls as events, with
// the arguments of the state calls they look at, a buffer manager that
// records where arrays point, layers and shader calls that record their
// binds and draws, and a kit that marks each light pass among the events.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/buffer_manager.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/render_kit.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"

namespace {

// The recording table's own list, so bare GL call names and the events added here stay in one true
// order.
inline std::vector<std::string>& events() { return RecordingGL::calls(); }

// The events a test looks at: everything that is not a GL call, and the GL
// calls whose recorders below name their arguments.
inline std::vector<std::string> seen() {
    std::vector<std::string> out;
    // A bare "glEnable" is dropped, "glEnable FOG" stays because of its space, and "draw a" stays
    // because it does not start with "gl".
    for (const std::string& e : events())
        if (e.rfind("gl", 0) != 0 || e.find(' ') != std::string::npos) out.push_back(e);
    return out;
}
inline bool saw(const std::string& event) {
    for (const std::string& e : events())
        if (e == event) return true;
    return false;
}
// Matches by prefix, so "draw a" also counts "draw ab"; use saw() for an exact event.
inline int count(const std::string& prefix) {
    int n = 0;
    for (const std::string& e : events()) n += e.rfind(prefix, 0) == 0;
    return n;
}

// A capability without a name here appears as its decimal value, so an unexpected one still shows
// up in a comparison.
inline std::string capName(GLenum cap) {
    switch (cap) {
        case GL_FOG: return "FOG";
        case GL_BLEND: return "BLEND";
        case GL_ALPHA_TEST: return "ALPHA_TEST";
        case GL_SCISSOR_TEST: return "SCISSOR";
        case GL_TEXTURE_2D: return "TEXTURE_2D";
        case GL_CULL_FACE: return "CULL";
        case GL_STENCIL_TEST: return "STENCIL";
        default: return std::to_string(cap);
    }
}
inline std::string factorName(GLenum f) {
    return f == GL_ONE ? "ONE" : f == GL_DST_ALPHA ? "DST_ALPHA" : f == GL_ZERO ? "ZERO" : std::to_string(f);
}
inline void enable(GLenum cap) { events().push_back("glEnable " + capName(cap)); }
inline void disable(GLenum cap) { events().push_back("glDisable " + capName(cap)); }
inline void scissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    events().push_back("glScissor " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                       std::to_string(h));
}
inline void blendFunc(GLenum s, GLenum d) { events().push_back("glBlendFunc " + factorName(s) + " " + factorName(d)); }
// The four flags are written as digits without spaces: colour on and alpha off reads "glColorMask
// 1110".
inline void colorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    events().push_back("glColorMask " + std::to_string(r) + std::to_string(g) + std::to_string(b) +
                       std::to_string(a));
}
// Looks at the first operation only, and anything but GL_INCR reads "?".
inline void stencilOp(GLenum a, GLenum, GLenum) { events().push_back(std::string("glStencilOp ") + (a == GL_INCR ? "INCR" : "?")); }

// Give this as a call's positions or texcoords handle to see how a kit copes when an array cannot
// be set.
constexpr uint32_t kRefused = 99;

// Records where arrays point; refuses buffer kRefused.
class RecordingBuffers final : public r_BufferManager {
public:
    void beginFrame() override {}
    void endFrame() override {}
    void setEnabled(bool) override {}
    // No storage stands behind this manager: creation yields 0, and mapping and streaming yield
    // null. Arrays are told apart by the handles that the calls carry.
    uint32_t createBuffer(uint32_t, uint8_t, const void*, bool) override { return 0; }
    void freeBuffer(uint32_t) override {}
    void updateBuffer(uint32_t, uint32_t, uint32_t, const void*, bool) override {}
    void* mapBuffer(uint32_t) override { return nullptr; }
    void unmapBuffer(uint32_t, bool) override {}
    void* allocStream(uint32_t) override { return nullptr; }
    void releaseStream(void*, uint32_t) override {}
    // The event is written before the refusal, so a failed attempt is visible too. Handle 5 at
    // offset 16 gives "positions 5+16"; size, type and stride are not recorded.
    bool setArrayPointer(GLenum array, int32_t, GLenum, int32_t, uint32_t handle, uint32_t offset) override {
        const char* kind = array == GL_VERTEX_ARRAY ? "positions" : array == GL_TEXTURE_COORD_ARRAY ? "texcoords" : "?";
        events().push_back(std::string(kind) + " " + std::to_string(handle) + "+" + std::to_string(offset));
        return handle != kRefused;
    }
    bool setAttribPointer(uint32_t index, int32_t, GLenum, bool, int32_t, uint32_t handle, uint32_t offset) override {
        events().push_back("attrib " + std::to_string(index) + " " + std::to_string(handle) + "+" +
                           std::to_string(offset));
        return handle != kRefused;
    }
};

class NamedLayer final : public s_MaterialLayer {
public:
    explicit NamedLayer(std::string n) : name(std::move(n)) {}
    uint32_t getState() const override { return kTextured | kDrawable; }
    // Flags are written in hexadecimal without a prefix, so 16 on a layer named base gives "apply
    // base 10".
    bool apply(uint32_t flags) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", flags);
        events().push_back("apply " + name + " " + hex);
        return true;
    }
    const char* getTypeName() const override { return "Named"; }
    // Says "bind" where bindTexture() says "texture", so a test can tell which of the two ways a
    // kit took.
    bool bindWithTransform(bool) override {
        events().push_back("bind " + name);
        return true;
    }
    bool bindTexture() override {
        events().push_back("texture " + name);
        return true;
    }
    std::string name;
};

// A material holding named layers.
inline s_Material* makeMaterial(const char* name, std::vector<const char*> layers) {
    // Returned as a raw pointer that nothing here frees.
    auto* m = new s_Material(name);
    for (const char* l : layers) m->addLayer(new NamedLayer(l));
    return m;
}

// A shader call whose arrays are plain words. It keeps the record's pointer, not a copy, so the
// record must outlive the call.
struct Call final : ShaderCallInstance {
    Call(std::string n, ShaderCallRecord* r, uint32_t positions, uint32_t offset = 0, uint32_t texcoords = 7)
        : name(std::move(n)) {
        record = r;
        words[1] = positions;
        words[2] = offset;
        words[5] = texcoords;
        // One offset serves both arrays: positions 5 with offset 16 fill words 1 and 2 with 5 and
        // 16, and words 5 and 6 with 7 and 16.
        words[6] = offset;
    }
    // Only this way of drawing leaves an event; draw() is silent.
    int32_t drawRuns() override {
        events().push_back("draw " + name);
        return 2;
    }
    int32_t passClass() const override { return 0; }
    s_Material* material() const override { return record ? record->material : nullptr; }
    void draw() override {}
    void getArrays(uint32_t out[7]) const override {
        for (int i = 0; i < 7; ++i) out[i] = words[i];
    }
    const float* transform() const override { return nullptr; }
    // Null unless the test sets hasRect; filling in rect alone has no effect.
    const ScreenRect* screenRect() const override { return hasRect ? &rect : nullptr; }
    std::string name;
    uint32_t words[7] = {4, 0, 0, 0, 0, 0, 0};
    bool hasRect = false;
    ScreenRect rect{};
};

inline ShaderCallRecord recordOf(s_Material* m, uint32_t flags = 0) {
    ShaderCallRecord r;
    r.material = m;
    r.materialFlags = flags;
    r.tangentOffset = 0;
    return r;
}

// Marks where each light's pass starts and ends among the events.
template <class Kit>
class MarkedKit final : public Kit {
public:
    // The marker goes in before the kit's own beginLight, and the closing one after its endLight,
    // so the kit's setup and cleanup count as part of the pass.
    void beginLight(r_LightData* light) override {
        events().push_back("<light");
        Kit::beginLight(light);
    }
    void endLight() override {
        Kit::endLight();
        events().push_back("light>");
    }
};

// The events of the light passes, without their markers.
inline std::vector<std::string> litEvents() {
    // Built on seen(), so bare GL names are left out. Passes of several lights run together with
    // nothing between them.
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& e : seen()) {
        if (e == "<light" || e == "light>") {
            in = e == "<light";
            continue;
        }
        if (in) out.push_back(e);
    }
    return out;
}

// Installs the recorders that name their arguments.
inline void recordStateCalls() {
    // Writes through vgl, so it must be repeated whenever a new table is installed.
    vgl->glEnable = enable;
    vgl->glDisable = disable;
    vgl->glScissor = scissor;
    vgl->glBlendFunc = blendFunc;
    vgl->glColorMask = colorMask;
    vgl->glStencilOp = stencilOp;
}

}  // namespace
