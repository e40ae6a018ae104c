// Armour types: their keys and damage factors, copies, the places they
// take in the scene's armour table on a server and on a client, and what a
// saved game gives back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tvx/combat/tests/types_world.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/framework/tests/log_file.h"

namespace {

// Describes armour in the world's scene. Since a type takes the next free place in the armour
// table as it is made, the order of calls to armour() in a test decides the indices it can expect.
struct Armour : ::testing::Test, TypesWorld {
    tvx_ArmourModelType* armour(const char* name, const std::string& block) {
        return describe<tvx_ArmourModelType>(name, block);
    }
};

}  // namespace

TEST_F(Armour, TheBlockSetsLocationFactorsAndFlags) {
    ASSERT_TRUE(ok);
    LogFile log("armourkeys");
    // Masks are compared by the scene's own values for the names, so no test depends on which bit
    // a name was given. The checks below capture them by reference.
    const uint32_t fire = scene->damageTypeMask("fire"), ice = scene->damageTypeMask("ice"),
                   acid = scene->damageTypeMask("acid");
    struct Case {
        const char* what;
        std::string block;
        std::function<void(tvx_ArmourModelType&)> check;
    };
    // Each case gets a fresh type, so a check sees the defaults plus its own block. Body part
    // names are matched whatever their case, but keys are not: "Location" leaves the location at
    // -1, the value for none.
    const Case cases[] = {
        {"a body part in capitals", "location = \"Left Leg\"",
         [](tvx_ArmourModelType& a) { EXPECT_EQ(a.location, 2); }},
        {"a word that is no body part", "location = \"chest\"",
         [](tvx_ArmourModelType& a) { EXPECT_EQ(a.location, -1); }},
        {"the key in capitals is the base's", "Location = \"head\"",
         [](tvx_ArmourModelType& a) { EXPECT_EQ(a.location, -1); }},
        {"three pieces", "add_player_damage_type_adj = \"fire,0.25,9\"",
         [&](tvx_ArmourModelType& a) {
             // The third piece is ignored and the entry still made. The assertion guards the index
             // below; when it fails it leaves this lambda alone, and the other cases still run.
             ASSERT_EQ(a.playerDamageAdjustments.size(), 1u);
             EXPECT_EQ(a.playerDamageAdjustments[0].mask, fire);
             EXPECT_EQ(a.playerDamageAdjustments[0].factor, 0.25f);
         }},
        {"fire alone", "add_player_damage_type_adj = \"fire\"",
         [](tvx_ArmourModelType& a) { EXPECT_TRUE(a.playerDamageAdjustments.empty()); }},
        {"a factor that is no number", "add_player_damage_type_adj = \"fire,much\"",
         [](tvx_ArmourModelType& a) {
             // A factor that cannot be read counts as 0, and the entry is kept, unlike "fire"
             // alone, which makes none.
             ASSERT_EQ(a.playerDamageAdjustments.size(), 1u);
             EXPECT_EQ(a.playerDamageAdjustments[0].factor, 0.0f);
         }},
        {"the first entry sharing a bit",
         "add_player_damage_type_adj = \"fire,0.5\" add_player_damage_type_adj = \"fire|ice,0.8\"",
         [&](tvx_ArmourModelType& a) {
             // Entries are searched in the order they were added, and the first whose mask shares
             // a bit decides. Fire is in both, so it gets 0.5; ice is only in the second, 0.8.
             // Acid meets neither and an empty mask can meet none, so both get the default of 1.
             EXPECT_EQ(a.getDamageAdjustment(fire), 0.5f);
             EXPECT_EQ(a.getDamageAdjustment(ice), 0.8f);
             EXPECT_EQ(a.getDamageAdjustment(acid), 1.0f);
             EXPECT_EQ(a.getDamageAdjustment(0), 1.0f);
         }},
        {"the default factor", "default_player_damage_adj = 0.3 DEFAULT_PLAYER_DAMAGE_ADJ = \"x\"",
         [&](tvx_ArmourModelType& a) { EXPECT_EQ(a.getDamageAdjustment(acid), 0.3f); }},
        {"hidden in first person at 0", "hide_in_first_person = 0.0",
         [](tvx_ArmourModelType& a) { EXPECT_FALSE(a.hideInFirstPerson); }},
        {"hidden at -1", "hide_in_first_person = -1", [](tvx_ArmourModelType& a) { EXPECT_TRUE(a.hideInFirstPerson); }},
        {"hit points a level holds", "hit_points = 255", [](tvx_ArmourModelType& a) { EXPECT_EQ(a.hitPoints, 255.0f); }},
        {"hit points past a byte", "hit_points = 300", [](tvx_ArmourModelType& a) { EXPECT_EQ(a.hitPoints, -1.0f); }},
        {"the expire effect", "expire_effect = \"smoke\" expire_effect = \"nothing\"",
         [](tvx_ArmourModelType& a) { EXPECT_EQ(a.expireEffect.get(), nullptr); }},
    };
    // The counter gives each case a name of its own: a0, a1 and so on.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(*armour(("a" + std::to_string(n++)).c_str(), c.block));
    }
    // Counted after all the cases: only "fire" alone may give the first message, and only 300 hit
    // points the second. Neither three pieces nor exactly 255 may add to them.
    EXPECT_EQ(log.count("Insufficient params for add_damage_type_adj"), 1);
    EXPECT_EQ(log.count("more than an armour level holds (255)"), 1);
    // The case above ends with no effect because the unknown second name clears the first. This
    // shows that "smoke" by itself is found, so the empty result there was not a failed lookup.
    EXPECT_EQ(armour("fx", "expire_effect = \"smoke\"")->expireEffect.get(), effect("smoke"));
}

TEST_F(Armour, ACopyKeepsProtectedJointsAndStartsItsTrackJointsAgain) {
    ASSERT_TRUE(ok);
    armour("vest", "location = \"body\" add_track_joint = \"a\" add_track_joint = \"b\" add_protected_joint = \"c\""
                   " hide_in_first_person = 1 expire_effect = \"spark\"");
    // The copy comes first in the block, so the later keys add to what it brought. Of the vest's
    // lists only the protected joint "c" comes across, ahead of "e"; the track joints "a" and "b"
    // are dropped.
    auto* copy = armour("copy", "copy(\"vest\") add_track_joint = \"d\" add_protected_joint = \"e\"");
    EXPECT_EQ(copy->trackJoints, (std::vector<std::string>{"d"}));
    EXPECT_EQ(copy->protectedJoints, (std::vector<std::string>{"c", "e"}));
    EXPECT_EQ(copy->location, 0);
    EXPECT_TRUE(copy->hideInFirstPerson);
    EXPECT_EQ(copy->expireEffect.get(), effect("spark"));
    // Only copying starts the track joints again; a later read of the same type appends. 21 is the
    // length of the text without its closing zero.
    GodFileReader().readBuffer(copy, "add_track_joint = \"f\"", 21);
    EXPECT_EQ(copy->trackJoints, (std::vector<std::string>{"d", "f"}));
    // A copy takes a place of its own.
    EXPECT_NE(copy->armourIndex, dynamic_cast<tvx_ArmourModelType*>(scene->findModelType("vest"))->armourIndex);
    // A character type that is not armour cannot be copied from, and the call says so by returning
    // false.
    EXPECT_FALSE(copy->copyFrom(make<qx_CharacterModelType>("plain")));
}

TEST_F(Armour, ClientsEnterTheServersIndicesWhateverTheOrder) {
    ASSERT_TRUE(ok);
    LogFile log("armourplaces");
    auto* helm = armour("helm", "location = \"head\" hide_in_first_person = 1");
    auto* boots = armour("boots", "location = \"left leg\"");
    // On the server the places go in the order of making, from 0.
    EXPECT_EQ(helm->armourIndex, 0);
    EXPECT_EQ(boots->armourIndex, 1);
    EXPECT_EQ(scene->getArmourType(1), boots);
    // The second arrives first.
    auto* bootsThere = toClient(boots);
    // The boots have already entered place 1 and left place 0 open. Were places given by arrival,
    // the boots would sit at 0 and the indices the server sends would name the wrong armour.
    auto* helmThere = toClient(helm);
    ASSERT_TRUE(bootsThere && helmThere);
    EXPECT_EQ(clientScene->getArmourType(0), helmThere);
    EXPECT_EQ(clientScene->getArmourType(1), bootsThere);
    EXPECT_EQ(helmThere->location, 1);
    EXPECT_TRUE(helmThere->hideInFirstPerson);
    EXPECT_EQ(bootsThere->location, 2);
    // What is not sent keeps its defaults.
    EXPECT_TRUE(bootsThere->trackJoints.empty());

    // An index no player could name enters nothing, and a record cut short
    // makes no type.
    auto* far = armour("far", "location = \"head\"");
    // The index is forced onto the server's type just before sending. Only the table entry is
    // refused: the type itself still arrives, and the client's table stays at two.
    far->armourIndex = 128;
    EXPECT_TRUE(toClient(far));
    EXPECT_EQ(clientScene->armourTableSize(), 2);
    EXPECT_EQ(log.count("arrived with index 128: not entered"), 1);
    const auto record = recordOf(helm, false);
    // Covers every shorter length, from an empty record to one byte missing.
    for (size_t cut = 0; cut < record.bytes.size(); ++cut)
        EXPECT_FALSE(arrive(tvx_ArmourModelType::kClassId, record, cut)) << cut;
}

TEST_F(Armour, ASavedArmourReloadsWithItsPlaceListsAndExpireEffect) {
    ASSERT_TRUE(ok);
    // Takes place 0 so that the vest gets place 1. An index lost in saving and read back as 0
    // would then show.
    armour("first", "");
    auto* vest = armour("vest", "location = \"right arm\" add_track_joint = \"a,b\" add_track_joint = \"c,d\""
                                " add_protected_joint = \"e\" add_player_damage_type_adj = \"fire,0.5\""
                                " add_player_damage_type_adj = \"ice|gas,0.25\" default_player_damage_adj = 0.9"
                                " expire_effect = \"flash\"");
    ASSERT_EQ(vest->armourIndex, 1);
    const auto record = recordOf(vest, true);
    ASSERT_TRUE(record.whole);
    // The effect is a reference to another object and travels in a second record, apart from the
    // type's own values. The object it refers to is handed to the stream beforehand.
    MemoryChunks post;
    post.objects = {effect("flash")};
    vest->savePost(post);

    // The loaded game's scene, whose table the type takes its place in.
    const char* cursor = record.bytes.data();
    auto back = held(new tvx_ArmourModelType(&cursor, record.bytes.data() + record.bytes.size(), true, true));
    // Held on by the world beyond this test's own reference, as the table is to name the type from
    // now on.
    kept.push_back(back);
    // A constructor cannot return a failure, so a main version that is not null is the sign that
    // the record was read whole.
    ASSERT_NE(back->getMainVersion(), nullptr);
    EXPECT_EQ(back->armourIndex, 1);
    EXPECT_EQ(back->location, 5);
    EXPECT_EQ(back->trackJoints, vest->trackJoints);
    EXPECT_EQ(back->protectedJoints, vest->protectedJoints);
    ASSERT_EQ(back->playerDamageAdjustments.size(), 2u);
    EXPECT_EQ(back->playerDamageAdjustments[1].mask, vest->playerDamageAdjustments[1].mask);
    EXPECT_EQ(back->playerDamageAdjustments[1].factor, 0.25f);
    EXPECT_EQ(back->defaultPlayerDamageAdj, 0.9f);
    // Still empty at this point: the first record does not restore the effect, and loadPost must
    // run before it can be used.
    EXPECT_EQ(back->expireEffect.get(), nullptr);
    // Saving left the stream at its end; loading has to start from its beginning.
    post.rewind();
    back->loadPost(post);
    EXPECT_EQ(back->expireEffect.get(), effect("flash"));
    EXPECT_EQ(scene->getArmourType(1), back.get());
    // Tries every second length to the end. A cut record still yields an object, but one without a
    // main version.
    for (size_t cut = 0; cut < record.bytes.size(); cut += 2) {
        const char* c = record.bytes.data();
        auto part = held(new tvx_ArmourModelType(&c, record.bytes.data() + cut, true, true));
        EXPECT_EQ(part->getMainVersion(), nullptr) << cut;
        // Each partial type is destroyed before the next is made and is not added to kept.
        part->destroy();
    }
}
