// The scene controller: its creation record and its state message read back
// and refused when cut, and a server and a client over the local transport
// (the test module tests/modules/tvx/scenegame.cpp) holding the same map
// object states after a run of random damage and mending.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/peer_waits.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/scene/scene_controller.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace {

// The scene reference (none), 33 bits as a varint and five bytes, the
// required groups 0x10003 and two sections.
const std::vector<uint8_t> kRecord = {0, 0, 0, 0, 33, 0x5A, 0xFF, 0x00, 0x81, 0x01, 0x83, 0x80, 0x04, 2};

TEST(SceneController, TheCreationRecordReadsBackAndACutOneIsRefused) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    auto controller = u_RefPtr<qx_SceneController>::adopt(new qx_SceneController(nullptr, 0, false));
    const char* at = reinterpret_cast<const char*>(kRecord.data());
    ASSERT_TRUE(controller->readFields(&at, at + kRecord.size()));
    EXPECT_EQ(at, reinterpret_cast<const char*>(kRecord.data()) + kRecord.size());
    EXPECT_EQ(controller->stateBits().size(), 33u);
    EXPECT_TRUE(controller->stateBits().test(1));
    EXPECT_FALSE(controller->stateBits().test(0));
    EXPECT_TRUE(controller->stateBits().test(32));
    EXPECT_EQ(controller->requiredGroups(), 0x10003u);
    EXPECT_EQ(controller->expectedSectionCount(), 2u);
    ASSERT_EQ(controller->fieldsLength(), int(kRecord.size()));
    std::vector<char> out(kRecord.size());
    std::vector<char*> fixups(1);
    char* cursor = out.data();
    char** fix = fixups.data();
    controller->writeFields(&cursor, &fix);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), kRecord);
    EXPECT_EQ(fix, fixups.data() + 1);

    for (size_t cut = 0; cut < kRecord.size(); ++cut) {
        auto other = u_RefPtr<qx_SceneController>::adopt(new qx_SceneController(nullptr, 0, false));
        const char* from = reinterpret_cast<const char*>(kRecord.data());
        EXPECT_FALSE(other->readFields(&from, from + cut)) << cut;
    }
}

TEST(SceneController, TheStateMessageReadsItsFieldsAndACutOneBuildsNothing) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    // State 1, index -3 (zigzag 5), no controller.
    const std::vector<char> bytes = {2, 5, 0, 0, 0, 0};
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        const char* at = bytes.data();
        wire_Object* made = createSceneControllerMessageObject(&at, bytes.data() + cut, false);
        if (cut < bytes.size()) {
            EXPECT_EQ(made, nullptr) << cut;
            continue;
        }
        ASSERT_NE(made, nullptr);
        auto message = u_RefPtr<wire_Object>::adopt(made);
        auto* m = dynamic_cast<qx_SceneControllerMessage*>(made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->state(), 1);
        EXPECT_EQ(m->index(), -3);
        EXPECT_EQ(m->getTypeId(), int(kClassSceneControllerMessage));
        EXPECT_EQ(m->fieldsLength(), int(bytes.size()));
        message->destroy();
    }
}

// An 8-bit mono WAV of silence.
std::string silence(int samples) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data(size_t(samples), char(128));
    return "RIFF" + u32(uint32_t(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(22050) +
           u32(22050) + u16(1) + u16(8) + "data" + u32(uint32_t(data.size())) + data;
}

// The last line that starts with the prefix, without it.
std::string lastLine(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::string line, found;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) found = line.substr(prefix.size());
    return found;
}

// A level of one map section (the map-entity joint over sub-mesh 0), five
// barrels at (monster) start joints with their collision in it, and between
// them a placement of a type without a folder, which takes no index.
const char* kYard =
    "joints\njoint root\njoint gate kind 20 flags 0 data 0 0 0\n"
    "joint s0 kind 15 at 1 0 0 data s:barrel 0 -1\njoint s1 kind 15 at 2 0 0 data s:barrel 0 -1\n"
    "joint s2 kind 15 at 3 0 0 data s:barrel 0 -1\njoint s3 kind 15 at 4 0 0 data s:barrel 0 -1\n"
    "joint s4 kind 15 at 5 0 0 data s:barrel 0 -1\njoint g kind 15 at 6 0 0 data s:ghost 0 -1\n"
    "joint hum kind 3 at 0 5 0\nend\n"
    "mapobject barrel\ninstance joint 2 collision 0 0 0\ninstance joint 3 collision 0 0 0\n"
    "instance joint 7 collision 0 0 0\ninstance joint 4 collision 0 0 0\ninstance joint 5 collision 0 0 0\n"
    "instance joint 6 collision 0 0 0\n";

TEST(SceneGame, AServerAndItsClientHoldTheSameMapObjectStatesAfterRandomDamage) {
    LevelPacks packs("scene_game");
    const std::string root = packs.scratch.path(), folder = root + "/scenegame";
    packs.directory = folder + "/levels";
    ASSERT_TRUE(packs.build("yard", std::string(kTwoRoomLevel) + kYard));
    // The map-object types each peer reads; no start names "crate", and
    // blocks of other kinds are skipped.
    std::ofstream(folder + "/mapobjects.god")
        << "@MapObject \"barrel\" { filename = \"barrel.mf\" health_max = 20 sound_create = \"hum\" }\n"
           "@MapObject \"ghost\" { filename = \"\" health_max = 20 }\n"
           "@MapObject \"crate\" { filename = \"barrel.mf\" }\n"
           "@Sound \"barrel\" { filename = \"barrel.wav\" }\n";
    // The client's sounds: "hum", looping, for the barrels and the level's
    // sound joint.
    std::filesystem::create_directories(folder + "/sounds");
    std::ofstream(folder + "/sounds/hum.wav", std::ios::binary) << silence(20000);
    std::ofstream(folder + "/sounds.god") << "@Sound \"hum\" { filename = \"hum.wav\" looping = 1 }\n";
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The barrels' folder: a hit mesh of one box.
    std::ofstream(packs.scratch.file("barrel.txt"))
        << "modelfolder\njoint root\nhitmesh\nbound lid category 1 touch 1 block 1\n  box -0.5 -0.5 0 0.5 0.5 1\nend\n";
    ASSERT_EQ(runLevelbuild(packs.scratch.file("barrel.txt"), folder + "/barrel.mf"), 0);
    auto start = [&](const std::string& arguments, plat::Process& child) {
        return startIn(root, std::string(VORN_BIN_DIR) + "/run --game scenegame " + arguments, child);
    };
    const std::string port = launcherPort();
    plat::Process server, client;
    // The third barrel falls before the client joins.
    ASSERT_TRUE(start("--server --tp local --tick 0.02 --events 100 --seed 7 --early 2 --trace server.txt --dlog server.log "
                      "--port " + port,
                      server));
    EXPECT_TRUE(waitForLine(folder + "/server.txt", "listening")) << readText(folder + "/server.txt");
    ASSERT_TRUE(start("--tp local --tick 0.02 --trace client.txt --dlog client.log "
                      "--connect vorn2demo://x@local::localhost --port " + port,
                      client));
    EXPECT_EQ(plat::waitProcess(client), 0);
    EXPECT_EQ(plat::waitProcess(server), 0);
    const std::string s = readText(folder + "/server.txt"), c = readText(folder + "/client.txt");
    // The third barrel's collision stands in the section, on both peers.
    EXPECT_TRUE(contains(s, "server sections 1 bits 11011 with collision 11111 types barrel,ghost\n")) << s;
    // The client read the map objects once its one section had registered,
    // with the states of its creation data applied.
    EXPECT_TRUE(contains(c, "client holds 5 bits 11011 with collision 11111 hidden 00100 types barrel,ghost\n"))
        << c << readText(folder + "/client.log");
    const std::string held = lastLine(s, "server bits ");
    ASSERT_TRUE(contains(held, " after 100 events")) << s;
    EXPECT_FALSE(contains(held, ", 0 hits through a section")) << s;
    const std::string bits = held.substr(0, held.find(' '));
    EXPECT_EQ(lastLine(c, "client bits "), bits) << c;
    // Each standing barrel sounds, the fallen one not, and the level's sound
    // joint plays; the sounds of barrels that fell on the way stopped.
    EXPECT_TRUE(contains(c, "client sounds objects 4 scene 1\n")) << c;
    EXPECT_FALSE(contains(c, "a fallen object sounds")) << c;
    const std::string sounding = lastLine(c, "client object sounds ");
    ASSERT_FALSE(sounding.empty()) << c;
    EXPECT_LT(std::stoi(sounding), 4) << c;
    // The changes did change something on the way.
    EXPECT_GT(std::count(c.begin(), c.end(), '\n'), 10) << c;
    // Every placement that counts found its type.
    EXPECT_FALSE(contains(readText(folder + "/server.log"), "Could not locate map object type")) << readText(folder + "/server.log");
}

}  // namespace
