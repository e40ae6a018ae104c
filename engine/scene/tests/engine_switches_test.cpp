// The engine object's switches, parameters, console variables, fog
// description and entry table; no display needed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/render/entry_table.h"
#include "engine/render/frame_arena.h"
#include "engine/render/renderer.h"
#include "engine/render/material_library.h"
#include "engine/render/renderer_state.h"
#include "engine/render/tests/log_capture.h"
#include "engine/scene/engine_x.h"
#include "engine/scene/fog_params.h"
#include "engine/render/scene_params.h"
#include "platform/device_forms.h"
#include "vorn2/engine.h"

namespace {

// State set through one call is read back through the next, and nothing resets it between tests.
// That is why several tests put switches back at their end.
EngineRef* engine() { return Engine_GetEngine(); }

TEST(EngineParameters, SetAndGetAsATable) {
    // Each row is set and read straight back. Parameter 14 drops the fraction and is held to 0 to
    // 2: 3.7 reads 2, -1 reads 0, 1.9 reads 1. Parameter 13 turns whatever is not 0 into 1, even
    // -0.5. 16 keeps its fraction, while 17 loses it but may be negative. The last six rows read 0
    // whatever was set.
    struct { int32_t parameter; double set; double got; } cases[] = {
        {14, 3.7, 2.0}, {14, -1.0, 0.0}, {14, 1.9, 1.0}, {14, 1.0, 1.0},
        {13, 5.0, 1.0}, {13, 0.0, 0.0}, {13, -0.5, 1.0},
        {16, 2.5, 2.5}, {16, 1.0, 1.0},
        {17, 2.9, 2.0}, {17, -3.0, -3.0}, {17, 0.0, 0.0},
        {12, 1.0, 0.0}, {15, 4.0, 0.0}, {19, 1.0, 0.0},
        {99, 7.0, 0.0}, {-1, 7.0, 0.0}, {18, 7.0, 0.0},
    };
    for (auto& c : cases) {
        Engine_set(engine(), c.parameter, c.set);
        EXPECT_EQ(Engine_get(engine(), c.parameter), c.got) << c.parameter << " set " << c.set;
    }
    // The detail adjustment is the negated detail level underneath.
    Engine_set(engine(), 17, 2.0);
    // The sign turns twice: 2 goes in, -2 is stored and getDetailAdjust gives 2 again.
    EXPECT_EQ(rcore::state().detailLevel, -2);
    EXPECT_EQ(rcore::getDetailAdjust(), 2);
    rcore::setDetailAdjust(0);
    Engine_set(engine(), 19, 1.0);
    // Engine_get answers 0 for parameter 19 even after a 1 was set, as the table shows, so the
    // switch has to be looked at in the state itself.
    EXPECT_TRUE(rcore::state().bakeSwitch);
    Engine_set(engine(), 19, 0.0);
    EXPECT_FALSE(rcore::state().bakeSwitch);
}

TEST(EngineParameters, FogNeedsASelectedDisplay) {
    // The test means something only with no display selected, so one left selected by an earlier
    // test stops it here.
    ASSERT_EQ(rcore::currentDisplay(), nullptr);
    // The fog distances are compared with what they were before rather than with fixed numbers, so
    // the test does not depend on what ran earlier.
    double start = Engine_get(engine(), 9), end = Engine_get(engine(), 10);
    Engine_set(engine(), 9, 100.0);
    Engine_set(engine(), 10, 200.0);
    const uint8_t colour[4] = {1, 2, 3, 4};
    Engine_setv(engine(), 11, colour);
    Engine_enable(engine(), 8);
    EXPECT_EQ(Engine_get(engine(), 9), start);
    EXPECT_EQ(Engine_get(engine(), 10), end);
    EXPECT_EQ(rcore::state().block.fogOn, 0);
    // The first colour byte sent was 1, so a colour copied into the block would show here.
    EXPECT_EQ(rcore::state().block.fogColour[0], 0);
}

TEST(EngineConsole, SwitchesAsATable) {
    // The handlers form a linked list that ends at a null next; the engine hands out the address
    // of its head pointer.
    Engine_ConsoleNode** head = Engine_getConsoleHandlers(engine());
    ASSERT_NE(head, nullptr);
    std::vector<std::string> names;
    for (Engine_ConsoleNode* n = *head; n; n = n->next) names.push_back(n->name);
    const std::vector<std::string> expected = {
        "r_render_triedges", "r_use_arb_buffering", "r_vislock", "r_show_overdraw", "r_show_shadows", "r_scissor",
        "r_render_shadows", "r_render_fog", "r_render_mapobjects", "r_render_sky", "r_render_ss", "r_render_chr"};
    // Comparing whole lists checks order and count as well as names, so a new switch must be
    // entered above at its place in the chain.
    EXPECT_EQ(names, expected);

    auto node = [&](const char* name) {
        for (Engine_ConsoleNode* n = *head; n; n = n->next)
            if (std::strcmp(n->name, name) == 0) return n;
        // The cast gives both returns the same type, which a lambda without a declared return type
        // needs; a bare nullptr would not compile.
        return static_cast<Engine_ConsoleNode*>(nullptr);
    };
    SceneParams& params = SceneParams::instance();
    // The r_render_ switches and r_scissor keep their bit inverted: 0 sets the bit and reads back
    // 0, while r_render_ss at 2 clears 0x01 and reads back 1. The r_show_ switches and r_vislock
    // keep it straight: r_show_shadows at -1 sets 0x800 and reads back 1.
    struct { const char* name; float value; uint32_t bit; bool bitSet; float reported; } cases[] = {
        {"r_render_ss", 0, 0x01, true, 0},      {"r_render_ss", 2, 0x01, false, 1},
        {"r_render_sky", 0, 0x02, true, 0},     {"r_render_chr", 0, 0x04, true, 0},
        {"r_render_mapobjects", 0, 0x08, true, 0}, {"r_render_fog", 0, 0x10, true, 0},
        {"r_render_shadows", 0, 0x40, true, 0}, {"r_render_shadows", 1, 0x40, false, 1},
        {"r_show_overdraw", 1, 0x80, true, 1},  {"r_vislock", 1, 0x200, true, 1},
        {"r_vislock", 0, 0x200, false, 0},      {"r_scissor", 0, 0x400, true, 0},
        {"r_show_shadows", -1, 0x800, true, 1}, {"r_show_shadows", 0, 0x800, false, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine_ConsoleNode* n = node(c.name);
        ASSERT_NE(n, nullptr);
        // The output starts as -5 of kind 9, which no row expects, so the checks pass only if the
        // handler writes both fields.
        Engine_ConsoleValue in{c.value, 0}, out{-5.0f, 9};
        // A handler takes a new value, a place for the answer, or both. Here the value is stored
        // with no answer asked for; the second call below only reads.
        EXPECT_TRUE(n->handler(nullptr, &in, nullptr));
        EXPECT_EQ((params.flags & c.bit) != 0, c.bitSet);
        EXPECT_TRUE(n->handler(nullptr, nullptr, &out));
        EXPECT_EQ(out.kind, 0u);
        EXPECT_EQ(out.number, c.reported);
    }
    // A value that is not a number changes nothing; the byte switches.
    Engine_ConsoleValue text{0.0f, 1};
    uint32_t before = params.flags;
    node("r_render_sky")->handler(nullptr, &text, nullptr);
    EXPECT_EQ(params.flags, before);
    Engine_ConsoleValue one{1.0f, 0}, zero{0.0f, 0}, out{};
    // With both pointers given, one call stores the value and reports the switch as it then
    // stands.
    node("r_render_triedges")->handler(nullptr, &one, &out);
    EXPECT_EQ(params.renderTriEdges, 1);
    EXPECT_EQ(out.number, 1.0f);
    node("r_use_arb_buffering")->handler(nullptr, &zero, &out);
    EXPECT_EQ(params.useArbBuffering, 0);
    EXPECT_EQ(out.number, 0.0f);
    // The rows above leave bits set in the shared parameters. At 0 the inverted r_render_ switches
    // count as on and the r_show_ ones as off.
    params.flags = 0;
    params.renderTriEdges = 0;
}

TEST(FogDescription, ItemsAsATable) {
    auto number = [](float f) { v_GODValue v; v.number = f; return v; };
    FogParams fog;
    EXPECT_EQ(fog.nearDistance, 0.0f);
    EXPECT_EQ(fog.farDistance, 1024.0f);
    EXPECT_EQ(fog.alpha, 1);

    // All rows run on the same fog, so a refused row expects the colour of the row before. Three
    // numbers set alpha to 255 and four give their own; two, five, or a kind other than 1 among
    // them change nothing. Numbers lose their fraction and keep the low byte: 7.9 gives 7, 300
    // gives 300 - 256 = 44, and -1 gives 255.
    struct { std::vector<float> numbers; std::vector<int32_t> kinds; uint8_t r, g, b, a; } cases[] = {
        {{255, 128, 0}, {1, 1, 1}, 255, 128, 0, 255},
        {{255, 128, 0, 64}, {1, 1, 1, 1}, 255, 128, 0, 64},
        {{10, 20}, {1, 1}, 255, 128, 0, 64},
        {{1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}, 255, 128, 0, 64},
        {{1, 2, 3}, {1, 4, 1}, 255, 128, 0, 64},
        {{7.9f, 300, -1}, {1, 1, 1}, 7, 44, 255, 255},
    };
    for (auto& c : cases) {
        std::vector<v_GODValue> values;
        for (float f : c.numbers) values.push_back(number(f));
        fog.call("SETCOLOR", int32_t(values.size()), values.data(), c.kinds.data());
        EXPECT_EQ(fog.red, c.r);
        EXPECT_EQ(fog.green, c.g);
        EXPECT_EQ(fog.blue, c.b);
        EXPECT_EQ(fog.alpha, c.a);
    }
    v_GODValue v = number(12.5f);
    // Property names match whatever their case: "Near" here and "near" below mean the same
    // distance.
    fog.setProperty("Near", &v, 1);
    v = number(99.0f);
    fog.setProperty("far", &v, 1);
    v.text = "x";
    // Kind 4 marks the value as text, which a distance does not take, so near keeps its 12.5.
    fog.setProperty("near", &v, 4);
    EXPECT_EQ(fog.nearDistance, 12.5f);
    EXPECT_EQ(fog.farDistance, 99.0f);
}

TEST(EntryTable, NamedSlotsAreBoundAndTheGapsStayEmpty) {
    const r_EntryTable& table = entryTable();
    for (int slot : {19, 26, 35, 57, 58, 60}) {
        EXPECT_EQ(entryTableName(slot), nullptr) << slot;
        EXPECT_EQ(table.slots[slot], nullptr) << slot;
    }
    int named = 0;
    for (int slot = 0; slot < kEntryTableSlots; ++slot) named += entryTableName(slot) != nullptr;
    // The total catches a name gained or lost in a slot that is not listed in this test.
    EXPECT_EQ(named, 60);
    // Every slot whose operation the core has is bound to it.
    struct { int slot; const char* name; void* address; } bound[] = {
        {0, "getDetailAdjust", reinterpret_cast<void*>(rcore::getDetailAdjust)},
        {2, "getError", reinterpret_cast<void*>(rcore::getError)},
        {9, "beginFrame", reinterpret_cast<void*>(rcore::beginFrame)},
        {11, "saveFrame", reinterpret_cast<void*>(rcore::saveFrame)},
        {18, "allocVertex", reinterpret_cast<void*>(rcore::allocVertex)},
        {22, "flushPrimitives", reinterpret_cast<void*>(rcore::flushPrimitives)},
        {29, "getDefaultMaterial", reinterpret_cast<void*>(rcore::getDefaultMaterial)},
        {38, "findMaterial", reinterpret_cast<void*>(rcore::findMaterial)},
        {63, "shader_get", reinterpret_cast<void*>(rcore::shader_get)},
        {65, "shader_setv", reinterpret_cast<void*>(rcore::shader_setv)},
    };
    for (auto& b : bound) {
        EXPECT_STREQ(entryTableName(b.slot), b.name);
        // Name and address are checked together, so an operation bound to its neighbour's slot
        // shows up.
        EXPECT_EQ(table.slots[b.slot], b.address) << b.name;
    }
    // These are looked up by name, so their slot numbers stay free; they need only be bound to
    // something.
    for (const char* name : {"getVertexFormat", "setVertexFormat", "selectCamera", "loadMATMem", "refMaterial",
                             "shader_enable", "clearError", "setDetailAdjust", "freeAllVertices"}) {
        bool found = false;
        for (int slot = 0; slot < kEntryTableSlots; ++slot)
            if (entryTableName(slot) && std::strcmp(entryTableName(slot), name) == 0)
                found = table.slots[slot] != nullptr;
        EXPECT_TRUE(found) << name;
    }
}

TEST(EngineNullDevices, InitializeFailsCleanlyWithAnErrorKey) {
    plat::selectDeviceForm(plat::DeviceForm::null);
    LogCapture log;
    // An error left by an earlier test would otherwise be mistaken for the one this start reports.
    Engine_clearError(engine());
    EXPECT_FALSE(Engine_initialize(engine(), nullptr));
    EXPECT_STREQ(Engine_getError(engine()), "ERR_NOGLCONTEXT");
    EXPECT_FALSE(EngineX::instance().isInitialised());
    EXPECT_EQ(EngineX::instance().getSurfaceEngine(), nullptr);
    EXPECT_FALSE(Engine_beginFrame(engine(), 0.0, true));
    EXPECT_FALSE(Engine_endFrame(engine()));
    EXPECT_FALSE(Engine_saveFrame(engine(), "never.bmp"));
    // A stop after a failed start has to be accepted, since the engine never reached its
    // initialised state.
    Engine_shutdown(engine());
    Engine_clearError(engine());
    EXPECT_EQ(Engine_getError(engine()), nullptr);
    // The chosen form outlasts the test, so later tests would otherwise run without devices.
    plat::selectDeviceForm(plat::DeviceForm::automatic);
}

TEST(EngineDisplays, RefusedWithoutTypeTwoAndAWindow) {
    plat::selectDeviceForm(plat::DeviceForm::null);
    plat::Window* window = plat::windowSystem().createWindow(plat::WindowSpec{});
    WindowRef* w = reinterpret_cast<WindowRef*>(window);
    EXPECT_EQ(Engine_createDisplay(engine(), 1, w), nullptr);
    EXPECT_EQ(Engine_createDisplay(engine(), 2, nullptr), nullptr);
    // The null form has no GL: a type 2 display on its window fails too.
    EXPECT_EQ(Engine_createDisplay(engine(), 2, w), nullptr);
    // A failed creation must not leave an entry behind in the list of displays.
    EXPECT_EQ(rcore::displayCount(), 0);
    // Starting from -1 shows that a null display leaves the sizes unwritten, rather than setting
    // them to 0.
    int32_t width = -1, height = -1;
    Engine_getDisplaySize(engine(), &width, &height, nullptr);
    EXPECT_EQ(width, -1);
    // The window is given back while the null form is still selected, the form under which it was
    // created.
    plat::windowSystem().destroyWindow(window);
    plat::selectDeviceForm(plat::DeviceForm::automatic);
}

TEST(ImmediateMode, VertexFormatAndStreamsAsATable) {
    rcore::resetImmediateState();
    // The engine is not started here, so the library that holds "Default" is brought up by hand,
    // and destroyed at the end.
    materialLibrary().initialize();
    MaterialRef* def = Engine_getDefaultMaterial(engine());
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(Engine_getMaterialName(engine(), def), "Default");

    // Colours add 0x780 to the format: 0x7 becomes 0x787 and 0x1F becomes 0x79F. Type 2 has format
    // 0 until a material is chosen, which is why the row without one comes before those with one.
    struct { int32_t type; bool material; bool colours; int32_t format; } cases[] = {
        {0, false, true, 0x787}, {0, false, false, 0x7}, {1, false, true, 0x787},
        {2, false, true, 0},     {2, true, true, 0x79F}, {2, true, false, 0x1F},
    };
    for (auto& c : cases) {
        Engine_selectPrimitive(engine(), c.type);
        if (c.material) Engine_selectMaterial(engine(), def, false);
        (c.colours ? Engine_enable : Engine_disable)(engine(), 0);
        EXPECT_EQ(Engine_getVertexFormat(engine()), c.format) << c.type << c.material << c.colours;
        // The format asked for is ignored: it follows from type, material and colour switch, and
        // the call answers with the one in force.
        EXPECT_EQ(Engine_setVertexFormat(engine(), 0x12345), c.format);
    }
    // The last row switched colours off, and the line vertices below carry them.
    Engine_enable(engine(), 0);

    // Lines with colours read x, y, z and four colour bytes.
    Engine_selectPrimitive(engine(), 1);
    struct { float xyz[3]; uint8_t rgba[4]; } lineVertex = {{1, 2, 3}, {9, 8, 7, 6}};
    EXPECT_EQ(Engine_allocVertex(engine(), &lineVertex), 0);
    EXPECT_EQ(Engine_allocVertex(engine(), &lineVertex), 1);
    // This refers to the live streams, so the later checks see each change without fetching them
    // again.
    rcore::ImmediateStreams& st = rcore::state().streams;
    // Each position is widened from three floats to four, with 0 in the fourth, so two vertices
    // fill eight floats.
    EXPECT_EQ(std::vector<float>(st.positions.data(), st.positions.data() + st.positions.size()),
              (std::vector<float>{1, 2, 3, 0, 1, 2, 3, 0}));
    EXPECT_EQ(std::vector<uint8_t>(st.colours.data(), st.colours.data() + st.colours.size()),
              (std::vector<uint8_t>{9, 8, 7, 6, 9, 8, 7, 6}));
    EXPECT_TRUE(st.texCoords.empty());

    // Indices beyond the vertices are refused whole.
    LogCapture log;
    // Two vertices exist, so 2 is the first index out of range. The valid 0 beside it must not be
    // kept either.
    const int32_t bad[] = {0, 2};
    Engine_drawPrimitives(engine(), bad, 2);
    EXPECT_FALSE(rcore::state().pending);
    EXPECT_TRUE(st.indices.empty());
    EXPECT_NE(log.find("^1drawPrimitives: index 2 of 2 vertices refused"), "");
    const int32_t negative[] = {-1};
    Engine_drawPrimitives(engine(), negative, 1);
    EXPECT_FALSE(rcore::state().pending);
    const int32_t good[] = {0, 1};
    Engine_drawPrimitives(engine(), good, 2);
    EXPECT_TRUE(rcore::state().pending);

    // A change of type draws what is pending and restarts the numbering.
    Engine_selectPrimitive(engine(), 2);
    EXPECT_FALSE(rcore::state().pending);
    EXPECT_EQ(st.vertexCount, 0u);
    Engine_selectMaterial(engine(), def, false);
    struct { float xyz[3]; float uv[2]; uint8_t rgba[4]; } triVertex = {{4, 5, 6}, {0.25f, 0.5f}, {1, 2, 3, 4}};
    for (int i = 0; i < 3; ++i) Engine_allocVertex(engine(), &triVertex);
    // Three vertices give 3 * 2 = 6 texture coordinates and 3 * 4 = 12 colour bytes; entry 1 is
    // the second coordinate of the first vertex.
    EXPECT_EQ(st.texCoords.size(), 6u);
    EXPECT_EQ(st.texCoords[1], 0.5f);
    EXPECT_EQ(st.colours.size(), 12u);
    const int32_t tri[] = {0, 1, 2};
    Engine_drawPrimitives(engine(), tri, 3);
    // The same material again does not draw.
    EXPECT_TRUE(Engine_selectMaterial(engine(), def, false));
    EXPECT_TRUE(rcore::state().pending);
    EXPECT_FALSE(Engine_selectMaterial(engine(), nullptr, false));
    Engine_flushPrimitives(engine());
    EXPECT_FALSE(rcore::state().pending);
    // After a triangle flush the material must be chosen again.
    EXPECT_EQ(rcore::state().material, nullptr);
    EXPECT_TRUE(Engine_freeAllVertices(engine()));
    EXPECT_EQ(st.vertexCount, 0u);
    // The flush has already cleared the selected material, so the state does not point into the
    // library when it goes.
    materialLibrary().destroy();
    rcore::resetImmediateState();
}

TEST(FrameArena, TakesRoundedBlocksAndRefusesBeyondItsEnd) {
    LogCapture log;
    frameArena.reset();
    uint8_t* start = frameArena.cursor();
    void* a = frameArena.take(5);
    EXPECT_EQ(a, start);
    // Blocks are rounded up: 5 bytes move the cursor by 8.
    EXPECT_EQ(frameArena.cursor(), start + 8);
    uint8_t* saved = frameArena.cursor();
    EXPECT_NE(frameArena.take(1000), nullptr);
    // Restoring a saved cursor gives back everything taken since in one step, here the 1000 bytes.
    frameArena.restore(saved);
    EXPECT_EQ(frameArena.cursor(), saved);
    // With 8 bytes already in use, a block of the arena's full size cannot fit. A refusal gives
    // null and leaves the cursor where it was.
    EXPECT_EQ(frameArena.take(r_FrameArena::kSize), nullptr);
    EXPECT_NE(log.find("^1frame memory used up"), "");
    EXPECT_EQ(frameArena.cursor(), saved);
    // A size this large would wrap round when rounded up, SIZE_MAX + 7 giving 6, and must not pass
    // for a small block.
    EXPECT_EQ(frameArena.take(SIZE_MAX), nullptr);
    // A cursor from elsewhere is ignored.
    uint8_t outside = 0;
    frameArena.restore(&outside);
    EXPECT_EQ(frameArena.cursor(), saved);
    frameArena.reset();
    EXPECT_EQ(frameArena.cursor(), start);
}

}  // namespace
