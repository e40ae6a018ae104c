/*
 * Checks Tools' text parsing, random draws, ini lookups and version strings by their exact
 * results. Parsing tests reuse their destinations from one call to the next, so each check also
 * shows what a failed or empty parse leaves behind. Random tests predict a draw by replaying it on
 * another generator in the same state. Ini tests read a settings file written anew for each test,
 * while the archive test builds its entry itself and reads values back through the archive.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <string>

#include "platform/program_version.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/random.h"
#include "tvx/framework/tools.h"
#include "vorn2/multifile.h"

namespace {

TEST(ToolsParsing, CommaSeparatedNumbers) {
    vec3 v{9, 9, 9};
    EXPECT_TRUE(Tools::parseIntVector("1,-2,3,4", v));
    EXPECT_EQ(v, (vec3{1, -2, 3}));
    // Two numbers are too few for a vector, so the call fails and the destination keeps the
    // earlier (1, -2, 3) instead of taking a partial result.
    EXPECT_FALSE(Tools::parseIntVector("1,2", v));
    EXPECT_EQ(v, (vec3{1, -2, 3}));
    std::int32_t four[4] = {0, 0, 0, 0};
    EXPECT_FALSE(Tools::parseInts4("1,2,3", four));
    EXPECT_EQ(four[0], 0);
    EXPECT_TRUE(Tools::parseInts4("1,,2,3,99999999999", four));  // runs of commas count as one
    // 99999999999 is above 2147483647 and is held at that limit rather than wrapped.
    EXPECT_EQ(four[3], INT32_MAX);
    std::int32_t three[3];
    // A number ends at the first character that does not belong to it, so "8x" reads as 8 and the
    // parse still succeeds.
    EXPECT_TRUE(Tools::parseInts3("7,8x,9", three));
    EXPECT_EQ(three[1], 8);

    float low = -1, high = -1;
    // A lone number sets both ends of the range.
    Tools::parseFloatRange(low, high, "2.5");
    EXPECT_EQ(low, 2.5f);
    EXPECT_EQ(high, 2.5f);
    Tools::parseFloatRange(low, high, "1,3,5");
    EXPECT_EQ(low, 1.0f);
    EXPECT_EQ(high, 3.0f);
    // Text without a number leaves both ends as they were, so a caller can set its defaults
    // beforehand.
    Tools::parseFloatRange(low, high, "");
    EXPECT_EQ(low, 1.0f);
    EXPECT_EQ(high, 3.0f);

    std::int32_t lo = 2, hi = 3;
    // Tokens are scaled before they become integers: 0.5 · 100 = 50 and 1.25 · 100 = 125.
    // Truncating first would lose the fractions.
    Tools::parseIntRange(lo, hi, 100.0f, "0.5,1.25");
    EXPECT_EQ(lo, 50);
    EXPECT_EQ(hi, 125);
    Tools::parseIntRange(lo, hi, 1000.0f, "");  // no token: the current ends scaled too
    EXPECT_EQ(lo, 50000);
    EXPECT_EQ(hi, 125000);
    Tools::parseIntRange(lo, hi, 1000.0f, "1e30");  // held inside 32 bits
    EXPECT_EQ(lo, INT32_MAX);
}

TEST(ToolsRandom, RangesAndDirectionsFromTheSharedGenerator) {
    qx_Random& shared = qx_Random::shared();
    shared.setState(0);
    EXPECT_EQ(Tools::randomRange(4, 4), 4.0f);
    EXPECT_EQ(shared.state(), 0);  // no draw
    // The copy must be taken before randomRange draws, so that both generators yield the same unit
    // float.
    qx_Random copy = shared;
    const float u = randomUnitFloat(copy);
    EXPECT_EQ(Tools::randomRange(10, 20), float(10 + 10 * double(u)));

    // Two draws, the first for the angle about Z, the second for the height.
    qx_Random g, h;
    g.setState(12345);
    h.setState(12345);
    vec3 d;
    d.setRandomDirection(g);
    // Declarators are evaluated from left to right, so u1 is the first draw and u2 the second, the
    // order setRandomDirection uses.
    const double u1 = randomUnitFloat(h), u2 = randomUnitFloat(h);
    // The factors are 2π and π rounded to float and widened again; the double values would change
    // the low bits that the exact comparison below checks.
    const double phi = u1 * 6.2831854820251465, c = std::cos(u2 * 3.1415927410125732);
    // The height is the cosine squared with its sign kept: c = -0.5 gives z = -0.25 and r = sqrt(1
    // - 0.0625), which keeps the length at 1.
    const double z = c > 0 ? c * c : -c * c, r = std::sqrt(1 - z * z);
    EXPECT_EQ(d, vec3::make(std::cos(phi) * r, std::sin(phi) * r, z));
    EXPECT_EQ(g.state(), h.state());
    for (int i = 0; i < 1000; ++i) {
        d.setRandomDirectionShared();
        EXPECT_NEAR(d.length(), 1.0f, 1e-6f);
    }
    vec3i di;
    di.setRandomDirection(g);
    // Two components of a unit vector cannot both reach 1, so cutting them to integers leaves at
    // most one of them nonzero.
    EXPECT_LE(std::abs(di.x) + std::abs(di.y) + std::abs(di.z), 1);
}

class ToolsIni : public ::testing::Test {
protected:
    ScratchFolder folder{"tools_ini"};
    // Initialised from folder, so it has to stay declared after it.
    std::string file = folder.file("settings.ini");
    void SetUp() override {
        // The stream closes as SetUp returns, which puts the text on disk before the test body
        // reads it.
        std::ofstream out(file);
        out << "[Game]\nlives=3\nspeed=2.5\nname=Vesk Arena\nspawn=10,-20,30\nshort=4\n";
    }
};

TEST_F(ToolsIni, ValuesAndDefaults) {
    EXPECT_EQ(Tools::iniGetInt("Game", "lives", 9, file.c_str(), false), 3);
    EXPECT_EQ(Tools::iniGetInt("Game", "missing", 9, file.c_str(), true), 9);
    EXPECT_EQ(Tools::iniGetFloat("Game", "speed", 1, file.c_str(), false), 2.5f);
    EXPECT_EQ(Tools::iniGetFloat("Game", "missing", 0.125f, file.c_str(), false), 0.125f);
    EXPECT_EQ(Tools::iniGetString("Game", "name", "x", file.c_str(), false), "Vesk Arena");
    EXPECT_EQ(Tools::iniGetString("Other", "name", "x", file.c_str(), false), "x");
    EXPECT_EQ(Tools::iniGetVector("Game", "spawn", vec3{0, 0, 0}, file.c_str(), false), (vec3{10, -20, 30}));
    EXPECT_EQ(Tools::iniGetVector("Game", "short", vec3{0, 0, 0}, file.c_str(), false), (vec3{4, 0, 0}));
    // The default passes through whole numbers too: 1.9 comes back as 1.
    EXPECT_EQ(Tools::iniGetVector("Game", "none", vec3{1.9f, 2, -3}, file.c_str(), false), (vec3{1, 2, -3}));
}

TEST_F(ToolsIni, ValuesOutOfAnArchiveEntry) {
    GenericIORef* io = new_ArrayIO(true, 256);
    MultiFileRef* archive = new_MultiFile_GenericIO(io, 0x0002);
    ASSERT_NE(archive, nullptr);
    GenericIORef* entry = MultiFile_WriteFile(archive, "GAME.INI", 0);
    ASSERT_NE(entry, nullptr);
    const std::string text = "[Level]\ngravity=-9.5\ntitle=Dock\n";
    GenericOI_write(entry, text.data(), int32_t(text.size()));
    MultiFile_CloseFile(archive, entry);

    EXPECT_EQ(Tools::archiveIniGetFloat(archive, "GAME.INI", "Level", "gravity", 0, false), -9.5f);
    EXPECT_EQ(Tools::archiveIniGetString(archive, "GAME.INI", "Level", "title", "", false), "Dock");
    EXPECT_EQ(Tools::archiveIniGetInt(archive, "MISSING.INI", "Level", "gravity", 7, false), 7);
    EXPECT_EQ(Tools::archiveIniGetVector(archive, "MISSING.INI", "Level", "v", vec3{1, 2, 3}, false),
              (vec3{1, 2, 3}));
    EXPECT_EQ(Tools::extractToTempFile(archive, "MISSING.INI"), "");
    // The extracted copy holds the entry's bytes.
    const std::string copy = Tools::extractToTempFile(archive, "GAME.INI");
    ASSERT_FALSE(copy.empty());
    std::ifstream in(copy);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[Level]");
    // extractToTempFile leaves the file in place after handing back its path, so removing it falls
    // to the caller.
    std::remove(copy.c_str());
    delete_MultiFile(archive);
    delete_GenericIO(io);
}

TEST(ToolsVersion, MajorMinorAndBuild) {
    ScratchFolder folder("tools_version");
    std::string out = "kept";
    EXPECT_FALSE(Tools::getFileVersion(folder.file("missing.dll").c_str(), out));
    EXPECT_EQ(out, "kept");
    // The program's files carry the program's version.
    std::ofstream(folder.file("tvx.so")) << "module";
    // The folder holds only tvx.so, yet the lookup by the name tvx.dll succeeds.
    ASSERT_TRUE(Tools::getFileVersion(folder.file("tvx.dll").c_str(), out));
    const plat::FileVersion v = plat::programVersion();
    std::string expected = std::to_string(v.major) + "." + std::to_string(v.minor);
    // A zero build number is left out: 1.2 with build 0 reads "1.2", with build 5 "1.2.5".
    if (v.build != 0) expected += "." + std::to_string(v.build);
    EXPECT_EQ(out, expected);
}

}  // namespace
