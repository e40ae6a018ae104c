// A whole saved game of the framework's game object: its world written to
// the saved game's file and read back into a fresh game, objects, their
// state and their references included; damaged files load nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/bare_game.h"
#include "tvx/framework/tests/probe_class.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_world.h"

namespace {

class ProbeGame : public BareGame {
public:
    ProbeGame() : BareGame(true) { construct(); }
    wire_ObjectFactory* createObjectFactory() override { return new ProbeFactory; }
    wire_Observer* createObserver() override {
        ++observersMade;
        return BareGame::createObserver();
    }
    int observersMade = 0;

    std::vector<Probe*> probes() const { return objectsOf<Probe>(); }
    Probe* probe(const std::string& kind) const {
        for (Probe* p : probes())
            if (p->kind == kind) return p;
        return nullptr;
    }
    void close() {
        for (Probe* p : probes()) p->destroy();
        wire_World_delDeadObjects(world());
        wire_World_commitAddDel(world());
        wire_World_destroy(world());
    }
};

void writeText(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Saves two probes, the second pointing at the first, as "probes.sav".
void saveTwoProbes() {
    auto game = u_RefPtr<ProbeGame>::adopt(new ProbeGame);
    ASSERT_TRUE(game->constructed);
    auto target = u_RefPtr<Probe>::adopt(new Probe("target"));
    target->state()->count = 12;
    target->serial = 99;
    auto source = u_RefPtr<Probe>::adopt(new Probe("source"));
    source->state()->label = "pointing";
    source->state()->target = target.get();
    game->giveObject(target);
    game->giveObject(source);
    EXPECT_TRUE(game->saveGame("probes.sav", 4321, 2));
    game->close();
}

}  // namespace

TEST(WholeSavedGame, ObjectsStateAndReferencesComeBackInAFreshGame) {
    ScratchFolder scratch{"whole_save"};
    InFolder here(scratch.path());
    saveTwoProbes();
    // A server's saved game of the name.
    EXPECT_FALSE(fileBytes(scratch.file("probes.sgs")).empty());

    auto game = u_RefPtr<ProbeGame>::adopt(new ProbeGame);
    int gameId = -1, clientId = -1;
    ASSERT_TRUE(game->savedGameInfo("probes.sav", gameId, clientId));
    EXPECT_EQ(gameId, 4321);
    EXPECT_EQ(clientId, 2);
    ASSERT_TRUE(game->loadGame("probes.sav"));
    Probe* target = game->probe("target");
    Probe* source = game->probe("source");
    ASSERT_TRUE(target && source);
    EXPECT_EQ(game->probes().size(), 2u);
    EXPECT_EQ(target->state()->count, 12);
    EXPECT_EQ(target->serial, 99);
    EXPECT_EQ(source->state()->label, "pointing");
    EXPECT_EQ(source->state()->target, target);
    EXPECT_TRUE(wire_Object_isLocal(target->object()));
    game->close();
}

TEST(WholeSavedGame, DamagedOrMissingFilesLoadNothing) {
    ScratchFolder scratch{"whole_save"};
    InFolder here(scratch.path());
    saveTwoProbes();
    const std::string whole = fileBytes(scratch.file("probes.sgs"));
    ASSERT_GT(whole.size(), 40u);
    const int live = Probe::live;

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"header cut", whole.substr(0, 10)},
        {"object cut", whole.substr(0, whole.size() / 2)},
        {"last sync mark cut", whole.substr(0, whole.size() - 2)},
        {"newer format", std::string(1, '\x01') + whole.substr(1)},
        {"absurd object count", whole.substr(0, 16) + "\xff\xff\xff\x7f" + whole.substr(20)},
        {"absurd observer count", whole.substr(0, 12) + "\xff\xff\xff\x7f" + whole.substr(16)},
    };
    // As many observers as the file has bytes for at 8 each: fewer than the
    // bytes each saved observer takes at least.
    const uint32_t many = uint32_t(whole.size() / 8);
    cases.push_back({"an observer count the file cannot hold",
                     whole.substr(0, 12) + std::string{char(many), char(many >> 8), char(many >> 16), char(many >> 24)} +
                         whole.substr(16)});
    std::string shifted = whole;
    shifted.insert(30, 1, '\0');
    cases.push_back({"shifted sync marks", shifted});
    for (const Case& c : cases) {
        writeText(scratch.file("damaged.sgs"), c.bytes);
        auto game = u_RefPtr<ProbeGame>::adopt(new ProbeGame);
        EXPECT_FALSE(game->loadGame("damaged.sav")) << c.what;
        // Nothing is made for a count the file cannot hold.
        if (std::string(c.what).find("observer count") != std::string::npos) {
            EXPECT_EQ(game->observersMade, 0) << c.what;
        }
        wire_World_delDeadObjects(game->world());
        wire_World_commitAddDel(game->world());
        EXPECT_TRUE(game->probes().empty()) << c.what;
        game->close();
        EXPECT_EQ(Probe::live, live) << c.what;
    }
    auto game = u_RefPtr<ProbeGame>::adopt(new ProbeGame);
    EXPECT_FALSE(game->loadGame("missing.sav"));
    EXPECT_FALSE(game->loadGame("../probes.sav"));
    EXPECT_FALSE(game->saveGame("../probes.sav"));
    game->close();
}
