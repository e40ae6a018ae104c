// The GL kit's layered draw of a material without an opaque layer: a fog
// layer alone reads the call's positions out of its vertex buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/render/buffer_manager.h"
#include "engine/kits/kit_gl.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/pass_plan.h"
#include "engine/render/renderer_state.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"

namespace {

const void* gColours = nullptr;
void colourPointer(GLint, GLenum, GLsizei, const void* pointer) { gColours = pointer; }

// One call over `count` vertices of a buffer; each draw keeps the alpha
// of the colours the layers pointed GL at.
struct FoggedCall final : ShaderCallInstance {
    FoggedCall(ShaderCallRecord* r, uint32_t buffer, uint32_t offset, uint32_t count)
        : arrays{count, buffer, offset, 0, 0, buffer, offset} {
        record = r;
    }
    int32_t drawRuns() override {
        const auto* c = static_cast<const uint8_t*>(gColours);
        for (uint32_t i = 0; c && i < arrays[0]; ++i) alphas.push_back(c[i * 4 + 3]);
        return 1;
    }
    int32_t passClass() const override { return 0; }
    s_Material* material() const override { return record->material; }
    void draw() override {}
    void getArrays(uint32_t out[7]) const override { std::memcpy(out, arrays, sizeof arrays); }
    const float* transform() const override { return nullptr; }
    uint32_t arrays[7];
    std::vector<int> alphas;
};

TEST(GLKitLayered, FogLayerAloneFadesByTheCallsOwnPositions) {
    RecordingGL gl;
    vgl->glColorPointer = colourPointer;
    r_LocalBufferManager buffers;
    r_BufferManager* savedBuffers = bufferManager;
    bufferManager = &buffers;
    r_StreamState& block = rcore::state().block;
    const r_StreamState savedBlock = block;
    block.cameraReverse = nullptr;  // the eye at the origin, looking along z
    block.fogStart = 0.0f;
    block.fogEnd = 10.0f;

    // Two floats of something else first, so the offset counts.
    const float vertices[] = {9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 10, 0, 0, 0, 20, 0};
    const uint32_t buffer = buffers.createBuffer(sizeof vertices, 0, vertices, true);
    ASSERT_NE(buffer, 0u);

    s_Material material("fog only");
    s_MaterialLayer* fog = createLayer("Fog");
    fog->prepare();
    addLayerRef(fog);
    auto* plan = new s_MaterialPasses;
    plan->passes = new s_MaterialPasses::Pass{nullptr, fog, fog->getState() | s_MaterialLayer::kAlone};
    material.setPasses(plan);
    ShaderCallRecord record;
    record.material = &material;
    record.materialFlags = 0x08;
    FoggedCall call(&record, buffer, 16, 4);

    r_GLRenderKit kit;
    kit.drawLayered(&call);
    EXPECT_EQ(call.alphas, (std::vector<int>{0, 127, 255, 255}));
    EXPECT_EQ(block.positions, nullptr);

    block = savedBlock;
    bufferManager = savedBuffers;
}

}  // namespace
