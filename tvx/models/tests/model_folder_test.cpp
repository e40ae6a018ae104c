// Model folders written by the content tool, loaded by a type: strings,
// joint names, animation names, collision materials, the folder's own
// description and lights; the edge cases of the joint tree; damaged folders
// refused whole; the hit mesh kept only by a server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/shared/light.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pipes.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/role_game.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/tests/type_world.h"
#include "tvx/scene/collision_map.h"
#include "vorn2/multifile.h"

namespace {

// Writes the description and builds the folder with the content tool; its
// path.
std::string buildFolder(const ScratchFolder& scratch, const std::string& description, const std::string& name) {
    const std::string text = scratch.file(name + ".txt"), path = scratch.file(name);
    std::ofstream(text) << description;
    EXPECT_EQ(runLevelbuild(text, path), 0) << text;
    return path;
}

std::string quoted(const std::string& path) { return "filename = \"" + path + "\"\n"; }

constexpr const char* kSkeleton = R"(modelfolder
strings spare
joint root
joint body kind 0 data 0
joint arm under body kind 1 data 0
joint hand under arm kind 16 data s1:gate text patrol(joint);
joint body kind 2
joint tail kind 1026 data 1
links
link hand : arm -1 body
anims
walk.dan stroll
run.dan
missing.dan
end
materials
@Material "stone" { absorb_projectiles = 1 addDamageEffect("fire|ice", "scorch") addDamageEffect("ice", "frost") }
@Material "mud" { }
mass = 44
end
load
@MaterialMap "red" { }
@MaterialMap "blue" { }
gravity = 0.5
end
light lamp at 1 2 3
light glow at 0 0 9 colour 1 0 0 1
)";

void putWord(std::vector<uint8_t>& out, uint32_t w) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(w >> (8 * k)));
}

// Writes a model folder of the named entries' bytes as they are.
void writeFolder(const std::string& path, const std::vector<std::pair<const char*, std::vector<uint8_t>>>& entries) {
    GenericIORef* file = new_FileIO(path.c_str(), 0x0002 | 0x0100 | 0x0200 | 0x8000);
    MultiFileRef* out = new_MultiFile_GenericIO(file, 0x0002);
    for (const auto& [name, bytes] : entries) {
        GenericIORef* e = MultiFile_WriteFile(out, name, 0);
        GenericOI_write(e, bytes.data(), int32_t(bytes.size()));
        MultiFile_CloseFile(out, e);
    }
    delete_MultiFile(out);
    delete_GenericIO(file);
}

}  // namespace

TEST(ModelFolder, ABuiltFolderGivesItsTypeEveryEntry) {
    ScratchFolder scratch("modelfolder");
    for (const auto& [name, length] : {std::pair<std::string, int>{"walk.dan", 500}, {"run.dan", 250}}) {
        std::ofstream(scratch.file(name + ".txt"))
            << "animation\ntrack root duration " << length << " loop 1\nkey 0 0 0 0 0 0 0\n";
        ASSERT_EQ(runLevelbuild(scratch.file(name + ".txt"), scratch.file(name)), 0) << name;
    }
    {
        InFolder in(scratch.path());
        ASSERT_TRUE(plat::fileExists("walk.dan"));
        qx_ModelType::openAnimationList();
    }
    const std::string path = buildFolder(scratch, kSkeleton, "skeleton.mf");

    TypeWorld w;
    ASSERT_TRUE(w.ok);
    NamedEffect* fire = w.effect("frost");
    qx_ModelType* t = w.describe("skeleton", quoted(path) + "mass = 3");
    EXPECT_EQ(t->strings().get(0), RefString("spare"));
    // Joint ids are pre-order positions; a later record of a name wins.
    EXPECT_EQ(t->jointRecords().count(), 6);
    EXPECT_EQ(t->findJointId("root"), 0);
    EXPECT_EQ(t->findJointId("ROOT"), 0);
    EXPECT_EQ(t->findJointId("arm"), 2);
    EXPECT_EQ(t->findJointId("Arm"), -1);
    EXPECT_EQ(t->findJointId("body"), 4);
    EXPECT_EQ(t->findJointId("tail"), 5);
    EXPECT_STREQ(t->getJointName(3), "hand");
    EXPECT_EQ(t->getJointName(1), nullptr);
    ASSERT_EQ(t->jointRecords().links().size(), 1u);
    EXPECT_EQ(t->jointRecords().links()[0].joint, 3);
    EXPECT_EQ(t->jointRecords().links()[0].targets, (std::vector<int32_t>{2, -1, 1}));
    const JointRecord& hand = t->jointRecords().record(3);
    EXPECT_EQ(hand.kind(), 16);
    EXPECT_EQ(t->strings().get(hand.i32(80) - 1), RefString("gate"));
    EXPECT_EQ(t->strings().get(hand.textIndex()), RefString("patrol(joint);"));
    // Animations by the folder's names, into the game's list.
    ASSERT_EQ(t->animations().count(), 2);
    EXPECT_EQ(t->animations().nameAt(0), RefString("run.dan"));
    EXPECT_EQ(t->animations().nameAt(1), RefString("stroll"));
    EXPECT_NE(t->animations().get(t->animations().find("stroll", true)), nullptr);
    // The folder's descriptions are read into the type, after the block's
    // own keys and without loading the folder again.
    EXPECT_EQ(t->mass, 44.0f);
    EXPECT_EQ(t->gravity, 0.5f);
    EXPECT_EQ(t->findMaterialMap("Blue"), 2);
    ASSERT_EQ(t->collisionMaterials().size(), 2u);
    qx_CollisionMat* stone = t->collisionMaterials()[0];
    EXPECT_EQ(stone->name(), "stone");
    EXPECT_TRUE(stone->absorbsProjectiles());
    EXPECT_FALSE(t->collisionMaterials()[1]->absorbsProjectiles());
    ASSERT_EQ(stone->damageEffects().size(), 2u);
    EXPECT_EQ(stone->damageEffects()[0].mask, 3u);
    EXPECT_EQ(stone->damageEffects()[1].mask, 2u);
    // The first matching entry's name does not resolve, so the second's
    // effect answers; each name is looked up once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(stone->getEventEffect(2), fire);
    EXPECT_EQ(stone->getEventEffect(2), fire);
    EXPECT_EQ(stone->getEventEffect(4), nullptr);
    const std::string missing = testing::internal::GetCapturedStderr();
    EXPECT_EQ(missing, "Could not find effect scorch\n");
    EXPECT_TRUE(stone->damageEffects()[0].effectName.empty());
    // Lights are read on request.
    EXPECT_TRUE(t->lights().empty());
    ASSERT_TRUE(t->loadLights(path.c_str()));
    ASSERT_EQ(t->lights().size(), 2u);
    EXPECT_FALSE(t->loadLights(scratch.file("nothing").c_str()));
    EXPECT_EQ(t->lights().size(), 2u);
    qx_ModelType::closeAnimationList();
}

TEST(ModelFolder, EdgesOfTheJointTree) {
    ScratchFolder scratch("modelfolder");
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    // Only JOINTS2.BIN: names are empty, "Root" is still 0.
    const std::string bare = buildFolder(scratch, "modelfolder\njoint a\njoint b\nomit STRINGS.BIN\n", "bare.mf");
    qx_ModelType* t = w.describe("bare", quoted(bare));
    EXPECT_EQ(t->strings().count(), 0);
    EXPECT_EQ(t->jointRecords().count(), 2);
    EXPECT_EQ(t->findJointId("root"), 0);
    EXPECT_STREQ(t->getJointName(1), "");
    EXPECT_EQ(t->findJointId("a"), -1);
    // A name index of -1, a link section whose flag is 0, and none at all.
    const std::string plain = buildFolder(scratch, "modelfolder\njoint a\njoint b nameindex -1\nlinks flag 0\nlink b : a\n",
                                          "plain.mf");
    t = w.describe("plain", quoted(plain));
    EXPECT_EQ(t->findJointId("a"), 0);
    EXPECT_STREQ(t->getJointName(1), "");
    EXPECT_TRUE(t->jointRecords().links().empty());
    // An empty text in the string table, between two others.
    const std::string empty = buildFolder(
        scratch, "modelfolder\njoint a nameindex 2\nentry STRINGS.BIN 3 0 0 0 1 0 0 0 97 0 0 0 0 1 0 0 0 98\n", "empty.mf");
    t = w.describe("empty", quoted(empty));
    ASSERT_EQ(t->strings().count(), 3);
    EXPECT_EQ(t->strings().get(1), RefString(""));
    EXPECT_EQ(t->findJointId("b"), 0);
    const std::string unknown = buildFolder(scratch, "modelfolder\njoint a kind 5\njoint b kind 18\n", "unknown.mf");
    t = w.describe("unknown", quoted(unknown));
    EXPECT_EQ(t->jointRecords().record(1).kind(), 18);
    // The folder's end does not load the folder again, however it is read.
    const std::string self = buildFolder(scratch, "modelfolder\nload\nmass = 2\nend\nmaterials\nmass = 5\nend\n", "self.mf");
    t = w.describe("self", quoted(self));
    EXPECT_EQ(t->mass, 2.0f);
    // A folder that is missing is named on the error stream.
    testing::internal::CaptureStderr();
    t = w.describe("gone", quoted(scratch.file("gone.mf")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Couldn't open " + scratch.file("gone.mf")), std::string::npos);
    EXPECT_EQ(t->jointRecords().count(), 0);
}

TEST(ModelFolder, ALargeJointTableNamesEachJointByItsLastRecord) {
    // A root over 30,000 joints named from 20,000 texts, most of them used
    // more than once, two of them the same text at two places.
    constexpr int32_t kJoints = 30000, kTexts = 20000;
    std::vector<uint8_t> strings, joints;
    putWord(strings, kTexts);
    std::vector<std::string> texts;
    for (int32_t k = 0; k < kTexts; ++k) {
        texts.push_back(k == kTexts - 1 ? texts[7] : "j" + std::to_string(k));
        putWord(strings, uint32_t(texts.back().size()));
        strings.insert(strings.end(), texts.back().begin(), texts.back().end());
    }
    std::map<std::string, int32_t> last;
    for (int32_t i = 0; i < kJoints; ++i) {
        const int32_t text = int32_t((int64_t(i) * 7919) % kTexts);
        const size_t at = joints.size();
        joints.resize(at + 80, 0);
        joints[at] = 80;
        joints[at + 10] = 0xFF, joints[at + 11] = 0xFF;  // plain joints: no kind data
        if (i == 0) joints[at + 8] = uint8_t((kJoints - 1) & 0xFF), joints[at + 9] = uint8_t((kJoints - 1) >> 8);
        joints[at + 20] = uint8_t(text & 0xFF), joints[at + 21] = uint8_t(text >> 8);
        last[texts[size_t(text)]] = i;
    }
    ScratchFolder scratch("modelfolder");
    const std::string path = scratch.file("large.mf");
    writeFolder(path, {{"STRINGS.BIN", strings}, {"JOINTS2.BIN", joints}});
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    qx_ModelType* t = w.describe("large", quoted(path));
    ASSERT_EQ(t->jointRecords().count(), kJoints);
    // "j7" is also text 19,999: the last record of either place wins.
    for (const auto& [name, index] : last) ASSERT_EQ(t->findJointId(name.c_str()), index) << name;
    EXPECT_EQ(t->findJointId("j"), -1);
    EXPECT_EQ(t->findJointId("j20000"), -1);
    // Joints 1 and 20,001 share a name; only the later is named.
    EXPECT_EQ(t->getJointName(1), nullptr);
    EXPECT_STREQ(t->getJointName(20001), "j7919");
}

TEST(ModelFolder, ADamagedFolderIsRefusedWhole) {
    ScratchFolder scratch("modelfolder");
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    std::string deep = "modelfolder\njoint j0\n";
    for (int i = 1; i <= 130; ++i) deep += "joint j" + std::to_string(i) + " under j" + std::to_string(i - 1) + "\n";
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"a record shorter than its head", "joint a\njoint b size 79\n"},
        {"a record past the entry", "joint a\njoint b size 100000\n"},
        {"a negative child count", "joint a children -1\n"},
        {"more children than records", "joint a\njoint b children 3\n"},
        {"a start joint without its start data", "joint a\njoint b kind 13 data 1 2\n"},
        {"a map entity joint without its value", "joint a kind 20 data 0 0\n"},
        {"a link of a joint past the tree", "joint a\njoint b\nlinks\nlink 2 : a\n"},
        {"a link to a joint past the tree", "joint a\njoint b\nlinks\nlink a : 7\n"},
        {"more link entries than there are", "joint a\nlinks count 3\nlink a : a\n"},
        {"a link count past the entry", "joint a\nlinks\nlink a : a\ncut JOINTS2.BIN 92\n"},
        {"a tree deeper than it may be", deep.substr(std::string("modelfolder\n").size())},
        {"a cut string table", "strings one two\njoint a\ncut STRINGS.BIN 9\n"},
        {"an empty joint entry", "joint a\ncut JOINTS2.BIN 0\n"},
    };
    for (const Case& c : cases) {
        const std::string path = buildFolder(scratch, "modelfolder\n" + c.body + "materials\n@Material \"m\" { }\nend\n",
                                             "bad.mf");
        qx_ModelType* t = w.describe("bad", "filename = \"\"");
        t->record().filename = path;
        EXPECT_FALSE(t->loadModelFolder()) << c.what;
        EXPECT_EQ(t->jointRecords().count(), 0) << c.what;
        EXPECT_EQ(t->strings().count(), 0) << c.what;
        EXPECT_TRUE(t->collisionMaterials().empty()) << c.what;
        EXPECT_FALSE(t->hasJoints()) << c.what;
    }
    // A light file without its whole header, or with fewer lights than it
    // counts, leaves the lights as they were.
    qx_ModelType* t = w.describe("lit", "filename = \"\"");
    const std::string two = buildFolder(scratch, "modelfolder\nlight a\nlight b\n", "two.mf");
    ASSERT_TRUE(t->loadLights(two.c_str()));
    for (const char* body : {"light a\ncut LIGHTS2.BIN 8\n", "light a\nlight b\ncut LIGHTS2.BIN 400\n",
                             "entry LIGHTS2.BIN 4 0 0 0 0 0 0 0 0 0 0 0\n",
                             "entry LIGHTS2.BIN 12 0 0 0 1 0 0 0 1 16 0 0\n"}) {
        const std::string path = buildFolder(scratch, std::string("modelfolder\n") + body, "badlights.mf");
        EXPECT_FALSE(t->loadLights(path.c_str())) << body;
        EXPECT_EQ(t->lights().size(), 2u) << body;
    }
    // A format without records gives its count of default lights, whatever
    // bytes follow the header.
    for (const char* body : {"entry LIGHTS2.BIN 12 0 0 0 1 0 0 0 3 0 0 0\n",
                             "entry LIGHTS2.BIN 12 0 0 0 1 0 0 0 3 0 0 0 9 9 9\n"}) {
        const std::string path = buildFolder(scratch, std::string("modelfolder\n") + body, "defaultlights.mf");
        ASSERT_TRUE(t->loadLights(path.c_str())) << body;
        ASSERT_EQ(t->lights().size(), 3u) << body;
        for (const Light* light : t->lights()) {
            EXPECT_EQ(light->radius, 256.0f);
            EXPECT_EQ(light->flags, 2u);
        }
    }
}

TEST(ModelFolder, ANamePeersOrSavesGiveOpensOnlyARegularFileInTheGameFolder) {
    ScratchFolder scratch("modelfolder_named");
    const std::string outside = buildFolder(scratch, kSkeleton, "skeleton.mf");
    const std::string game = scratch.file("game");
    std::filesystem::create_directories(game + "/sub.mf");
    std::filesystem::copy_file(outside, game + "/skeleton.mf");
    std::filesystem::create_symlink(outside, game + "/link.mf");
    // A pipe: its open would wait for a writer for good.
    const std::string pipe = "\\\\.\\pipe\\models-" + std::to_string(plat::processId());
    const int reader = plat::listenPipe(pipe.c_str());
    ASSERT_GE(reader, 0);
    struct Case {
        const char* what;
        std::string folder, name;
        bool loads;
    };
    const Case cases[] = {
        {"a folder in the game folder", game, "skeleton.mf", true},
        {"the same by its whole path", game, game + "/skeleton.mf", true},
        {"a file outside the game folder", game, "../skeleton.mf", false},
        {"the same by its whole path", game, outside, false},
        {"a link that leads out", game, "link.mf", false},
        {"a folder", game, "sub.mf", false},

        {"a pipe's name", game, pipe, false},
        {"a pipe in the game folder", plat::runtimeFolder(), "pipe.models-" + std::to_string(plat::processId()), false},
    };
    TypeWorld w;
    for (const Case& c : cases) {
        InFolder in(c.folder);
        // As a peer's type arrives; a saved game's is loaded alike.
        qx_ModelType* t = w.describe("peer", "filename = \"\"");
        t->record().filename = c.name;
        t->createdFrom(nullptr);
        EXPECT_EQ(t->hasJoints(), c.loads) << c.what;
        EXPECT_EQ(t->filename().empty(), !c.loads) << c.what;
    }
    // A name of nothing stays: its open fails at once.
    qx_ModelType* missing = w.describe("peer", "filename = \"\"");
    missing->record().filename = "../missing.mf";
    missing->createdFrom(nullptr);
    EXPECT_FALSE(missing->hasJoints());
    EXPECT_EQ(missing->filename(), "../missing.mf");
    plat::closeFile(reader);
    plat::removeFile(pipe.c_str());
    // A description is the game's own: its name is opened as it is given.
    EXPECT_TRUE(w.describe("own", quoted(outside))->hasJoints());
}

TEST(ModelFolder, OnlyAServerKeepsTheHitMesh) {
    ScratchFolder scratch("modelfolder");
    const std::string path = buildFolder(scratch,
                                         "modelfolder\njoint a\nhitmesh\nbound body category 2 touch 1 block 1\n"
                                         "  box -0.5 -0.5 0 0.5 0.5 2\nend\n",
                                         "hit.mf");
    for (bool server : {true, false}) {
        // The game's world stands unconstructed beside the test's.
        auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(server));
        TypeWorld w;
        qx_ModelType* t = w.describe("hit", quoted(path));
        EXPECT_EQ(t->jointRecords().count(), 1);
        EXPECT_EQ(t->hitMesh().empty(), !server) << server;
        if (!server) continue;
        GenericIORef* io = new_ArrayIO(true, 64);
        GenericOI_write(io, t->hitMesh().data(), int32_t(t->hitMesh().size()));
        GenericOI_Seek(io, 0, 0);
        auto* map = new qx_CollisionMap;
        map->ref();
        EXPECT_TRUE(map->read(io, nullptr, false, nullptr, 0, nullptr));
        EXPECT_EQ(map->bounds.size(), 1u);
        map->deref();
        delete_GenericIO(io);
    }
}
