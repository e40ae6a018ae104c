// The GL calls the immediate-mode stream makes, through a recording table.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/display.h"
#include "engine/render/material_library.h"
#include "engine/render/pass_plan.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/tests/recording_gl.h"

namespace {

// A display that is current without a driver behind it.
class RecordedDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        rcore::resetImmediateState();
        materialLibrary().initialize();
        rcore::state().current = &display;
        rcore::state().sharedContext = &display;
        RecordingGL::calls().clear();
    }
    void TearDown() override {
        rcore::freeAllVertices();
        rcore::state().current = nullptr;
        rcore::state().sharedContext = nullptr;
        materialLibrary().destroy();
        rcore::resetImmediateState();
    }
    static size_t position(const std::string& call, size_t from = 0) {
        auto& c = RecordingGL::calls();
        for (size_t i = from; i < c.size(); ++i)
            if (c[i] == call) return i;
        return std::string::npos;
    }
    RecordingGL gl;
    EngineDisplay display;
};

struct ColouredVertex {
    float xyz[3];
    uint8_t rgba[4];
};

TEST_F(RecordedDisplay, LinesWithColoursUseTheColourArrayAndAChangeOfTypeDrawsThem) {
    rcore::selectPrimitive(1);
    ColouredVertex v[2] = {{{0, 0, 0}, {1, 2, 3, 4}}, {{1, 1, 0}, {5, 6, 7, 8}}};
    int32_t idx[2] = {rcore::allocVertex(&v[0]), rcore::allocVertex(&v[1])};
    rcore::drawPrimitives(idx, 2);
    EXPECT_EQ(position("glDrawElements"), std::string::npos);
    rcore::selectPrimitive(2);
    size_t colours = position("glColorPointer");
    size_t draw = position("glDrawElements");
    ASSERT_NE(draw, std::string::npos);
    EXPECT_LT(colours, draw);
    EXPECT_LT(position("glDisable"), draw);        // blending and texturing off
    EXPECT_NE(position("glDisableClientState", draw), std::string::npos);  // colours off again
    EXPECT_NE(position("glEnableClientState", draw), std::string::npos);   // texture coordinates back
    EXPECT_EQ(position("glColor4ubv"), std::string::npos);

    // Without vertex colours the lines take the default colour.
    RecordingGL::calls().clear();
    rcore::shader_disable(0);
    rcore::selectPrimitive(1);
    idx[0] = rcore::allocVertex(&v[0]);
    idx[1] = rcore::allocVertex(&v[1]);
    rcore::drawPrimitives(idx, 2);
    rcore::flushPrimitives();
    EXPECT_NE(position("glColor4ubv"), std::string::npos);
    EXPECT_EQ(position("glColorPointer"), std::string::npos);
    rcore::shader_enable(0);
}

TEST_F(RecordedDisplay, TrianglesDrawOnlyThroughAMaterial) {
    rcore::selectPrimitive(2);
    struct { float xyz[3]; float uv[2]; uint8_t rgba[4]; } v = {{0, 0, 0}, {0, 0}, {9, 9, 9, 9}};
    int32_t idx[3] = {rcore::allocVertex(&v), rcore::allocVertex(&v), rcore::allocVertex(&v)};
    rcore::drawPrimitives(idx, 3);
    uint32_t drawnBefore = rcore::state().statistics[3];
    rcore::flushPrimitives();
    EXPECT_EQ(position("glDrawElements"), std::string::npos);
    EXPECT_EQ(rcore::state().statistics[3], drawnBefore);

    ASSERT_TRUE(rcore::selectMaterial(rcore::getDefaultMaterial(), true));
    for (int i = 0; i < 3; ++i) idx[i] = rcore::allocVertex(&v);
    rcore::drawPrimitives(idx, 3);
    // The depth switch draws what is pending before it changes the state.
    rcore::shader_disable(1);
    size_t draw = position("glDrawElements");
    ASSERT_NE(draw, std::string::npos);
    EXPECT_NE(position("glDisable", draw), std::string::npos);
    EXPECT_EQ(rcore::state().statistics[3], drawnBefore + 1);
}

// Vertices whose format changes within one stream (a material chosen
// without emptying the streams, vertex colours switched off and on, a
// vertex without data): every stream stays aligned with the vertex numbers,
// what a vertex does not fill padded with no offset and opaque white; a
// stream that grows many times keeps every vertex.
TEST_F(RecordedDisplay, StreamsStayAlignedWithTheVerticesWhenTheFormatChanges) {
    struct Full {
        float xyz[3];
        float uv[2];
        uint8_t rgba[4];
    } full = {{1, 2, 3}, {4, 5}, {6, 7, 8, 9}};
    struct NoColour {
        float xyz[3];
        float uv[2];
    } noColour = {{10, 11, 12}, {13, 14}};
    rcore::selectPrimitive(2);
    EXPECT_EQ(rcore::allocVertex(&full), 0);  // no material: positions only
    ASSERT_TRUE(rcore::selectMaterial(rcore::getDefaultMaterial(), false));
    EXPECT_EQ(rcore::allocVertex(&full), 1);
    rcore::shader_disable(0);
    EXPECT_EQ(rcore::allocVertex(&noColour), 2);
    rcore::shader_enable(0);
    EXPECT_EQ(rcore::allocVertex(&full), 3);
    EXPECT_EQ(rcore::allocVertex(nullptr), 4);

    rcore::ImmediateStreams& st = rcore::state().streams;
    auto all = [](const auto& stream) { return std::vector(stream.data(), stream.data() + stream.size()); };
    EXPECT_EQ(all(st.positions), (std::vector<float>{1, 2, 3, 0, 1, 2, 3, 0, 10, 11, 12, 0, 1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(all(st.texCoords), (std::vector<float>{0, 0, 4, 5, 13, 14, 4, 5, 0, 0}));
    EXPECT_EQ(all(st.colours), (std::vector<uint8_t>{255, 255, 255, 255, 6, 7, 8, 9, 255, 255, 255, 255, 6, 7, 8, 9,
                                                     255, 255, 255, 255}));

    for (uint32_t i = 5; i < 5000; ++i) {
        const float f = float(i);
        Full v = {{f, f + 0.5f, -f}, {f * 2, f * 3}, {uint8_t(i), uint8_t(i >> 8), 1, 2}};
        ASSERT_EQ(rcore::allocVertex(&v), int32_t(i));
    }
    ASSERT_EQ(st.positions.size(), 5000u * 4);
    ASSERT_EQ(st.texCoords.size(), 5000u * 2);
    ASSERT_EQ(st.colours.size(), 5000u * 4);
    for (uint32_t i = 5; i < 5000; ++i) {
        const float f = float(i);
        ASSERT_EQ(std::vector(&st.positions[4 * i], &st.positions[4 * i] + 4), (std::vector<float>{f, f + 0.5f, -f, 0}));
        ASSERT_EQ(std::vector(&st.texCoords[2 * i], &st.texCoords[2 * i] + 2), (std::vector<float>{f * 2, f * 3}));
        ASSERT_EQ(std::vector(&st.colours[4 * i], &st.colours[4 * i] + 4),
                  (std::vector<uint8_t>{uint8_t(i), uint8_t(i >> 8), 1, 2}));
    }
    // Emptied, the streams start again at vertex 0 with the same layout.
    rcore::freeAllVertices();
    ASSERT_TRUE(rcore::selectMaterial(rcore::getDefaultMaterial(), false));
    EXPECT_EQ(rcore::allocVertex(&full), 0);
    EXPECT_EQ(all(st.texCoords), (std::vector<float>{4, 5}));
    EXPECT_EQ(all(st.colours), (std::vector<uint8_t>{6, 7, 8, 9}));
}

// Index lists joining the stream: plain lists of any length are taken
// whole, and a list with one index at or past the vertex count is refused
// whole, wherever that index sits.
TEST_F(RecordedDisplay, PlainIndexListsAreTakenOrRefusedWhole) {
    rcore::selectPrimitive(2);
    ASSERT_TRUE(rcore::selectMaterial(rcore::getDefaultMaterial(), true));
    struct { float xyz[3]; float uv[2]; uint8_t rgba[4]; } v = {{0, 0, 0}, {0, 0}, {9, 9, 9, 9}};
    for (int i = 0; i < 40; ++i) rcore::allocVertex(&v);
    std::vector<int32_t> list(33);
    for (size_t i = 0; i < list.size(); ++i) list[i] = int32_t(i);
    size_t taken = 0;
    for (int32_t count : {1, 3, 4, 5, 8, 33}) {
        rcore::drawPrimitives(list.data(), count);
        taken += size_t(count);
        EXPECT_EQ(rcore::state().streams.indices.size(), taken) << count;
    }
    for (int32_t bad : {40, 41, -1, int32_t(0x10000000)}) {
        for (size_t at : {size_t(0), size_t(2), size_t(32)}) {
            std::vector<int32_t> wrong = list;
            wrong[at] = bad;
            rcore::drawPrimitives(wrong.data(), int32_t(wrong.size()));
            EXPECT_EQ(rcore::state().streams.indices.size(), taken) << bad << " at " << at;
        }
    }
    EXPECT_EQ(std::vector(rcore::state().streams.indices.data(), rcore::state().streams.indices.data() + 4),
              (std::vector<uint32_t>{0, 0, 1, 2}));
}

// The triangles a draw makes, corner by corner, as GL forms them: a list
// three indices at a time, a strip's every other triangle with its first
// two corners swapped.
using Triangles = std::vector<std::array<uint32_t, 3>>;
void addTriangles(Triangles& out, GLenum mode, const uint32_t* idx, int32_t n) {
    if (mode == GL_TRIANGLES)
        for (int32_t i = 0; i + 3 <= n; i += 3) out.push_back({idx[i], idx[i + 1], idx[i + 2]});
    if (mode == GL_TRIANGLE_STRIP)
        for (int32_t i = 0; i + 2 < n; ++i)
            out.push_back(i & 1 ? std::array{idx[i + 1], idx[i], idx[i + 2]} : std::array{idx[i], idx[i + 1], idx[i + 2]});
}

Triangles& drawnTriangles() {
    static Triangles t;
    return t;
}

// However the driver is called, a material's draw of a triangle list gives
// the triangles, in order and corner for corner, of the list's strips drawn
// one by one: joined strips (both kinds of turn), lone triangles, a strip
// cut at its length limit, degenerate triangles; and a list of lone
// triangles only (neighbours sharing a corner or an edge no strip turns on).
TEST_F(RecordedDisplay, TriangleListsDrawTheTrianglesOfTheirStrips) {
    std::vector<int32_t> joined = {0, 1, 2, 2, 1, 3, 3, 1, 4, 4, 5, 3, 6, 7, 8, 9, 9, 10, 10, 11, 12};
    for (int32_t t = 0; t < 70; ++t)  // a fan-free zig-zag longer than one strip may be
        joined.insert(joined.end(), {13 + t, 14 + t, 15 + t});
    std::vector<int32_t> lone = {0, 1, 2, 2, 3, 4, 2, 3, 5, 6, 7, 8, 8, 9, 10, 11};
    vgl->glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
        ASSERT_EQ(type, GLenum(GL_UNSIGNED_INT));
        addTriangles(drawnTriangles(), mode, static_cast<const uint32_t*>(indices), count);
    };
    for (const std::vector<int32_t>* each : {&joined, &lone}) {
        const std::vector<int32_t>& list = *each;
        ASSERT_TRUE(rcore::selectMaterial(rcore::getDefaultMaterial(), true));
        struct { float xyz[3]; float uv[2]; uint8_t rgba[4]; } v = {{0, 0, 0}, {0, 0}, {9, 9, 9, 9}};
        for (int i = 0; i < 13 + 72; ++i) rcore::allocVertex(&v);
        rcore::drawPrimitives(list.data(), int32_t(list.size()));
        drawnTriangles().clear();
        rcore::flushPrimitives();
        rcore::freeAllVertices();

        Triangles expected;
        triangleListToStrips(reinterpret_cast<const uint32_t*>(list.data()), int32_t(list.size()),
                             [&](const uint32_t* strip, int32_t n) { addTriangles(expected, GL_TRIANGLE_STRIP, strip, n); });
        EXPECT_EQ(drawnTriangles(), expected) << list.size();
        if (each == &joined) {
            EXPECT_GT(expected.size(), list.size() / 3) << "the strips hold degenerate triangles too";
        }
    }
}

}  // namespace

namespace {

std::vector<std::pair<GLenum, GLsizei>> gDraws;
void drawElements(GLenum mode, GLsizei count, GLenum, const void*) { gDraws.emplace_back(mode, count); }

constexpr int32_t run(GLenum mode, int32_t n) { return int32_t(uint32_t(mode + 1) << 28 | uint32_t(n)); }

// Index streams of runs (a header word of mode and count, then the
// indices) are drawn run by run, each run checked against the vertices.
TEST_F(RecordedDisplay, RunCodedStreamsDrawTheirRunsAndBadOnesAreRefused) {
    vgl->glDrawElements = drawElements;
    gDraws.clear();
    rcore::selectPrimitive(2);
    struct { float xyz[3]; float uv[2]; uint8_t rgba[4]; } v = {{0, 0, 0}, {0, 0}, {9, 9, 9, 9}};
    for (int i = 0; i < 4; ++i) rcore::allocVertex(&v);
    ASSERT_TRUE(rcore::selectMaterial(rcore::getDefaultMaterial(), false));
    const int32_t fanAndStrip[] = {run(GL_TRIANGLE_FAN, 4), 0, 1, 2, 3, run(GL_TRIANGLE_STRIP, 3), 3, 2, 1};
    rcore::drawPrimitives(fanAndStrip, 9);
    EXPECT_EQ(rcore::state().streams.indices.size(), 9u);
    const int32_t more[] = {run(GL_TRIANGLES, 3), 0, 1, 2};
    rcore::drawPrimitives(more, 4);
    EXPECT_EQ(rcore::state().streams.indices.size(), 13u);

    struct Case {
        const char* name;
        std::vector<int32_t> words;
    } refused[] = {
        {"index past the vertices", {run(GL_TRIANGLE_FAN, 3), 0, 1, 4}},
        {"run past the words", {run(GL_TRIANGLE_STRIP, 5), 0, 1, 2}},
        {"no primitive mode", {int32_t(0xF0000003u), 0, 1, 2}},
        {"a plain word where a header belongs", {run(GL_TRIANGLES, 3), 0, 1, 2, 3}},
        {"a plain list after runs", {0, 1, 2}},
    };
    for (const Case& c : refused) {
        rcore::drawPrimitives(c.words.data(), int32_t(c.words.size()));
        EXPECT_EQ(rcore::state().streams.indices.size(), 13u) << c.name;
    }
    rcore::flushPrimitives();
    EXPECT_EQ(gDraws, (std::vector<std::pair<GLenum, GLsizei>>{
                          {GL_TRIANGLE_FAN, 4}, {GL_TRIANGLE_STRIP, 3}, {GL_TRIANGLES, 3}}));

    // Runs never mix into a plain list, nor into points.
    gDraws.clear();
    ASSERT_TRUE(rcore::selectMaterial(rcore::getDefaultMaterial(), false));
    const int32_t plain[] = {0, 1, 2};
    rcore::drawPrimitives(plain, 3);
    rcore::drawPrimitives(more, 4);
    EXPECT_EQ(rcore::state().streams.indices.size(), 3u);
    rcore::flushPrimitives();
    rcore::selectPrimitive(0);
    rcore::drawPrimitives(more, 4);
    EXPECT_TRUE(rcore::state().streams.indices.empty());
}

}  // namespace
