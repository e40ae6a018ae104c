// The GL kit against the recording GL table and a recording buffer
// manager: layer caching, the light scissor, blending by light filter, the
// lit draw's array cache and its emptied set, the depth pass's alpha cut,
// and the layered chain's fog and blending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/buffer_manager.h"
#include "engine/kits/kit_gl.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/pass_plan.h"
#include "engine/render/renderer_state.h"
#include "engine/kits/tests/kit_test_support.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/render_view.h"
#include "engine/render/scene_params.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"

namespace {

// Puts a recording kit, buffer manager and GL table in place of the globals for one test, with a
// lamp and its light rectangle ready to use. Tests either call the kit directly or send calls
// through the render queue with lightPass(), then compare the event log.
class GLKit : public testing::Test {
protected:
    GLKit() : savedKit_(renderKit), savedBuffers_(bufferManager), savedFlags_(SceneParams::instance().flags) {
        // The old globals were saved in the initialiser list, before these assignments replace
        // them.
        renderKit = &kit_;
        bufferManager = &buffers_;
        SceneParams::instance().flags = SceneParams::kNoShadows;
        recordStateCalls();
        // Window units from -32 to 32 both ways.
        renderView.left = renderView.top = -32;
        // With left at -32 and bottom at 32, the light rectangle {0, 0, 20, 20} becomes x = 0 + 32
        // = 32 and y = 32 - 20 = 12, which is the "glScissor 32 12 20 20" the tests expect.
        renderView.right = renderView.bottom = 32;
        light_.light = &lamp_;
        light_.scissorRect = {0, 0, 20, 20};
        // The queue is global, so calls left by an earlier test would otherwise be drawn in this
        // one. The log is cleared last, so set-up leaves no events in it.
        renderqueue::clearQueue();
        events().clear();
    }
    ~GLKit() override {
        // The queue is emptied while this fixture's kit and buffers are still installed, and only
        // then do the old globals return.
        renderqueue::clearQueue();
        renderKit = savedKit_;
        bufferManager = savedBuffers_;
        SceneParams::instance().flags = savedFlags_;
        rcore::state().block.fogOn = 0;
    }
    // One light's pass through the queue, as a frame draws it.
    void lightPass(std::vector<Call*> calls, r_LightData* light = nullptr) {
        // All calls are queued before the one flush, so they share a single light pass and the
        // array cache can carry over from call to call.
        for (Call* c : calls) renderqueue::queueLit(c, light ? light : &light_);
        renderqueue::flushQueue(nullptr);
    }

    // Members are built in this order and destroyed in reverse, so the GL table exists before the
    // kit and outlasts it.
    RecordingGL gl_;
    RecordingBuffers buffers_;
    MarkedKit<r_GLRenderKit> kit_;
    Light lamp_;
    r_LightData light_;
    r_RenderKit* savedKit_;
    r_BufferManager* savedBuffers_;
    uint32_t savedFlags_;
};

TEST_F(GLKit, CallWithoutGeometryDrawsInNoSlot) {
    s_Material* m = makeMaterial("m", {"base"});
    m->setPasses(new s_MaterialPasses);
    ShaderCallRecord record = recordOf(m, 0x04);
    // The third argument is the vertex buffer, and 0 means the call has none. Depth, lit, layered
    // and edge drawing must each notice that before setting positions.
    Call call("none", &record, 0);
    kit_.beginDepthPass();
    EXPECT_FALSE(kit_.drawDepth(&call));
    kit_.endDepthPass();
    lightPass({&call});
    kit_.drawLayered(&call);
    kit_.drawEdges(&call, 0, 1, 0);
    EXPECT_EQ(count("draw"), 0);
    EXPECT_EQ(count("positions"), 0);
    delete m;
}

TEST_F(GLKit, LayerBoundOncePerUnitUntilBookkeepingRestarts) {
    NamedLayer a("a"), b("b");
    kit_.setActive(true);
    // The second bind of the same layer is swallowed. Unit 1 has its own entry, so "a" is bound
    // again there, and the repeated texture "b" is recorded once. Switching the kit off and on
    // forgets all of it, so the last bind reaches GL again although "a" was bound before.
    kit_.bindLayer(&a);
    kit_.bindLayer(&a);
    kit_.selectTextureUnit(1);
    kit_.bindLayer(&a);
    kit_.bindLayerTexture(&b);
    kit_.bindLayerTexture(&b);
    kit_.setActive(false);
    kit_.setActive(true);
    kit_.bindLayer(&a);
    EXPECT_EQ(seen(), (std::vector<std::string>{"bind a", "bind a", "texture b", "bind a"}));
}

// The scissor is the overlap of the call's rectangle and the light's. {-10, 5, 10, 40} against {0,
// 0, 20, 20} leaves {0, 5, 10, 20}, hence x 32, y 12, width 10, height 15. Rectangles that only
// share the edge x = 20 overlap by zero width, so that call is skipped. Either of the two flags
// turns off the skipping as well as the scissor.
TEST_F(GLKit, LitCallsAreCutToTheLightRectangle) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool hasRect;
        ScreenRect rect;
        const char* scissorCall;  // null: not drawn; "" drawn without a scissor
    };
    // glScissor: x0 - left, bottom - y1, width, height.
    const Case cases[] = {
        {"overlapping", 0, true, {-10, 5, 10, 40}, "glScissor 32 12 10 15"},
        {"without a rectangle", 0, false, {}, "glScissor 32 12 20 20"},
        {"outside", 0, true, {21, 0, 30, 20}, nullptr},
        {"touching", 0, true, {20, 0, 30, 20}, nullptr},
        {"outside, r_scissor 0", SceneParams::kNoScissor, true, {21, 0, 30, 20}, ""},
        {"outside, r_vislock", SceneParams::kVisLock, true, {21, 0, 30, 20}, ""},
    };
    for (const Case& c : cases) {
        // The flags are assigned, not added, so one case's flag does not leak into the next, and
        // kNoShadows stays on throughout.
        SceneParams::instance().flags = SceneParams::kNoShadows | c.flags;
        s_Material* m = makeMaterial("m", {"base"});
        ShaderCallRecord record = recordOf(m);
        Call call("call", &record, 5);
        call.hasRect = c.hasRect;
        call.rect = c.rect;
        events().clear();
        lightPass({&call});
        EXPECT_EQ(saw("draw call"), c.scissorCall != nullptr) << c.name;
        if (c.scissorCall && *c.scissorCall) {
            EXPECT_TRUE(saw(c.scissorCall)) << c.name;
        }
        // An empty string demands that the scissor test is never enabled, not merely that no
        // rectangle is set.
        if (c.scissorCall && !*c.scissorCall) {
            EXPECT_EQ(count("glScissor"), 0) << c.name;
            EXPECT_FALSE(saw("glEnable SCISSOR")) << c.name;
        }
        delete m;
    }
}

// The GL kit draws no filter into destination alpha, so a light with one
// adds unscaled like any other.
TEST_F(GLKit, LightAddsUnfilteredAndKeepsDestinationAlpha) {
    s_Material* filter = makeMaterial("lamp", {"mask"});
    s_Material* m = makeMaterial("m", {"base"});
    ShaderCallRecord record = recordOf(m);
    Call call("call", &record, 5);
    r_LightData filtered;
    // Both lights share the lamp and the rectangle, so the filter material is the only difference
    // between the two halves of the expected list.
    filtered.light = &lamp_;
    filtered.scissorRect = light_.scissorRect;
    filtered.material = filter;
    kit_.beginLight(&filtered);
    kit_.endLight();
    // The second light has to produce the same six events as the first. The mask 1110 holds
    // destination alpha during the light, and endLight() must put back 1111 or later drawing could
    // not write alpha.
    kit_.beginLight(&light_);
    kit_.endLight();
    filtered.material = nullptr;  // not the material manager's
    EXPECT_EQ(litEvents(), (std::vector<std::string>{"glEnable SCISSOR", "glEnable BLEND", "glBlendFunc ONE ONE",
                                                "glColorMask 1110", "glColorMask 1111", "glDisable SCISSOR",
                                                "glEnable SCISSOR", "glEnable BLEND", "glBlendFunc ONE ONE",
                                                "glColorMask 1110", "glColorMask 1111", "glDisable SCISSOR"}));
    // Nor does the GL kit stencil-test a light: it draws no volumes.
    EXPECT_FALSE(kit_.beginShadows(&light_));
    delete filter;
    delete m;
}

TEST_F(GLKit, LitDrawSetsSharedArraysOnceAndEmptiesTheSet) {
    s_Material* first = makeMaterial("first", {"one"});
    s_Material* second = makeMaterial("second", {});
    ShaderCallRecord a = recordOf(first), b = recordOf(second), untangled = recordOf(first);
    // A tangent offset of -1 keeps c6 out of the lit draw altogether: the expected list has
    // neither a scissor nor a draw for it.
    untangled.tangentOffset = -1;
    Call c1("c1", &a, 5), c2("c2", &a, 5), c3("c3", &a, 5, 64), c4("c4", &b, kRefused), c5("c5", &b, 6),
        c6("c6", &untangled, 5);
    // c3 reads at offset 64 and c2 at 0, so both set positions and texture coordinates. c1 matches
    // c2 and needs only its scissor and draw. In the second material c5 comes before c4. The
    // buffer of c4 is refused after the attempt at "positions 99+0", so no draw follows, yet the
    // mask and scissor are still restored at the end.
    lightPass({&c1, &c2, &c3, &c4, &c5, &c6});
    // Chains are newest first: c3, c2, c1 of the first material.
    EXPECT_EQ(litEvents(), (std::vector<std::string>{
                          "glEnable SCISSOR", "glEnable BLEND", "glBlendFunc ONE ONE", "glColorMask 1110",
                          "glEnable TEXTURE_2D", "glDisable 34067", "bind one",
                          "glScissor 32 12 20 20", "positions 5+64", "texcoords 7+64", "draw c3",
                          "glScissor 32 12 20 20", "positions 5+0", "texcoords 7+0", "draw c2",
                          "glScissor 32 12 20 20", "draw c1",
                          "glScissor 32 12 20 20", "positions 6+0", "draw c5",
                          "glScissor 32 12 20 20", "positions 99+0",
                          "glColorMask 1111", "glDisable SCISSOR"}))
        << "a material without layers binds no texture of the one before";
    EXPECT_TRUE(saw("glBindTexture"));
    // The flush must unlink every call and record, including the refused and skipped ones. The
    // links are intrusive, so a stale one would corrupt the chain the next time the object is
    // queued, or point at a call that no longer exists.
    for (Call* c : {&c1, &c2, &c3, &c4, &c5, &c6}) EXPECT_EQ(c->nextOfRecord, nullptr) << c->name;
    for (ShaderCallRecord* r : {&a, &b, &untangled}) {
        EXPECT_EQ(r->pendingCalls, nullptr);
        EXPECT_EQ(r->nextOfMaterial, nullptr);
    }
    delete first;
    delete second;
}

TEST_F(GLKit, DepthPassCutsAlphaTestedTexelsOut) {
    s_Material* cutout = makeMaterial("cutout", {"leaves"});
    cutout->flags |= s_Material::kAlphaTest;
    s_Material* plain = makeMaterial("plain", {"wall"});
    // Alpha cutting needs both the material's kAlphaTest and the record's flag. The second record
    // lacks the flag and the third has a material without the test, so both must draw with
    // positions alone.
    ShaderCallRecord cut = recordOf(cutout, 0x04), unflagged = recordOf(cutout), solid = recordOf(plain, 0x04);
    Call c1("cut", &cut, 5), c2("unflagged", &unflagged, 5), c3("solid", &solid, 5),
        c4("refused", &cut, 5, 0, kRefused);
    // The depth pass writes no colour, hence the mask 0000, and the stencil test stays off unless
    // overdraw is being shown.
    kit_.beginScene();
    kit_.beginDepthPass();
    EXPECT_TRUE(saw("glColorMask 0000"));
    EXPECT_TRUE(saw("glDisable STENCIL"));
    events().clear();
    // Texture and alpha test are switched on for this draw and off again straight after it, so the
    // next opaque call does not inherit them.
    EXPECT_TRUE(kit_.drawDepth(&c1));
    EXPECT_EQ(seen(), (std::vector<std::string>{"bind leaves", "glEnable TEXTURE_2D", "glEnable ALPHA_TEST",
                                                "texcoords 7+0", "positions 5+0", "draw cut",
                                                "glDisable TEXTURE_2D", "glDisable ALPHA_TEST"}));
    for (Call* c : {&c2, &c3}) {
        events().clear();
        EXPECT_TRUE(kit_.drawDepth(c));
        EXPECT_EQ(seen(), (std::vector<std::string>{"positions 5+0", "draw " + c->name}));
    }
    events().clear();
    // c4 uses the cut-out record, so alpha testing is already on when its buffer is refused. The
    // failure path has to switch it off too, or later solid calls would be alpha-tested.
    EXPECT_FALSE(kit_.drawDepth(&c4));
    EXPECT_EQ(count("draw"), 0);
    EXPECT_TRUE(saw("glDisable ALPHA_TEST"));
    kit_.endDepthPass();

    // Showing overdraw makes the same pass count in the stencil buffer, one increment per
    // fragment. The flag is set between passes because beginDepthPass() picks the state.
    SceneParams::instance().flags |= SceneParams::kShowOverdraw;
    events().clear();
    kit_.beginDepthPass();
    EXPECT_TRUE(saw("glEnable STENCIL"));
    EXPECT_TRUE(saw("glStencilOp INCR"));
    delete cutout;
    delete plain;
}

// Entries without kAlone share one draw, each adding its texture, while an entry with kAlone gets
// a draw to itself. Fog is enabled only if the whole chain is a single draw. Two blended entries
// in one draw come out unblended, whereas a blended second pass is added over the first with
// blending on. Blending is off again at the end in every case.
TEST_F(GLKit, LayeredChainFogOnlyForOnePassAndBlendingBySumOfEntries) {
    struct Entry {
        const char* layer;
        uint32_t flags;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<std::string> want;
    };
    // In the applied state, kAlone shows up as 400 and kBlended as 4, on top of a 10000 common to
    // all entries: alone gives 10400, blended 10004 and both together 10404.
    const uint32_t alone = s_MaterialLayer::kAlone, blended = s_MaterialLayer::kBlended;
    const Case cases[] = {
        {"one entry alone", {{"a", alone}},
         {"glEnable FOG", "glDisable BLEND", "glEnable TEXTURE_2D", "apply a 10400", "texcoords 7+0",
          "glDisable TEXTURE_2D", "draw call", "glDisable BLEND"}},
        {"two entries, both blended", {{"a", blended}, {"b", blended}},
         {"glEnable FOG", "glDisable BLEND", "glEnable TEXTURE_2D", "apply a 10004", "texcoords 7+0",
          "glEnable TEXTURE_2D", "apply b 10004", "texcoords 7+0", "draw call", "glDisable BLEND"}},
        {"two passes", {{"a", alone}, {"b", alone | blended}},
         {"glDisable FOG", "glDisable BLEND", "glEnable TEXTURE_2D", "apply a 10400", "texcoords 7+0",
          "glDisable TEXTURE_2D", "draw call", "glEnable BLEND", "glEnable TEXTURE_2D", "apply b 10404",
          "texcoords 7+0", "glDisable TEXTURE_2D", "draw call", "glDisable BLEND"}},
    };
    // Fog is on for every case, so a "glDisable FOG" comes from the number of passes and not from
    // the scene. The fixture's destructor switches it off again.
    rcore::state().block.fogOn = 1;
    for (const Case& c : cases) {
        s_Material* m = makeMaterial("m", {});
        auto* plan = new s_MaterialPasses;
        // Holding the address of the link to fill appends each entry at the end, so the chain
        // keeps the order of the table, which decides the pass that comes first.
        s_MaterialPasses::Pass** tail = &plan->passes;
        for (const Entry& e : c.entries) {
            auto* layer = new NamedLayer(e.layer);
            addLayerRef(layer);
            *tail = new s_MaterialPasses::Pass{nullptr, layer, e.flags};
            tail = &(*tail)->next;
        }
        m->setPasses(plan);
        ShaderCallRecord record = recordOf(m, 0x08);
        Call call("call", &record, 5);
        // Cleared after the material and call are built, so only the layered draw is compared.
        events().clear();
        kit_.drawLayered(&call);
        std::vector<std::string> got;
        // Position events are left out because the cases are about fog, blending and layers, and
        // the expected lists do not carry them.
        for (const std::string& e : seen())
            if (e.rfind("positions", 0) != 0) got.push_back(e);
        EXPECT_EQ(got, c.want) << c.name;
        delete m;
    }
}

}  // namespace
