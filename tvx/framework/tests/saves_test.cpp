// The game-data digest and the saved-game coordination of the framework's
// game object, in one process: what the digest adds and where it is kept,
// saved-game file names (confined to the game's folder), and the control
// messages' effect on a pending operation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/runtime/shared/md5.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/control_message.h"
#include "tvx/framework/game_data_digest.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/role_game.h"
#include "vorn2/journal.h"
#include "vorn2/streams.h"

namespace {

std::string md5Of(const std::string& text) {
    MD5Context c;
    MD5Init(&c);
    MD5Update(&c, text.data(), text.size());
    uint8_t d[16];
    MD5Final(d, &c);
    return std::string(reinterpret_cast<char*>(d), 16);
}

std::string digestText(const qx_GameDataDigest& d) { return std::string(reinterpret_cast<const char*>(d.digest()), 16); }

v_GODValue number(float n) {
    v_GODValue v{};
    v.number = n;
    return v;
}
v_GODValue text(const char* t) {
    v_GODValue v{};
    v.text = t;
    return v;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(GameDataDigest, PropertiesAddTheirTextAndAListEqualsItsItems) {
    auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(true));
    qx_GameDataDigest one(nullptr, 0, false);
    v_GODValue speed = number(1.5f);
    one.addProperty("speed", &speed, kGodNumber);
    one.finish();
    EXPECT_EQ(digestText(one), md5Of("speed1.500000"));

    v_GODValue values[] = {number(2), text("red"), text("ignored")};
    int32_t kinds[] = {kGodNumber, kGodString, 7};
    qx_GameDataDigest list(nullptr, 0, false), items(nullptr, 0, false);
    list.addList("colour", 3, values, kinds);
    for (int i = 0; i < 3; ++i) items.addProperty("colour", &values[i], kinds[i]);
    v_GODValue none{};
    list.addProperty("type", &none, kGodTypeName);
    items.addProperty("type", &none, kGodTypeName);
    list.suspend();
    list.addProperty("optional", &speed, kGodNumber);
    list.resume();
    list.resume();  // never below 0
    list.finish();
    items.finish();
    EXPECT_EQ(digestText(list), digestText(items));
    EXPECT_EQ(digestText(list), md5Of("colour2.000000colourredtype"));

    // A formatted text past the buffer adds its first 255 characters.
    std::string longText(400, 'x');
    v_GODValue big = text(longText.c_str());
    qx_GameDataDigest cut(nullptr, 0, false);
    cut.addProperty("n", &big, kGodString);
    cut.finish();
    EXPECT_EQ(digestText(cut), md5Of(("n" + longText).substr(0, 255)));
}

// Numbers are digested as the C library's "%f" prints them, every float
// alike: halfway cases, the smallest and largest, signs of zero, not finite.
TEST(GameDataDigest, ANumberAddsTheTextTheLibraryPrints) {
    auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(true));
    std::vector<uint32_t> patterns;
    for (float f : {0.0f, -0.0f, 0.0078125f, 0.0234375f, -0.0078125f, 2.5e-7f, 5e-7f, -1e-9f, 1.5f, 0.1f,
                    123456.789f, 8.796093e12f, 8.796094e12f, 3.4028235e38f, 1e-45f, INFINITY, -INFINITY, NAN})
        patterns.push_back(std::bit_cast<uint32_t>(f));
    for (uint64_t b = 0; b <= 0xFFFFFFFFu; b += 65521) patterns.push_back(uint32_t(b));
    for (uint32_t b = 0x3C000000u; b < 0x3C000000u + 4096; ++b) patterns.push_back(b);  // near 2^-7
    for (uint32_t bits : patterns) {
        v_GODValue v = number(std::bit_cast<float>(bits));
        qx_GameDataDigest d(nullptr, 0, false);
        d.addProperty("n", &v, kGodNumber);
        d.finish();
        char printed[64];
        std::snprintf(printed, sizeof printed, "%f", double(v.number));
        ASSERT_EQ(digestText(d), md5Of(std::string("n") + printed)) << printed << " bits " << std::hex << bits;
    }
}

TEST(GameDataDigest, AClientAddsNothing) {
    auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(false));
    qx_GameDataDigest d(nullptr, 0, false);
    v_GODValue speed = number(1.5f);
    d.addProperty("speed", &speed, kGodNumber);
    d.finish();
    EXPECT_EQ(digestText(d), md5Of(""));
}

TEST(GameDataDigest, RecordSlotsAreWrittenAndCompared) {
    auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(true));
    ScratchFolder scratch("digest-file");
    std::string path = scratch.path() + "/digests.bin";
    v_GODValue speed = number(1.5f);
    {
        GenericIORef* file = new_FileIO(path.c_str(), 0x0002 | 0x0100 | 0x8000);
        ASSERT_EQ(GenericOI_Status(file), 0);
        qx_GameDataDigest d(file, 3, true);
        d.addProperty("speed", &speed, kGodNumber);
        EXPECT_TRUE(d.finish());
        delete_GenericIO(file);
    }
    std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(48), md5Of("speed1.500000"));
    for (int index : {3, 4, 2}) {
        GenericIORef* file = new_FileIO(path.c_str(), 0x8000);
        qx_GameDataDigest d(file, index, false);
        d.addProperty("speed", &speed, kGodNumber);
        EXPECT_EQ(d.finish(), index == 3) << index;  // 4 lies past the end, 2 holds zeros
        delete_GenericIO(file);
    }
}

// Names a peer may send: only plain names in the game's folder.
TEST(SavedGames, FileNamesFollowTheRoleAndStayInTheGameFolder) {
    auto server = u_RefPtr<qx_Game>::adopt(new RoleGame(true));
    std::string file;
    ASSERT_TRUE(server->savedGameFileName("level1.sav", file));
    EXPECT_EQ(file, "level1.sgs");
    ASSERT_TRUE(server->savedGameFileName("quick", file));
    EXPECT_EQ(file, "quick.sgs");
    server.reset();
    auto client = u_RefPtr<qx_Game>::adopt(new RoleGame(false));
    ASSERT_TRUE(client->savedGameFileName("level1.sav", file));
    EXPECT_EQ(file, "level1.sgc");
    unsigned char saved = journal_check;
    journal_check = 1;  // a live journal played back
    ASSERT_TRUE(client->savedGameFileName("level1.sav", file));
    journal_check = saved;
    EXPECT_EQ(file, "level1.sgc_");
    for (const char* bad : {"../level1.sav", "saves/level1.sav", "saves\\level1", "C:level1", "/tmp/level1",
                            "..", "a..b", "", "line\nbreak", "tab\there"}) {
        file = "untouched";
        EXPECT_FALSE(client->savedGameFileName(bad, file)) << bad;
        EXPECT_EQ(file, "untouched") << bad;
    }
    ASSERT_TRUE(client->savedGameFileName(std::string(64, 'q').c_str(), file));
    EXPECT_EQ(file, std::string(64, 'q') + ".sgc");
    EXPECT_FALSE(client->savedGameFileName(std::string(65, 'q').c_str(), file));
    int game = -1, clientId = -1;
    EXPECT_FALSE(client->savedGameInfo("../../etc/passwd", game, clientId));
    EXPECT_FALSE(client->savedGameInfo("nothing-here", game, clientId));
}

// A client takes the server's commands; a second one while the first is
// pending is ignored; a server ignores commands; path names are refused.
TEST(SavedGames, CommandsStartOneOperationAtATime) {
    auto client = u_RefPtr<qx_Game>::adopt(new RoleGame(false));
    client->handleControlMessage(nullptr, kControlLoad, "../outside", 1, 2);
    EXPECT_EQ(client->pendingOperation(), qx_Game::kNoOperation);
    client->handleControlMessage(nullptr, kControlLoad, "slot1.sav", 1, 2);
    EXPECT_EQ(client->pendingOperation(), qx_Game::kLoadOperation);
    EXPECT_EQ(client->operationName(), "slot1.sav");
    EXPECT_EQ(client->operationArgument(0), 1);
    EXPECT_EQ(client->operationArgument(1), 2);
    client->handleControlMessage(nullptr, kControlSave, "slot2.sav", 3, 4);
    EXPECT_EQ(client->pendingOperation(), qx_Game::kLoadOperation);
    EXPECT_EQ(client->operationName(), "slot1.sav");
    client->endOperation();
    client->handleControlMessage(nullptr, kControlSave, "slot2.sav", 3, 4);
    EXPECT_EQ(client->pendingOperation(), qx_Game::kSaveOperation);
    client.reset();

    auto server = u_RefPtr<qx_Game>::adopt(new RoleGame(true));
    server->handleControlMessage(nullptr, kControlSave, "slot2.sav", 3, 4);
    server->handleControlMessage(nullptr, kControlLoad, "slot2.sav", 3, 4);
    EXPECT_EQ(server->pendingOperation(), qx_Game::kNoOperation);
}
