// The material manager: libraries indexed along the texture search path,
// materials made on demand, shared by name, and leaks named at shutdown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/material_manager.h"
#include "engine/render/renderer.h"
#include "engine/render/se_binder.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/texture_map.h"
#include "engine/runtime/array_io.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

// Binary mode brings line ends to the disk unchanged, as the definition test compares a block byte
// for byte. A failed open ends this helper with a test failure, but not the test that called it.
void writeText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Libraries in the game's "textures" folder (searched first) and in the
// game folder itself.
class MaterialManager : public ::testing::Test {
protected:
    // Lays out the files before the game path is set and leaves initialize() to the tests, since
    // one of them makes a material before the start. The log member exists before this runs, so it
    // also collects what indexing logs.
    void SetUp() override {
        ::mkdir(folder.file("textures").c_str(), 0700);
        writeText(folder.file("textures/walls.mat"), R"(// walls of the test
@Material "bad { }
@Material "brick" { sky = 1 @System {} }
// @Material "hidden" { }
@Material "shared" { flare = 1 @System {} } // @Material "late" { }
@Material "quote\"d" { portal = 1 }
@Material "zeta" { alpha_test = 1 @System {} }
)");
        // The ending in capitals must be accepted too. "shared" repeats a name of walls.mat with
        // other flags, so the flags tell which block a material came from.
        writeText(folder.file("other.MAT"), "@Material \"shared\" { no_fog = 1 }\n@Material \"own\" { }\n");
        writeText(folder.file("textures/empty.mat"), "");
        writeText(folder.file("textures/notes.mat"), "no blocks here\n");
        ::mkdir(folder.file("textures/folder.mat").c_str(), 0700);
        vorn_set_game_path(folder.path().c_str());
    }
    // Destroys the materials while the folder and the log capture still exist, as both members
    // outlive this call.
    void TearDown() override {
        materialManager().destroy();
        vorn_set_game_path("");
    }
    ScratchFolder folder{"material-manager"};
    LogCapture log;
};

TEST_F(MaterialManager, LibrariesAreIndexedAndTheFirstFoundWins) {
    s_MaterialManager& manager = materialManager();
    ASSERT_TRUE(manager.initialize());
    EXPECT_FALSE(manager.initialize());  // materials are held
    ASSERT_EQ(manager.libraries().size(), 2u);
    const MaterialLibrary& walls = *manager.libraries()[0];
    EXPECT_EQ(walls.fileName, "walls.mat");
    std::vector<std::string> names;
    for (auto& e : walls.entries) names.push_back(e.name);
    // Sorted; the commented line is not indexed, the escaped quote stays in
    // the name, and a line without its closing quote is skipped and logged.
    EXPECT_EQ(names, (std::vector<std::string>{"brick", "quote\\\"d", "shared", "zeta"}));
    EXPECT_NE(LogCapture::find("^1").find("without its quoted name"), std::string::npos);
    EXPECT_EQ(walls.entries[0].line, 3);
    // find() gives an index into the sorted entries, not a line: "zeta" is the last of four, so 3.
    // Case matters, and an unknown name gives -1.
    EXPECT_EQ(walls.find("zeta"), 3);
    EXPECT_EQ(walls.find("Zeta"), -1);

    EXPECT_EQ(manager.count(), 1);  // "Default" only: blocks are read on demand
    s_Material* shared = manager.findMaterial("shared", false);
    ASSERT_NE(shared, nullptr);
    // 0x4020 is 0x4000 from flare plus 0x20, the default back-face culling. The block in other.MAT
    // would have given 0x229.
    EXPECT_EQ(shared->flags, 0x4020u);  // from walls.mat, found first
    EXPECT_EQ(manager.findMaterial("shared", false), shared);
    s_Material* own = manager.findMaterial("own", false);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(manager.findMaterial("hidden", false), nullptr);
    EXPECT_EQ(manager.findMaterial("late", false), nullptr);

    // A library's text kept byte for byte, up to the next block.
    ArrayIO definition;
    manager.getDefinition(definition, "zeta");
    std::string text(size_t(definition.Size()), '\0');
    definition.Seek(0, 0);
    definition.read(text.data(), int32_t(text.size()), nullptr);
    EXPECT_EQ(text, "@Material \"zeta\" { alpha_test = 1 @System {} }\n");

    // The whole library: the held "shared" and new ones for the rest.
    std::vector<s_Material*> all;
    EXPECT_FALSE(manager.instantiateLibrary(all, "nosuch.mat"));
    EXPECT_TRUE(all.empty());
    // The library's name matches in any case, and the result follows the sorted entries: brick,
    // quote, shared, zeta.
    ASSERT_TRUE(manager.instantiateLibrary(all, "WALLS.MAT"));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2], shared);
    ASSERT_NE(all[0], nullptr);
    EXPECT_EQ(all[0]->flags, 0x22u);
    ASSERT_NE(all[3], nullptr);
    EXPECT_EQ(all[3]->name, "zeta");
    ASSERT_NE(all[1], nullptr);
    // The index keeps the backslash as the file has it, while the material is registered under the
    // unescaped name.
    EXPECT_EQ(all[1], manager.lookup("quote\"d"));
}

TEST_F(MaterialManager, TheEngineExportInstantiatesALibrary) {
    EngineRef* e = Engine_GetEngine();
    ASSERT_TRUE(materialManager().initialize());
    MaterialRef* out[8] = {};
    EXPECT_EQ(Engine_instantiateMATLibrary(e, out, 8, "no such.mat"), -1);
    // Success is 0, not a count. "own" sorts before "shared", and no "shared" is held yet, so it
    // is made from the named library's own block although walls.mat comes first in the search:
    // 0x229 is 0x200 for no_fog plus 0x29 for a material without layers.
    EXPECT_EQ(Engine_instantiateMATLibrary(e, out, 3, "Other.mat"), 0);
    EXPECT_STREQ(Engine_getMaterialName(e, out[0]), "own");
    EXPECT_STREQ(Engine_getMaterialName(e, out[1]), "shared");
    EXPECT_EQ(Engine_getMaterialFlags(e, out[1]), 0x229u);  // other.MAT's block
    EXPECT_EQ(out[2], nullptr);
}

TEST_F(MaterialManager, DefinitionDescriptionAndCoordinateEntries) {
    ASSERT_TRUE(materialManager().initialize());
    // The binder returns untyped addresses by name, so each cast must repeat the entry's exact
    // signature; the compiler cannot check it.
    auto definition = reinterpret_cast<void (*)(GenericIO*, const char*)>(seBinder().lookup("getMaterialDefinition"));
    auto describe = reinterpret_cast<bool (*)(s_Material*, const char*)>(seBinder().lookup("setMaterialDescription"));
    auto description = reinterpret_cast<const char* (*)(const s_Material*)>(seBinder().lookup("getMaterialDescription"));
    auto coordinate = reinterpret_cast<void (*)(float*, s_Material*, const float*)>(seBinder().lookup("getMaterialCoordinate"));
    ASSERT_TRUE(definition && describe && description && coordinate);
    ArrayIO out;
    // No library has this name, so the definition is that of a texture-only material, with the
    // name as its texture file. Quotes are escaped in both places.
    definition(&out, "a \"b\"");
    std::string text(size_t(out.Size()), '\0');
    out.Seek(0, 0);
    out.read(text.data(), int32_t(text.size()), nullptr);
    EXPECT_EQ(text, "@Material \"a \\\"b\\\"\" { @Layer { @Map { filename=\"a \\\"b\\\"\" }}}\r\n");
    s_Material* brick = materialManager().findMaterial("brick", false);
    EXPECT_EQ(description(brick), nullptr);
    EXPECT_TRUE(describe(brick, "red brick"));
    EXPECT_STREQ(description(brick), "red brick");
    EXPECT_FALSE(describe(nullptr, "x"));
    const float pixel[2] = {64, 32};
    float uv[2] = {0, 0};
    coordinate(uv, brick, pixel);  // no size known: unchanged
    EXPECT_EQ((std::vector<float>{uv[0], uv[1]}), (std::vector<float>{64, 32}));
    brick->width = 128;
    brick->height = 64;
    // With a size of 128 by 64 the pixel is divided per axis: 64 / 128 and 32 / 64 both give 0.5.
    coordinate(uv, brick, pixel);
    EXPECT_EQ((std::vector<float>{uv[0], uv[1]}), (std::vector<float>{0.5f, 0.5f}));
}

TEST_F(MaterialManager, ReadTextsReloadAndTextureOnlyMaterials) {
    s_MaterialManager& manager = materialManager();
    ASSERT_TRUE(manager.initialize());
    std::vector<s_Material*> out;
    // The last argument decides about a name already held: false returns the held material and
    // ignores the new block, true reads the block into it. "mine" therefore keeps sky (0x2)
    // through the second load and changes to flare (0x4000) with the third.
    ASSERT_TRUE(rcore::loadMATMem(out, "@Material \"mine\" { sky = 1 } @Material \"brick\" { flare = 1 }", false));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->flags & 0x2, 0x2u);
    EXPECT_EQ(out[1]->flags, 0x22u);  // the library's brick; the block's items ignored
    out.clear();
    ASSERT_TRUE(rcore::loadMATMem(out, "@Material \"mine\" { flare = 1 }", false));
    EXPECT_EQ(out[0]->flags & 0x4002, 0x2u);
    out.clear();
    ASSERT_TRUE(rcore::loadMATMem(out, "@Material \"mine\" { flare = 1 @System {} }", true));
    EXPECT_EQ(out[0]->flags, 0x4020u);
    ASSERT_NE(out[0]->passes, nullptr);  // compiled again at once
    EXPECT_FALSE(rcore::loadMATMem(out, nullptr, false));
    EXPECT_FALSE(rcore::loadMATFile(out, folder.file("none.mat").c_str(), false));

    // A texture-only material keeps every character of its name.
    const char* odd = "tex \\ \"odd\"";
    s_Material* t = manager.findMaterial(odd, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, odd);
    EXPECT_EQ(manager.findMaterial(odd, true), t);
    ASSERT_EQ(t->layers.size(), 1u);
    auto* map = static_cast<s_StaticTextureMap*>(static_cast<s_glShaderLayer*>(t->layers[0])->map);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->fileName(), odd);
    EXPECT_EQ(manager.findMaterial("", true), nullptr);
    std::string longName(600, 'n');
    ASSERT_NE(manager.findMaterial(longName.c_str(), true), nullptr);
    EXPECT_EQ(manager.findMaterial(longName.c_str(), false)->name, longName);
}

TEST_F(MaterialManager, ReferencesAndLeaksAtShutdown) {
    s_MaterialManager& manager = materialManager();
    ASSERT_TRUE(manager.initialize());
    s_Material* def = manager.defaultMaterial();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->refCount, 1);
    // A release without a reference keeps the material for the lists that
    // hold it, and "Default" keeps the manager's reference.
    s_Material* zeta = manager.findMaterial("zeta", false);
    EXPECT_EQ(manager.release(zeta), 0);
    EXPECT_TRUE(manager.isValid(zeta));
    EXPECT_EQ(manager.release(def), 1);
    EXPECT_TRUE(manager.isValid(def));
    EXPECT_EQ(manager.addRef(zeta), 1);
    // This time the count falls from one to zero, which removes the material. The pointer dangles
    // from here on and serves isValid() only as an address; the next findMaterial("zeta") has to
    // make a new one.
    EXPECT_EQ(manager.release(zeta), 0);
    EXPECT_FALSE(manager.isValid(zeta));
    EXPECT_EQ(manager.addRef(nullptr), 0);

    manager.addRef(manager.findMaterial("zeta", false));
    manager.addRef(manager.findMaterial("brick", false));
    manager.addRef(manager.findMaterial("B-texture", true));
    // Drops the line logged about the unquoted name, so that the comparison sees the output of
    // destroy() alone. The leaks are expected in name order, though the references were taken in
    // the reverse one.
    LogCapture::lines().clear();
    manager.destroy();
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(LogCapture::lines(),
              (std::vector<std::string>{"s_MaterialManager::destroy: Error - mat-list not empty:",
                                        "\tMaterial leak: B-texture", "\tMaterial leak: brick",
                                        "\tMaterial leak: zeta"}));
    EXPECT_EQ(engineFogLayer, nullptr);
    EXPECT_TRUE(manager.initialize());  // nothing held any more
}

// A mesh read before the renderer starts may name "Default": the texture-only
// material made for it goes with its last reference, and one still held at
// the start becomes the system default and is no leak at the stop.
TEST_F(MaterialManager, ADefaultMadeBeforeTheStart) {
    s_MaterialManager& manager = materialManager();
    s_Material* early = manager.findMaterial("Default", true);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(manager.addRef(early), 1);
    EXPECT_EQ(manager.release(early), 0);
    EXPECT_FALSE(manager.isValid(early));

    s_Material* held = manager.findMaterial("Default", true);
    ASSERT_NE(held, nullptr);
    manager.addRef(held);
    ASSERT_FALSE(held->layers.empty());
    EXPECT_EQ(dynamic_cast<s_glSystemLayer*>(held->layers.front()), nullptr);
    ASSERT_TRUE(manager.initialize());
    // The early object itself becomes the default, so pointers taken before the start stay valid;
    // its texture layer gives way to one system layer. The count of 2 is the test's reference plus
    // the manager's.
    EXPECT_EQ(manager.defaultMaterial(), held);
    EXPECT_EQ(held->refCount, 2);
    ASSERT_EQ(held->layers.size(), 1u);
    EXPECT_NE(dynamic_cast<s_glSystemLayer*>(held->layers.front()), nullptr);
    EXPECT_EQ(manager.release(held), 1);
    LogCapture::lines().clear();
    manager.destroy();
    EXPECT_EQ(manager.count(), 0);
    EXPECT_TRUE(LogCapture::lines().empty());
}

TEST_F(MaterialManager, BakingOnReloadAddsOneBakedLayer) {
    s_MaterialManager& manager = materialManager();
    ASSERT_TRUE(manager.initialize());
    rcore::shader_set(19, 1);
    std::vector<s_Material*> out;
    ASSERT_TRUE(rcore::loadMATMem(out, "@Material \"bumpy\" { @System {} @Layer \"bump\" { } }", false));
    ASSERT_EQ(out.size(), 1u);
    s_Material* m = out[0];
    EXPECT_EQ(m->layers.size(), 2u);
    EXPECT_EQ(m->flags & 0x2000, 0x2000u);
    // Reloading twice shows that baked layers do not pile up: the count stays 2. The block gives
    // its bump layer no function, so the 3 (multiply) at index 1 belongs to the baked layer.
    manager.reloadAll(nullptr);
    manager.reloadAll(nullptr);
    EXPECT_EQ(m->layers.size(), 2u);
    EXPECT_EQ(static_cast<s_glShaderLayer*>(m->layers[1])->function(), 3u);
    // The setting is global and would otherwise reach the tests that follow.
    rcore::shader_set(19, 0);
}

}  // namespace
