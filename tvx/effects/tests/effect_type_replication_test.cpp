// An effect type's whole definition as creation data and as a saved record:
// field bytes, lengths and fixups as written, every field back through the
// stream constructor, every cut refused, and the pending requests of a
// saved type.
#include <gtest/gtest.h>

#include <vector>

#include "tvx/effects/tests/effect_world.h"
#include "tvx/framework/wire_bytes.h"

namespace {

struct Written {
    std::vector<char> bytes;
    int fixups = 0;
};

Written creationOf(qx_EffectType* t) {
    Written w;
    w.bytes.resize(size_t(t->creationLength()));
    std::vector<char*> slots(size_t(t->creationFixups()) + 1);
    char** fixups = slots.data();
    char* cursor = w.bytes.data();
    t->writeCreation(&cursor, &fixups);
    EXPECT_EQ(cursor, w.bytes.data() + w.bytes.size());
    w.fixups = int(fixups - slots.data());
    return w;
}

Written saveOf(qx_EffectType* t) {
    Written w;
    w.bytes.resize(size_t(t->saveLength()));
    std::vector<char*> slots(size_t(t->saveFixups()) + 1);
    char** fixups = slots.data();
    char* cursor = w.bytes.data();
    t->writeSave(&cursor, &fixups);
    EXPECT_EQ(cursor, w.bytes.data() + w.bytes.size());
    w.fixups = int(fixups - slots.data());
    return w;
}

u_RefPtr<qx_EffectType> rebuilt(const std::vector<char>& bytes, size_t length, bool fromSave) {
    const char* cursor = bytes.data();
    wire_Object* made = createEffectTypeObject(&cursor, bytes.data() + length, fromSave);
    return u_RefPtr<qx_EffectType>::adopt(dynamic_cast<qx_EffectType*>(made));
}

const char* kDefinition =
    "@Effect \"full\" { life_span = -0.001 start_delay = 0.1 orient_option = \"random_all\" "
    "max_creation_distance = 900 track_sub_effect = 1 high_res_pos = 1 track_options = \"first_person\" "
    "importance = LOW add_sub_effect = \"s\" add_sequenced_effect = \"s\" add_sequenced_effect = \"q\" "
    "add_periodic_effect = \"q,0.75\" addLight(LT_TRI, 0.5, 0.25, 0.1, 2, 1, 0, TRUE, 3, 2) "
    "@Effect \"kid\" { } }"
    "@Effect \"s\" { } @Effect \"q\" { }";

void expectSameDefinition(qx_EffectType* a, qx_EffectType* b) {
    EXPECT_EQ(a->name(), b->name());
    EXPECT_EQ(a->scene(), b->scene());
    EXPECT_EQ(a->orientOption(), b->orientOption());
    EXPECT_EQ(a->flags(), b->flags());
    EXPECT_EQ(a->maxCreationDistance(), b->maxCreationDistance());
    EXPECT_EQ(a->startDelay(), b->startDelay());
    EXPECT_EQ(a->lifeSpan(), b->lifeSpan());
    ASSERT_EQ(a->subEffects().size(), b->subEffects().size());
    for (size_t i = 0; i < a->subEffects().size(); ++i) EXPECT_EQ(a->subEffects()[i].get(), b->subEffects()[i].get());
    ASSERT_EQ(a->sequencedEffects().size(), b->sequencedEffects().size());
    for (size_t i = 0; i < a->sequencedEffects().size(); ++i)
        EXPECT_EQ(a->sequencedEffects()[i].get(), b->sequencedEffects()[i].get());
    ASSERT_EQ(a->periodicEffects().size(), b->periodicEffects().size());
    EXPECT_EQ(a->periodicEffects()[0].type.get(), b->periodicEffects()[0].type.get());
    EXPECT_EQ(a->periodicEffects()[0].period, b->periodicEffects()[0].period);
    ASSERT_EQ(a->lights().size(), b->lights().size());
    const auto &la = a->lights()[0], &lb = b->lights()[0];
    EXPECT_EQ(la.waveType, lb.waveType);
    EXPECT_EQ(la.period, lb.period);
    EXPECT_EQ(la.offset, lb.offset);
    EXPECT_EQ(la.flicker, lb.flicker);
    EXPECT_EQ(la.globalClock, lb.globalClock);
    EXPECT_EQ(la.colour[1], lb.colour[1]);
    EXPECT_EQ(la.intensity, lb.intensity);
    EXPECT_EQ(la.count, lb.count);
}

}  // namespace

// The leak checker of the sanitizer build fails the run when the type's
// memory outlives it.
TEST(EffectTypeReplication, ATypeThatNamesItselfGoesWithItsLastReference) {
    EffectWorld w(true);
    u_WeakPtr<qx_EffectType> gone;
    {
        auto t = u_RefPtr<qx_EffectType>::adopt(new qx_EffectType("self", nullptr, nullptr, true));
        ASSERT_TRUE(t->isBound());
        t->subEffects().emplace_back(t.get());
        t->sequencedEffects().emplace_back(t.get());
        t->periodicEffects().push_back({u_WeakPtr<qx_EffectType>(t.get()), 0.5f});
        gone = u_WeakPtr<qx_EffectType>(t.get());
    }
    EXPECT_TRUE(gone.isDead());
}

// Records that make types each other's scene (or a type its own) leave no
// cycle of counts behind: each type goes with its last reference.
TEST(EffectTypeReplication, TypesNamedAsEachOthersScenesGoWithTheirLastReferences) {
    EffectWorld w(true);
    // The type reads its own record again with the scene field naming `scene`.
    auto nameAsScene = [](qx_EffectType* t, wire_Object* scene) {
        Written c = creationOf(t);
        const size_t at = 1 + t->name().size();
        const std::uint32_t h = wire_Object_imageHandle(engineOf<wire_ObjectRef>(scene));
        for (int i = 0; i < kObjectRefBytes; ++i) c.bytes[at + size_t(i)] = char(std::uint8_t(h >> (8 * i)));
        const char* cursor = c.bytes.data();
        ASSERT_TRUE(t->readCreation(&cursor, c.bytes.data() + c.bytes.size()));
        EXPECT_EQ(t->scene(), scene);
    };
    u_WeakPtr<qx_EffectType> a, b, self;
    {
        auto ta = u_RefPtr<qx_EffectType>::adopt(new qx_EffectType("a", nullptr, nullptr, true));
        auto tb = u_RefPtr<qx_EffectType>::adopt(new qx_EffectType("b", nullptr, nullptr, true));
        auto ts = u_RefPtr<qx_EffectType>::adopt(new qx_EffectType("self", nullptr, nullptr, true));
        nameAsScene(ta.get(), tb.get());
        nameAsScene(tb.get(), ta.get());
        nameAsScene(ts.get(), ts.get());
        EXPECT_EQ(ts->effectScene(), nullptr) << "a type is no scene to spawn in";
        a = u_WeakPtr<qx_EffectType>(ta.get());
        b = u_WeakPtr<qx_EffectType>(tb.get());
        self = u_WeakPtr<qx_EffectType>(ts.get());
    }
    EXPECT_TRUE(a.isDead());
    EXPECT_TRUE(b.isDead());
    EXPECT_TRUE(self.isDead());
}

TEST(EffectTypeReplication, SmallFieldsTakeOneByte) {
    EffectWorld w(true);
    w.root.read("@Effect \"a\" { track_sub_effect = 1 high_res_pos = 1 life_span = -0.001 }");
    qx_EffectType* t = w.type("a");
    ASSERT_EQ(t->flags(), 0x0Au);
    const Written c = creationOf(t);
    // name (1 + 1), scene (4), orient (1), no sound (1), three empty lists
    // (3), flags, distance, no lights, delay, life span (one byte each).
    ASSERT_EQ(c.bytes.size(), 16u);
    EXPECT_EQ(c.fixups, 1);
    EXPECT_EQ(std::uint8_t(c.bytes[11]), 0x14);  // flags 0x0A
    EXPECT_EQ(std::uint8_t(c.bytes[15]), 0x01);  // life span -1 ms
    EXPECT_EQ(std::uint8_t(c.bytes[13]), 0x00);  // no lights
}

TEST(EffectTypeReplication, TheDefinitionComesBackWhole) {
    EffectWorld w(true);
    w.load(kDefinition);
    qx_EffectType* t = w.type("full");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->subEffects().size(), 2u);
    const Written c = creationOf(t);
    EXPECT_EQ(c.fixups, 1 + 2 + 2 + 1);
    // A light costs 29 bytes and its two zigzag numbers; a periodic entry 8.
    const int withoutLights = t->creationLength() - (29 + 2);
    EXPECT_GT(withoutLights, 0);

    auto back = rebuilt(c.bytes, c.bytes.size(), false);
    ASSERT_TRUE(back);
    ASSERT_NE(back->getMainVersion(), nullptr);
    expectSameDefinition(t, back.get());
    // The importance is no part of the creation data.
    EXPECT_FLOAT_EQ(back->importance(), 0.6f);
    back.reset();

    const Written s = saveOf(t);
    EXPECT_EQ(s.bytes.size(), c.bytes.size() + 4);
    auto saved = rebuilt(s.bytes, s.bytes.size(), true);
    ASSERT_TRUE(saved);
    ASSERT_NE(saved->getMainVersion(), nullptr);
    expectSameDefinition(t, saved.get());
    EXPECT_FLOAT_EQ(saved->importance(), 0.3f);
    saved.reset();

    for (size_t cut = 0; cut < c.bytes.size(); ++cut) EXPECT_FALSE(rebuilt(c.bytes, cut, false)) << cut;
    for (size_t cut = 0; cut < s.bytes.size(); ++cut) EXPECT_FALSE(rebuilt(s.bytes, cut, true)) << cut;
}

TEST(EffectTypeReplication, ACountBeyondTheDataIsRefused) {
    EffectWorld w(true);
    w.root.read("@Effect \"a\" { }");
    Written c = creationOf(w.type("a"));
    // The sub-effect count (after name, scene, orient and sound) made huge.
    std::vector<char> bytes(c.bytes.begin(), c.bytes.begin() + 8);
    for (char b : {char(0xff), char(0xff), char(0xff), char(0x0f)}) bytes.push_back(b);
    bytes.insert(bytes.end(), c.bytes.begin() + 9, c.bytes.end());
    EXPECT_FALSE(rebuilt(bytes, bytes.size(), false));
}
