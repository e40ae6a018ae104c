// Effect types from description blocks: every key with its value kind and
// case rules, the defaults, the "addLight" entries, nested blocks as inline
// children, the game-data digest of everything read, and the names resolved
// into references, cycles left out.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tvx/effects/tests/effect_world.h"
#include "tvx/framework/game_data_digest.h"
#include "tvx/scene/level_scene.h"

namespace {

// Binary mode keeps line ends as they are in the file. A file that can't be opened gives an empty
// string here, not an error.
std::string fixture() {
    std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tvx/effects/tests/data/effects.god", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives null for a null type, an empty list or a dead first reference, so callers can chain it and
// assert once. It finds an inline child because those stand ahead of the children linked by name.
qx_EffectType* firstChild(qx_EffectType* t) {
    return t && !t->subEffects().empty() && !t->subEffects()[0].isDead() ? t->subEffects()[0].get() : nullptr;
}

}  // namespace

TEST(EffectDescription, DefaultsOfABlockWithoutKeys) {
    EffectWorld w(true);
    w.load(fixture());
    qx_EffectType* t = w.type("plain");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getTypeId(), 24);
    EXPECT_STREQ(t->getObjectDescription(), "plain");
    EXPECT_EQ(t->lifeSpan(), 500);
    EXPECT_EQ(t->startDelay(), 0);
    EXPECT_FLOAT_EQ(t->importance(), 0.6f);
    EXPECT_EQ(t->flags(), 0u);
    EXPECT_EQ(t->orientOption(), 0);
    EXPECT_EQ(t->maxCreationDistance(), 0);
    EXPECT_EQ(t->creationSound(), nullptr);
    EXPECT_TRUE(t->lights().empty());
    EXPECT_TRUE(t->subEffects().empty());
    EXPECT_EQ(t->scene(), w.scene.get());
}

TEST(EffectDescription, EveryKeyOfTheFlash) {
    EffectWorld w(true);
    w.load(fixture());
    qx_EffectType* t = w.type("flash");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->lifeSpan(), 250);  // the key in capitals counts; the text value does not
    EXPECT_EQ(t->startDelay(), 62);
    EXPECT_EQ(t->orientOption(), qx_EffectType::kOrientY);
    EXPECT_EQ(t->maxCreationDistance(), 600);
    EXPECT_FLOAT_EQ(t->importance(), 1.0f);  // "high" in lower case left it
    EXPECT_EQ(t->creationSound(), nullptr);
    // The mask limits the check to the low nine bits; a flag above them would not fail the test.
    EXPECT_EQ(t->flags() & 0x1ff, 0x1u | 0x2 | 0x4 | 0x8 | 0x100);
    // 58 is 2 + 8 + 16 + 32, one bit for each of four options.
    EXPECT_EQ(t->trackOptions(), 58u);

    // The third entry has eight values and adds nothing.
    ASSERT_EQ(t->lights().size(), 2u);
    const qx_DynLightDescriptor& sine = t->lights()[0];
    EXPECT_EQ(sine.waveType, qx_DynLightDescriptor::kSine);
    EXPECT_FLOAT_EQ(sine.period, 0.5f);
    EXPECT_FLOAT_EQ(sine.offset, 0.25f);
    EXPECT_FLOAT_EQ(sine.flicker, 0.1f);
    EXPECT_TRUE(sine.globalClock);
    EXPECT_FLOAT_EQ(sine.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(sine.colour[1], 0.5f);
    EXPECT_FLOAT_EQ(sine.colour[2], 0.0f);
    EXPECT_FLOAT_EQ(sine.intensity, 1.0f);
    EXPECT_EQ(sine.count, 1);
    // A colour of zeros stays as it is; a tenth number is the count.
    const qx_DynLightDescriptor& pulse = t->lights()[1];
    EXPECT_EQ(pulse.waveType, qx_DynLightDescriptor::kPulse);
    EXPECT_FALSE(pulse.globalClock);
    EXPECT_FLOAT_EQ(pulse.colour[0], 0.0f);
    EXPECT_FLOAT_EQ(pulse.intensity, 0.5f);
    EXPECT_EQ(pulse.count, 4);

    // Resolved: the inline child first, then "smoke"; "missing" dropped.
    ASSERT_EQ(t->subEffects().size(), 2u);
    EXPECT_EQ(t->subEffects()[0]->name(), "inner");
    EXPECT_EQ(t->subEffects()[1].get(), w.type("smoke"));
    ASSERT_EQ(t->sequencedEffects().size(), 1u);
    EXPECT_EQ(t->sequencedEffects()[0].get(), w.type("smoke"));
    ASSERT_EQ(t->periodicEffects().size(), 2u);
    EXPECT_FLOAT_EQ(t->periodicEffects()[0].period, 0.25f);
    EXPECT_FLOAT_EQ(t->periodicEffects()[1].period, 1.0f);
    // Resolving empties the name lists: a name has either become a reference or been dropped, so a
    // later pass has nothing left to look up.
    EXPECT_TRUE(t->subEffectNames().empty());
    EXPECT_TRUE(t->sequencedNames().empty());
    EXPECT_TRUE(t->periodicNames().empty());
    EXPECT_EQ(w.scene->missing, 1);

    // Negative life spans are kept, not clamped to zero; values are stored in milliseconds.
    EXPECT_EQ(w.type("smoke")->lifeSpan(), -1000);
    EXPECT_EQ(w.type("smoke")->orientOption(), 0);
}

TEST(EffectDescription, NestedBlocksAreInlineChildrenWithTheirParentsLifeSpan) {
    EffectWorld w(true);
    w.load(fixture());
    qx_EffectType* inner = firstChild(w.type("flash"));
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->hasFlag(qx_EffectType::kInlineChild));
    // The template's life span as read before the block: 0.25 s.
    EXPECT_EQ(inner->lifeSpan(), 250);
    EXPECT_EQ(inner->startDelay(), 500);
    // An inline child is not registered with the scene, so a lookup by name finds nothing and its
    // parent's list is the way to reach it.
    EXPECT_EQ(w.type("inner"), nullptr);
    qx_EffectType* innermost = firstChild(inner);
    ASSERT_NE(innermost, nullptr);
    EXPECT_EQ(innermost->name(), "innermost");
    // The five are "plain", "flash", "smoke", "inner" and "innermost": inline children are objects
    // of the game even though the scene does not know their names.
    EXPECT_EQ(w.game->objectsOf<qx_EffectType>().size(), 5u);
}

// One digest is filled by reading a block, a second by making the expected digest calls by hand;
// equal results show that the reader passed on the same names, values and kinds.
TEST(EffectDescription, EveryPropertyAndListReachesTheDigest) {
    EffectWorld w(true);
    qx_GameDataDigest read(nullptr, 0, false);
    w.game->setActiveDigest(&read);
    // "bogus" and "noise" are in the block because keys and lists that no type uses must count
    // towards the digest as well.
    w.root.read("@Effect \"a\" { life_span = 2 bogus = \"x\" addLight(LT_SIN, 1, 0, 0, 1, 1, 1, TRUE) "
                "importance = LOW noise(1, 2) }");
    // The digest is a local that goes before the world does, so the game must let go of it first.
    w.game->setActiveDigest(nullptr);
    read.finish();

    qx_GameDataDigest expected(nullptr, 0, false);
    w.game->setActiveDigest(&expected);
    v_GODValue v[8];
    int32_t k[8];
    // From here the calls follow the block entry by entry; a change to the block's text needs the
    // same change below.
    v[0].number = 2;
    w.game->digestProperty("life_span", v, kGodNumber);
    v[0].text = "x";
    w.game->digestProperty("bogus", v, kGodString);
    const char* words[] = {"LT_SIN", "TRUE"};
    v[0].text = words[0];
    k[0] = kGodIdentifier;
    // Entries 1 to 6 come out as 1, 0, 0, 1, 1, 1, the numbers between LT_SIN and TRUE in the
    // block.
    for (int i = 1; i < 7; ++i) {
        v[i].number = i < 4 ? (i == 1 ? 1.0f : 0.0f) : 1.0f;
        k[i] = kGodNumber;
    }
    v[7].text = words[1];
    k[7] = kGodIdentifier;
    w.game->digestList("addLight", 8, v, k);
    v[0].text = "LOW";
    w.game->digestProperty("importance", v, kGodIdentifier);
    v[0].number = 1;
    v[1].number = 2;
    k[0] = k[1] = kGodNumber;
    w.game->digestList("noise", 2, v, k);
    w.game->setActiveDigest(nullptr);
    expected.finish();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.digest()), 16),
              std::string(reinterpret_cast<const char*>(expected.digest()), 16));
    // A list of eight values adds no light.
    EXPECT_TRUE(w.type("a")->lights().empty());
    EXPECT_FLOAT_EQ(w.type("a")->importance(), 0.3f);
}

TEST(EffectDescription, ValuesOfEachKey) {
    // The period belongs to the first periodic entry and is compared just when the case expects
    // one.
    struct Case {
        const char* text;
        std::int32_t lifeSpan;
        std::uint8_t orient;
        std::uint32_t trackOptions;
        size_t periodic;
        float period;
    };
    // Life spans are seconds in the text and milliseconds here: -0.5 gives -500, half a
    // millisecond gives 0, and five billion seconds stops at the 32-bit limit on either side. Of
    // two settings of one key the last stands. Unknown track options are passed over, so the three
    // words give two bits, 8 + 1 = 9. Periodic text is split at commas with empty pieces skipped:
    // ",spark,,2,9" yields the name "spark" and period 2, the 9 is ignored, a missing period is 1,
    // and ",," adds no entry.
    const Case cases[] = {
        {"life_span = 0.0005", 0, 0, 0, 0, 0},
        {"life_span = -0.5", -500, 0, 0, 0, 0},
        {"life_span = 5000000000", 2147483647, 0, 0, 0, 0},
        {"life_span = -5000000000", -2147483647 - 1, 0, 0, 0, 0},
        {"orient_option = \"random_all\"", 500, 4, 0, 0, 0},
        {"orient_option = \"Random_X\" orient_option = \"random_z\"", 500, 3, 0, 0, 0},
        {"track_options = \"FWD_VEL|nonsense|lighting_level\"", 500, 0, 9, 0, 0},
        {"track_options = \"hidden\" track_options = \"up_vel\"", 500, 0, 32, 0, 0},
        {"add_periodic_effect = \"spark\"", 500, 0, 0, 1, 1.0f},
        {"add_periodic_effect = \"spark,0.25\"", 500, 0, 0, 1, 0.25f},
        {"add_periodic_effect = \",spark,,2,9\"", 500, 0, 0, 1, 2.0f},
        {"add_periodic_effect = \",,\"", 500, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh world for each case keeps one case's type "t" and its settings out of the next.
        EffectWorld w(true);
        // Reading through the root leaves names unresolved, which is why the periodic entries are
        // still found in periodicNames below.
        w.root.read(std::string("@Effect \"t\" { ") + c.text + " }");
        qx_EffectType* t = w.type("t");
        ASSERT_NE(t, nullptr) << c.text;
        EXPECT_EQ(t->lifeSpan(), c.lifeSpan) << c.text;
        EXPECT_EQ(t->orientOption(), c.orient) << c.text;
        EXPECT_EQ(t->trackOptions(), c.trackOptions) << c.text;
        ASSERT_EQ(t->periodicNames().size(), c.periodic) << c.text;
        if (c.periodic) {
            EXPECT_FLOAT_EQ(t->periodicNames()[0].period, c.period) << c.text;
        }
    }
}

TEST(EffectDescription, LinksThatLeadBackAreLeftOut) {
    EffectWorld w(true);
    // The links hold three loops: a to itself, a to b to c and back to a, and b to c and back to
    // b. They run through all three kinds of list, so the search for loops has to follow each
    // kind.
    w.load("@Effect \"a\" { add_sub_effect = \"b\" add_sub_effect = \"a\" }"
           "@Effect \"b\" { add_periodic_effect = \"c\" }"
           "@Effect \"c\" { add_sequenced_effect = \"a\" add_sequenced_effect = \"b\" add_sub_effect = \"d\" }"
           "@Effect \"d\" { }");
    qx_EffectType *a = w.type("a"), *b = w.type("b"), *c = w.type("c");
    // Whichever link closed a loop is gone; no type reaches itself.
    for (qx_EffectType* t : {a, b, c}) {
        bool reachesItself = false;
        // Asks of each link that is left whether its target leads back to the type it starts from.
        t->forEachLinkedType([&](qx_EffectType* next) { reachesItself |= t->leadsBackTo(next); });
        EXPECT_FALSE(reachesItself) << t->name();
    }
    // The link to "d" closes no loop, so it must outlive the removal of the others.
    ASSERT_EQ(c->subEffects().size(), 1u);
    EXPECT_EQ(c->subEffects()[0].get(), w.type("d"));
    // A second pass changes nothing.
    const size_t before = a->subEffects().size() + b->periodicEffects().size() + c->sequencedEffects().size();
    for (qx_EffectType* t : {a, b, c}) t->resolveReferences();
    EXPECT_EQ(a->subEffects().size() + b->periodicEffects().size() + c->sequencedEffects().size(), before);
}

// Destruction is passed along the links: "a" takes its inline child and "b" with it, and "b" takes
// "c", which "a" never names. "other" is linked from nowhere and stays.
TEST(EffectDescription, DestroyingATypeDestroysTheTypesItNames) {
    EffectWorld w(true);
    w.load("@Effect \"a\" { add_sub_effect = \"b\" @Effect \"child\" { } }"
           "@Effect \"b\" { add_sequenced_effect = \"c\" }"
           "@Effect \"c\" { }"
           "@Effect \"other\" { }");
    qx_EffectType* a = w.type("a");
    // Fetched before the destroy, since the child can be reached through the parent's list alone.
    qx_EffectType* child = firstChild(a);
    // Leaves one spawn request waiting, so that the destroy below has something to drop.
    a->spawnAt(JointPose(Quaternion{0, 0, 0, 1}, vec3{1, 2, 3}, 0, 0, 0), true, nullptr, false);
    ASSERT_EQ(a->pendingRequests().size(), 1u);
    a->destroy();
    // "b" and "c" are looked up after the destroy, so the scene must still find destroyed types by
    // name; a null here would be dereferenced.
    for (qx_EffectType* t : {a, child, w.type("b"), w.type("c")})
        EXPECT_TRUE(wire_Object_isDestroyed_const(t->object())) << t->name();
    EXPECT_FALSE(wire_Object_isDestroyed_const(w.type("other")->object()));
    EXPECT_TRUE(a->pendingRequests().empty());
    EXPECT_EQ(a->scene(), nullptr);
}

TEST(EffectDescription, TheGameMakesTopLevelTypesIntoItsCurrentScene) {
    EffectWorld w(true, false);
    // The test makes its own scene and gives it to the game; after the commit it must be the
    // current one, because top-level blocks are made into whatever scene is current.
    u_RefPtr<qx_Scene> scene = w.game->createScene("level");
    ASSERT_TRUE(scene);
    w.game->giveObject(u_RefPtr<wire_Object>(scene.get()));
    w.game->commit();
    ASSERT_EQ(w.game->getScene(), scene.get());
    GodFileReader reader;
    const std::string text = "@Effect \"spark\" { life_span = 2 add_sub_effect = \"smoke\" @Effect \"inner\" { } }"
                             "@Effect \"smoke\" { } @Unknown \"skipped\" { }";
    reader.readBuffer(w.game.get(), text.data(), int32_t(text.size()));
    w.game->commit();
    auto* spark = dynamic_cast<qx_EffectType*>(scene->getEffectType("spark"));
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->scene(), scene.get());
    EXPECT_EQ(spark->lifeSpan(), 2000);
    // The nested block went to its parent, not to the scene.
    EXPECT_EQ(scene->getEffectType("inner"), nullptr);
    // Reading a buffer does not link names by itself, so the type is resolved by hand before its
    // children are checked.
    spark->resolveReferences();
    ASSERT_EQ(spark->subEffects().size(), 2u);
    // Index 1, because the inline child "inner" holds index 0.
    EXPECT_EQ(spark->subEffects()[1].get(), scene->getEffectType("smoke"));
    scene->destroy();
}

TEST(EffectDescription, ListsStopAtTheirMostEntries) {
    EffectWorld w(true);
    std::string text = "@Effect \"t\" {\n";
    // 300 of each must exceed kMaxListEntries for the test to mean anything; raise the number if
    // the limit grows past it.
    for (int i = 0; i < 300; ++i) text += "add_sub_effect = \"s\"\nadd_periodic_effect = \"p,1\"\n";
    w.root.read(text + "}\n");
    ASSERT_NE(w.type("t"), nullptr);
    // The names are counted before any resolving; "s" and "p" need not exist as types, and
    // repeated names are kept as separate entries.
    EXPECT_EQ(w.type("t")->subEffectNames().size(), size_t(qx_EffectType::kMaxListEntries));
    EXPECT_EQ(w.type("t")->periodicNames().size(), size_t(qx_EffectType::kMaxListEntries));
}
