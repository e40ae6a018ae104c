#pragma once
// A floor quad drawn through a render kit under Xvfb: 64 x 64 pixels, one
// window unit a pixel at the floor's distance of 20 with the eye at the
// origin looking along +z (so a floor unit is 1.6 pixels), a white texture
// and a normal facing the eye. Frames run as the scene drives a kit: the
// queue's frame start, the depth pass as the call is queued, then the
// lights through the render queue's flush. Client arrays with the driver's
// own extensions (the lit passes read vertex attributes).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/buffer_manager.h"
#include "engine/render/gl_table.h"
#include "engine/render/material.h"
#include "engine/render/render_kit.h"
#include "engine/render/renderer.h"
#include "engine/render/tests/pixel_frame.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/render_view.h"
#include "engine/render/scene_params.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"
#include "platform/gl/standins.h"
#include "tests/support/solid_tga.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

class LitQuadPixels : public PixelFrame {
protected:
    static constexpr int kSize = 64;
    static constexpr float kFloorZ = 20.0f;
    // Pixels per floor unit.
    static constexpr float kScale = 32.0f / kFloorZ;

    struct Pixel {
        int r, g, b;
        int brightness() const { return r + g + b; }
    };

    LitQuadPixels() : PixelFrame(kSize, kSize, "lit-quad") { rasterThreads = "2"; }

    void writeGameFiles() override {
        ::mkdir(folder.file("textures").c_str(), 0700);
        writeSolidTGA(folder.file("textures/white.tga"), 255, 255, 255);
        writeHalfMaskTGA(folder.file("textures/half_mask.tga"));
    }
    void SetUp() override {
        plat::gl::allowStandIns(false);
        PixelFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(bufferManager, nullptr);
        savedFlags_ = SceneParams::instance().flags;
        SceneParams::instance().flags = SceneParams::kNoShadows;
        setCamera();
        buildFloor();
    }
    void TearDown() override {
        SceneParams::instance().flags = savedFlags_;
        if (buffer_ && bufferManager) bufferManager->freeBuffer(buffer_);
        for (s_Material* m : materials_) rcore::derefMaterial(m);
        PixelFrame::TearDown();
        plat::gl::allowStandIns(true);
        vorn_set_game_path("");
    }

    // An 8 x 8 32-bit TGA, white, its alpha 0 in the left half (x < 4) and
    // 255 in the right: a light filter that darkens the left of its light.
    static void writeHalfMaskTGA(const std::string& path) {
        std::vector<uint8_t> bytes(18, 0);
        bytes[2] = 2;
        bytes[12] = 8, bytes[14] = 8, bytes[16] = 32, bytes[17] = 8;
        for (int i = 0; i < 64; ++i) bytes.insert(bytes.end(), {255, 255, 255, uint8_t(i % 8 < 4 ? 0 : 255)});
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // A white material of the given glossiness (percent).
    s_Material* material(const char* name, float glossiness, const char* texture = "white") {
        char text[256];
        std::snprintf(text, sizeof text,
                      "@Material \"%s\" { glossiness = %g @Layer { @Map { filename = \"%s\" mip_bias = 0 } } }",
                      name, double(glossiness), texture);
        return materialOf(text);
    }
    // The one material of a material text, kept until the test ends.
    s_Material* materialOf(const char* text) {
        std::vector<s_Material*> out;
        EXPECT_TRUE(rcore::loadMATMem(out, text, false));
        EXPECT_EQ(out.size(), 1u);
        if (out.empty()) return nullptr;
        rcore::refMaterial(out.front());
        materials_.push_back(out.front());
        return out.front();
    }

    // Lights and textures whose channels all differ from each other, so
    // that a kit that takes one channel for another shows it.
    struct ColourCase {
        const char* what;
        float light[3];
        uint8_t texture[3];
    };
    static constexpr ColourCase kColourCases[] = {
        {"orange light, white texture", {1, 0.5f, 0}, {255, 255, 255}},
        {"white light, blue texture", {1, 1, 1}, {64, 128, 255}},
        {"sky-blue light, orange texture", {0.25f, 0.5f, 1}, {255, 128, 64}},
    };
    // A material of one solid texture of the case's colour.
    s_Material* colourMaterial(const ColourCase& c, const char* name, float glossiness) {
        writeSolidTGA(folder.file(std::string("textures/") + name + ".tga"), c.texture[0], c.texture[1], c.texture[2]);
        return material(name, glossiness, name);
    }
    static void setColour(Light& light, const float (&rgb)[3]) {
        light.red = rgb[0];
        light.green = rgb[1];
        light.blue = rgb[2];
    }
    // The cases a material of the glossiness shows, each with a material of
    // its texture: with a highlight only the white texture, the highlight
    // being white.
    std::vector<std::pair<const ColourCase*, s_Material*>> colourCaseMaterials(float glossiness) {
        std::vector<std::pair<const ColourCase*, s_Material*>> cases;
        int index = 0;
        for (const ColourCase& c : kColourCases) {
            const bool whiteTexture = c.texture[0] == 255 && c.texture[1] == 255 && c.texture[2] == 255;
            if (glossiness > 0 && !whiteTexture) continue;
            const std::string name = "colour" + std::to_string(index++) + (glossiness > 0 ? "g" : "m");
            s_Material* m = colourMaterial(c, name.c_str(), glossiness);
            EXPECT_NE(m, nullptr) << c.what;
            if (m) cases.push_back({&c, m});
        }
        return cases;
    }
    // At two points of the floor where no channel saturates, each channel of
    // `got` is the white frame's scaled by the light's and the texture's
    // channel of the same name.
    static void expectChannels(const std::vector<Pixel>& white, const std::vector<Pixel>& got, const ColourCase& c,
                               int tolerance) {
        for (float x : {1.0f, 2.5f}) {
            const Pixel w = at(white, x, 1), g = at(got, x, 1);
            ASSERT_GT(w.r, 40) << x;
            ASSERT_LT(w.r, 250) << x;
            const int wc[3] = {w.r, w.g, w.b}, gc[3] = {g.r, g.g, g.b};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(gc[k], wc[k] * c.light[k] * c.texture[k] / 255.0f, tolerance)
                    << "channel " << k << " of " << g.r << " " << g.g << " " << g.b << " against white " << w.r
                    << " " << w.g << " " << w.b << " at " << x;
        }
    }

    // Positions, then normals and tangent pairs packed as bytes, then
    // texture coordinates, for a quad covering the window.
    void buildFloor() {
        const float corners[4][2] = {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
        std::vector<uint8_t> block(kTexcoordsAt + 4 * 4, 0);
        for (int v = 0; v < 4; ++v) {
            const float p[4] = {corners[v][0], corners[v][1], kFloorZ, 0.0f};
            std::memcpy(&block[size_t(v) * 16], p, sizeof p);
            // Normal (0, 0, -1) towards the eye, tangent +x, binormal +y.
            const uint8_t normal[4] = {128, 128, 0, 255}, tangent[4] = {255, 128, 128, 255},
                          binormal[4] = {128, 255, 128, 255};
            std::memcpy(&block[kNormalsAt + size_t(v) * 4], normal, 4);
            std::memcpy(&block[kNormalsAt + 16 + size_t(v) * 8], tangent, 4);
            std::memcpy(&block[kNormalsAt + 16 + size_t(v) * 8 + 4], binormal, 4);
        }
        buffer_ = bufferManager->createBuffer(uint32_t(block.size()), 0, block.data(), true);
        ASSERT_NE(buffer_, 0u);
        runStarts_[0] = indices_;
        runLengths_[0] = 6;
    }

    // A record of the floor drawn with `m`.
    ShaderCallRecord record(s_Material* m) const {
        ShaderCallRecord r;
        r.material = m;
        r.indices = indices_;
        r.runs = 1;
        r.runStarts = runStarts_;
        r.runLengths = runLengths_;
        r.primitiveMode = ShaderCallList::kTriangles;
        r.vertexCount = 4;
        r.primitiveCount = 2;
        r.positionOffset = 0;
        r.normalOffset = kNormalsAt;
        r.tangentOffset = kNormalsAt + 16;
        r.texcoordOffset = kTexcoordsAt;
        return r;
    }

    // The eye at the origin looking along +z, one window unit a pixel.
    void setCamera() { renderView.setCamera(eyeCamera(kEyeAtOrigin, 1, 1000)); }

    // A point light over the floor at height `height` (towards the eye).
    static void placeLight(Light& light, r_LightData& data, float x, float y, float height, float radius,
                           float intensity) {
        light.forward[9] = x;
        light.forward[10] = y;
        light.forward[11] = kFloorZ - height;
        for (int i = 0; i < 3; ++i) light.reverse[9 + i] = -light.forward[9 + i];
        light.radius = radius;
        light.intensity = intensity;
        data.light = &light;
        const float region[6] = {-100, -100, 0, 100, 100, 200};
        std::memcpy(data.regionBox, region, sizeof region);
        data.computeScissor(nullptr);
    }

    // Turns a light `height` above the floor's centre 60 degrees about y,
    // towards +x: light to world, then world to light.
    static void tiltTowardsPlusX(Light& light, float height) {
        constexpr float c = 0.5f, s = 0.8660254f;
        const float t = kFloorZ - height;
        const float forward[12] = {c, 0, s, 0, 1, 0, -s, 0, c, 0, 0, t};
        const float reverse[12] = {c, 0, -s, 0, 1, 0, s, 0, c, s * t, 0, -c * t};
        std::memcpy(light.forward, forward, sizeof forward);
        std::memcpy(light.reverse, reverse, sizeof reverse);
    }
    // A spot light 6 above the floor so tilted, through an all-white filter,
    // lights what lies in front of it: the floor at +x, not the floor at -x
    // behind it (where its transposed turn would face).
    static void expectLitAheadOfTiltedSpot(const std::vector<Pixel>& pixels) {
        EXPECT_GT(at(pixels, 6, 0).brightness(), 3 * 60) << at(pixels, 6, 0).r;
        EXPECT_EQ(at(pixels, -6, 0).brightness(), 0) << at(pixels, -6, 0).r;
        EXPECT_EQ(at(pixels, -6, 3).brightness(), 0) << at(pixels, -6, 3).r;
    }
    // A light over floor point (x, y), off the centre and off the diagonal:
    // bright under itself, dark where its x and y traded places or changed
    // sign would put it.
    static void expectLitUnderItselfOnly(const std::vector<Pixel>& pixels, float x, float y) {
        EXPECT_GT(at(pixels, x, y).brightness(), 3 * 150) << at(pixels, x, y).r;
        for (auto [u, v] : {std::pair{y, x}, {-x, -y}, {x, -y}, {-x, y}})
            EXPECT_EQ(at(pixels, u, v).brightness(), 0) << u << "," << v;
    }

    // Draws the frame through `kit` with the floor in material `m` lit by
    // `lights`; the pixels come back, row 0 at the top.
    std::vector<Pixel> frame(r_RenderKit& kit, s_Material* m, const std::vector<r_LightData*>& lights) {
        ShaderCallRecord r = record(m);
        const uint32_t arrays[7] = {4, buffer_, 0, buffer_, kNormalsAt, buffer_, kTexcoordsAt};
        return frame(kit, r, arrays, lights);
    }
    // The same with the call of record `r` over the stream words `arrays`.
    std::vector<Pixel> frame(r_RenderKit& kit, ShaderCallRecord& r, const uint32_t (&arrays)[7],
                             const std::vector<r_LightData*>& lights) {
        std::vector<Pixel> pixels;
        if (!Engine_beginFrame(e, 0.0, true)) {
            ADD_FAILURE() << "no frame";
            return pixels;
        }
        setCamera();
        r_RenderKit* installed = renderKit;
        renderKit = &kit;
        vgl->glDisable(GL_CULL_FACE);
        const uint8_t ambient[4] = {0, 0, 0, 255};
        TriMeshShaderCall call(&r, nullptr, kEmptyRect, arrays, ambient, 0.0f);
        renderqueue::beginQueueFrame();
        kit.beginScene();
        kit.beginDepthPass();
        renderqueue::queueAmbient(&call);
        kit.endDepthPass();
        for (r_LightData* light : lights) renderqueue::queueLit(&call, light);
        renderqueue::flushQueue(nullptr);
        readFrame();
        renderKit = installed;
        EXPECT_EQ(vgl->glGetError(), GLenum(GL_NO_ERROR));
        Engine_endFrame(e);
        pixels.resize(size_t(kSize) * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const std::vector<int> p = rgb(x, y);
                pixels[size_t(y) * kSize + size_t(x)] = {p[0], p[1], p[2]};
            }
        return pixels;
    }
    // The pixel showing floor point (x, y).
    static Pixel at(const std::vector<Pixel>& pixels, float x, float y) {
        const int px = int(kSize / 2 + x * kScale), py = int(kSize / 2 + y * kScale);
        return pixels[size_t(py) * kSize + size_t(px)];
    }

    static constexpr uint32_t kNormalsAt = 64;
    static constexpr uint32_t kTexcoordsAt = kNormalsAt + 16 + 32;
    const uint32_t indices_[6] = {0, 1, 2, 0, 2, 3};
    const uint32_t* runStarts_[1] = {nullptr};
    uint32_t runLengths_[1] = {0};
    uint32_t buffer_ = 0;
    std::vector<s_Material*> materials_;
    uint32_t savedFlags_ = 0;
};
