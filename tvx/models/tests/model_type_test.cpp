// Model types: the description keys as a block sets them, inheritance and
// copies (a loop refused), the replicated record with its parent and file
// name rules, and the creation data and saved record read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/models/model_type.h"
#include "tvx/models/tests/type_world.h"

namespace {

// The record of a type read by a fresh record, as a receiver reads it.
ModelTypeRecord readBack(qx_ModelType* type) {
    ModelTypeRecord& r = type->record();
    std::vector<char> bytes(size_t(r.serializeLength()));
    std::vector<char*> fixups(size_t(r.fixupCount()) + 1);
    char* cursor = bytes.data();
    char** fix = fixups.data();
    r.serialize(&cursor, &fix);
    EXPECT_EQ(cursor - bytes.data(), long(bytes.size()));
    ModelTypeRecord got;
    const char* in = bytes.data();
    EXPECT_TRUE(got.unserialize(&in, bytes.data() + bytes.size()));
    EXPECT_EQ(in, bytes.data() + bytes.size());
    return got;
}

}  // namespace

TEST(ModelTypeDescription, KeysSetTheirFieldsAsTheBlockGivesThem) {
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    struct Case {
        const char* block;
        std::function<bool(qx_ModelType&)> holds;
    };
    const Case cases[] = {
        {"movement_class = \"TOTALLY_MOTIONLESS\"", [](qx_ModelType& t) { return t.movementClass() == 0; }},
        {"movement_class = TOTALLY_MOTIONLESS", [](qx_ModelType& t) { return t.movementClass() == 3; }},
        {"movement_class = NEARLY_MOTIONLESS movement_class = DYNAMIC",
         [](qx_ModelType& t) { return t.movementClass() == 0 && t.flags() == ModelTypeRecord::kDefaultFlags; }},
        {"movement_class = SIDEWAYS", [](qx_ModelType& t) { return t.movementClass() == 0; }},
        {"weight = 220", [](qx_ModelType& t) { return std::fabs(t.mass - 100.0f) < 1e-4f; }},
        {"mass = 3.5", [](qx_ModelType& t) { return t.mass == 3.5f; }},
        {"encumbrance = 50", [](qx_ModelType& t) { return t.encumbrance == 0.5f; }},
        {"lighting_level = 9", [](qx_ModelType& t) { return t.lightingLevel() == 1; }},
        {"track_options = \"Velocity|HIDDEN\"",
         [](qx_ModelType& t) { return ((t.flags() >> 10) & 63u) == 0x3Au && (t.flags() & 0x10000u); }},
        {"Physics = 1 physics2 = 1", [](qx_ModelType& t) { return (t.flags() & 1u) == 0; }},
        {"physics = 1 autoface = 1 pickup_bob = 7", [](qx_ModelType& t) { return (t.flags() & 0xFu) == 0xBu; }},
        {"cast_shadows = 0", [](qx_ModelType& t) { return (t.flags() & 0x10000u) == 0; }},
        {"physics = \"1\"", [](qx_ModelType& t) { return (t.flags() & 1u) == 0; }},
        {"ADD_EFFECT = \"sparks\" add_effect = \"smoke\"",
         [](qx_ModelType& t) { return t.effects() == std::vector<std::string>{"sparks", "smoke"}; }},
        {"add_effect = \"a\" add_effect = \"b\" add_effect = \"a\" removeEffect(\"a\")",
         [](qx_ModelType& t) { return t.effects() == std::vector<std::string>{"b"}; }},
        {"add_effect = \"a\" clearEffects()", [](qx_ModelType& t) { return t.effects().empty(); }},
        {"give_armour = \"vest,helmet\"",
         [](qx_ModelType& t) { return t.giveArmour.size() == 2 && t.giveArmour[1] == "helmet" && t.givesItems(); }},
        {"give_ammo_type = 2.9 give_ammo_count = 3.9",
         [](qx_ModelType& t) { return t.giveAmmoType == 2 && t.giveAmmoCount == 3 && t.givesItems(); }},
        // Give keys that name no ammunition word, or counts no word holds,
        // are refused and keep their value.
        {"give_ammo_type = 10 give_ammo_type2 = 9.5",
         [](qx_ModelType& t) { return t.giveAmmoType == -1 && t.giveAmmoType2 == 9; }},
        {"give_ammo_type = 4 give_ammo_type = -1", [](qx_ModelType& t) { return t.giveAmmoType == -1; }},
        {"give_ammo_type = -2 give_ammo_count = -3.9 give_ammo_count2 = 70000",
         [](qx_ModelType& t) { return t.giveAmmoType == -1 && t.giveAmmoCount == 0 && t.giveAmmoCount2 == 0; }},
        {"give_ammo_count = 65535 health_count = 100000 stamina_max = -100000",
         [](qx_ModelType& t) { return t.giveAmmoCount == 65535 && t.healthCount == 0 && t.staminaMax == 100; }},
        {"health_max = 250", [](qx_ModelType& t) { return t.healthMax == 250 && !t.givesItems(); }},
        {"bbox_max_x = 40.7 bbox_min_z = -2",
         [](qx_ModelType& t) { return t.record().box[0] == 40 && t.record().box[5] == -2 && t.record().box[1] == -16; }},
        {"gravity = 0.25 respawn_time = 3 blocking = 1 bounciness = 0.5",
         [](qx_ModelType& t) { return t.gravity == 0.25f && t.respawnTime == 3 && t.blocking && t.bounciness == 0.5f; }},
        {"filename = \"\" mat_map = \"red\" random_bounce = 2 random_bounce_spin = 3",
         [](qx_ModelType& t) {
             return t.filename().empty() && t.record().matMap == "red" && t.record().randomBounce == 2 &&
                    t.record().randomBounceSpin == 3;
         }},
        {"", [](qx_ModelType& t) {
             return t.giveAmmoType == -1 && t.healthMax == 100 && t.mass == 100.0f && t.respawnTime == 10.0f &&
                    t.flags() == 0x11800u && t.gravity == 1.0f && !t.givesItems();
         }},
    };
    for (const Case& c : cases) {
        // Without a folder of its name, the end of the block logs and loads nothing.
        qx_ModelType* t = w.describe("plain", std::string("filename = \"\"\n") + c.block);
        EXPECT_TRUE(c.holds(*t)) << c.block;
    }
}

TEST(ModelTypeDescription, MaterialMapsStopAtThirtyOne) {
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    std::string block = "filename = \"\"\n";
    for (int i = 0; i < 32; ++i) block += "@MaterialMap \"map" + std::to_string(i) + "\" { }\n";
    testing::internal::CaptureStderr();
    qx_ModelType* t = w.describe("painted", block);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Too many material map definitions for model painted"), std::string::npos) << err;
    EXPECT_EQ(t->materialMaps().size(), 31u);
    EXPECT_EQ(t->findMaterialMap("MAP0"), 1);
    EXPECT_EQ(t->findMaterialMap("map30"), 31);
    EXPECT_EQ(t->findMaterialMap("map31"), 0);
    EXPECT_STREQ(t->getMaterialMap(2), "map1");
    EXPECT_EQ(t->getMaterialMap(0), nullptr);
    EXPECT_EQ(t->getMaterialMap(32), nullptr);
}

TEST(ModelTypeInheritance, CopiesDescriptionValuesButNotNameOrOwnLooks) {
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    qx_ModelType* base = w.describe("base", "filename = \"base.mf\" mass = 7 physics = 1 bbox_max_z = 30 "
                                            "mat_map = \"blue\" blocking = 1 random_bounce = 4 add_effect = \"glow\" "
                                            "give_mod = \"haste\" health_max = 5");
    qx_ModelType* child = w.describe("child", "inherit(\"base\") mass = 9");
    EXPECT_EQ(child->record().liveParent(), base);
    EXPECT_EQ(child->mass, 9.0f);
    EXPECT_EQ(child->flags() & 1u, 1u);
    EXPECT_EQ(child->record().box[4], 30);
    EXPECT_EQ(child->filename(), "base.mf");
    EXPECT_EQ(child->giveMod, "haste");
    EXPECT_EQ(child->healthMax, 5);
    EXPECT_EQ(child->effects(), std::vector<std::string>{"glow"});
    EXPECT_EQ(child->name(), "child");
    EXPECT_TRUE(child->record().matMap.empty());
    EXPECT_FALSE(child->blocking);
    EXPECT_EQ(child->record().randomBounce, 0.0f);
    EXPECT_STREQ(child->getBaseTypeName(), "base");
    EXPECT_TRUE(child->inheritsFrom("BASE"));
    EXPECT_FALSE(base->inheritsFrom("child"));

    qx_ModelType* copy = w.describe("copy", "copy(\"base\")");
    EXPECT_EQ(copy->mass, 7.0f);
    EXPECT_EQ(copy->record().liveParent(), nullptr);
    EXPECT_STREQ(copy->getBaseTypeName(), "copy");
    // A parent that dies ends the chain.
    base->destroy();
    EXPECT_STREQ(child->getBaseTypeName(), "child");
    EXPECT_EQ(child->record().liveParent(), nullptr);
}

TEST(ModelTypeInheritance, UnknownTypesAndLoopsAreRefusedWhenDefined) {
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    qx_ModelType* lone = w.describe("lone", "filename = \"\" inherit(\"nowhere\") copy(\"nowhere\") mass = 2");
    EXPECT_EQ(lone->record().liveParent(), nullptr);
    EXPECT_EQ(lone->mass, 2.0f);
    // A type registers when made, so its own name would make it its parent.
    qx_ModelType* self = w.describe("self", "filename = \"\" inherit(\"self\")");
    EXPECT_EQ(self->record().liveParent(), nullptr);
    // A type the parent descends from cannot become the parent's child.
    qx_ModelType* a = w.describe("a", "filename = \"\"");
    qx_ModelType* b = w.describe("b", "filename = \"\" inherit(\"a\")");
    const std::string again = "inherit(\"b\")";
    GodFileReader().readBuffer(a, again.data(), int32_t(again.size()));
    EXPECT_EQ(a->record().liveParent(), nullptr);
    EXPECT_EQ(b->record().liveParent(), a);
    EXPECT_STREQ(b->getBaseTypeName(), "a");
    EXPECT_STREQ(a->getBaseTypeName(), "a");
}

// A received record may name any type as the parent, the receiver itself
// or one descending from it included: each would make the chain a loop that
// every walk up it follows for ever.
TEST(ModelTypeRecord, AParentThatIsOrDescendsFromTheReceiverIsRefused) {
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    qx_ModelType* a = w.describe("a", "filename = \"\"");
    qx_ModelType* b = w.describe("b", "filename = \"\" inherit(\"a\")");
    qx_ModelType* c = w.describe("c", "filename = \"\" inherit(\"b\")");
    qx_ModelType* lone = w.describe("lone", "filename = \"\"");
    // The records of b and c name a and b.
    for (qx_ModelType* sender : {b, c}) {
        ModelTypeRecord& r = sender->record();
        std::vector<char> bytes(size_t(r.serializeLength()));
        std::vector<char*> fixups(size_t(r.fixupCount()) + 1);
        char* cursor = bytes.data();
        char** fix = fixups.data();
        r.serialize(&cursor, &fix);
        const char* in = bytes.data();
        EXPECT_FALSE(a->record().unserialize(&in, bytes.data() + bytes.size())) << sender->name();
        EXPECT_EQ(a->record().liveParent(), nullptr) << sender->name();
        EXPECT_STREQ(a->getBaseTypeName(), "a");
        EXPECT_FALSE(a->inheritsFrom("c"));
        // Another type takes the same record as its parent link.
        in = bytes.data();
        EXPECT_TRUE(lone->record().unserialize(&in, bytes.data() + bytes.size())) << sender->name();
        EXPECT_STREQ(lone->getBaseTypeName(), "a");
    }
    EXPECT_TRUE(c->inheritsFrom("A"));
}

TEST(ModelTypeRecord, SendsOnlyWhatDiffersAndTheReceiverFillsTheRest) {
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    qx_ModelType* base = w.describe("base", "filename = \"kit.mf\" physics = 1 bbox_min_y = -40 mat_map = \"m\" "
                                            "random_bounce = 1.5");
    struct Case {
        const char* name;
        const char* block;
        uint32_t mask;
        const char* filename;
    };
    const Case cases[] = {
        // No parent and the folder named after the type: nothing but the name.
        {"plain", "", 0, "plain"},
        {"moved", "filename = \"elsewhere.mf\"", ModelTypeRecord::kFilename, "elsewhere.mf"},
        {"looks", "filename = \"looks\" autoface = 1 bbox_max_x = 8 random_bounce_spin = 2",
         ModelTypeRecord::kFlags | ModelTypeRecord::kBox | ModelTypeRecord::kRandomBounceSpin, "looks"},
        // A child that keeps its parent's folder does not send it.
        {"child", "inherit(\"base\")", ModelTypeRecord::kHasParent | ModelTypeRecord::kMatMap | ModelTypeRecord::kRandomBounce,
         "kit.mf"},
        {"own", "inherit(\"base\") filename = \"own.mf\" mat_map = \"m\" random_bounce = 1.5",
         ModelTypeRecord::kHasParent | ModelTypeRecord::kFilename, "own.mf"},
    };
    for (const Case& c : cases) {
        qx_ModelType* t = w.describe(c.name, c.block);
        const ModelTypeRecord got = readBack(t);
        EXPECT_EQ(got.mask, c.mask) << c.name;
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.filename, c.filename) << c.name;
        EXPECT_EQ(got.flags, t->flags()) << c.name;
        EXPECT_EQ(std::memcmp(got.box, t->record().box, sizeof got.box), 0) << c.name;
        EXPECT_EQ(got.matMap, t->record().matMap) << c.name;
        EXPECT_EQ(got.randomBounce, t->record().randomBounce) << c.name;
        EXPECT_EQ(got.randomBounceSpin, t->record().randomBounceSpin) << c.name;
    }
    // A parent that died before the record went out leaves a parentless one.
    qx_ModelType* orphan = w.describe("orphan", "inherit(\"base\")");
    base->destroy();
    const ModelTypeRecord got = readBack(orphan);
    EXPECT_EQ(got.mask & ModelTypeRecord::kHasParent, 0u);
    EXPECT_EQ(got.filename, "kit.mf");
    EXPECT_EQ(got.flags & 1u, 1u);
}

TEST(ModelTypeRecord, CreationDataAndSavedRecordReadBackAndRefuseEveryCut) {
    TypeWorld w;
    ASSERT_TRUE(w.ok);
    w.describe("base", "filename = \"\" bbox_max_y = 12");
    qx_ModelType* t = w.describe("sent", "inherit(\"base\") filename = \"\" gravity = 0.5 mass = 31 give_weapon = \"axe\" "
                                         "give_armour = \"a,b\" health_count = 4 stamina_max = 9 add_effect = \"e\" "
                                         "respawn_time = 2.5 blocking = 1 bounciness = 0.25 give_ammo_type2 = 3");
    const std::vector<char> creation = creationRecord(t);
    {
        const char* cursor = creation.data();
        auto got = hold(new PlainModelType(&cursor, creation.data() + creation.size(), false, true));
        w.kept.push_back(got);
        ASSERT_NE(got->getMainVersion(), nullptr);
        EXPECT_EQ(got->owner(), w.scene.get());
        EXPECT_EQ(got->name(), "sent");
        EXPECT_EQ(got->record().liveParent(), w.scene->findModelType("base"));
        EXPECT_EQ(got->record().box[2], 12);
        EXPECT_EQ(got->gravity, 0.5f);
        // What does not replicate stays zero on the receiver.
        EXPECT_EQ(got->mass, 0.0f);
        EXPECT_EQ(got->giveAmmoType, 0);
    }
    expectCutsRefused<PlainModelType>(creation, creation.size(), false);
    const std::vector<char> saved = savedRecord(t);
    {
        const char* cursor = saved.data();
        auto got = hold(new PlainModelType(&cursor, saved.data() + saved.size(), true, true));
        w.kept.push_back(got);
        EXPECT_EQ(cursor, saved.data() + saved.size());
        EXPECT_EQ(got->mass, 31.0f);
        EXPECT_EQ(got->giveWeapon, "axe");
        EXPECT_EQ(got->giveArmour, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(got->healthCount, 4);
        EXPECT_EQ(got->staminaMax, 9);
        EXPECT_EQ(got->giveAmmoType2, 3);
        EXPECT_EQ(got->respawnTime, 2.5f);
        EXPECT_TRUE(got->blocking);
        EXPECT_EQ(got->bounciness, 0.25f);
        EXPECT_EQ(got->effects(), std::vector<std::string>{"e"});
        EXPECT_EQ(got->gravity, 0.5f);
        EXPECT_EQ(got->record().box[2], 12);
    }
    expectCutsRefused<PlainModelType>(saved, size_t(t->_saveSerializeLength()), true);
}
