#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/interface/v_console.h"
#include "tvx/rules/console/settings_files.h"
#include "tvx/rules/console/tvx_config.h"
#include "vorn2/journal.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The settings the writer asks for, as plain variables behind console
// commands of the two kinds.
struct Values {
    int volume = 100;
    float fov = 90.0f;
    std::string servername = "hall";
    std::string location;
    std::string password = "1234";
    bool fovFails = false;
};
Values gValues;

bool volumeCommand(const v_ConsoleCall&, const v_ConsoleValue* value, v_ConsoleResult& result) {
    if (!value) return result.number = float(gValues.volume), true;
    if (value->text) return false;
    gValues.volume = int(value->number);
    return true;
}
bool fovCommand(const v_ConsoleCall&, const v_ConsoleValue* value, v_ConsoleResult& result) {
    if (gValues.fovFails) return false;
    if (!value) return result.number = gValues.fov, true;
    if (value->text) return false;
    gValues.fov = value->number;
    return true;
}
template <std::string Values::*field>
bool textCommand(const v_ConsoleCall&, const v_ConsoleValue* value, v_ConsoleResult& result) {
    if (!value) {
        std::snprintf(result.text, sizeof result.text, "%s", (gValues.*field).c_str());
        return true;
    }
    if (!value->text) return false;
    gValues.*field = value->text;
    return true;
}
bool hiddenCommand(const v_ConsoleCall&, const v_ConsoleValue* value, v_ConsoleResult& result) {
    if (!value) std::snprintf(result.text, sizeof result.text, "****");
    return true;
}

struct SettingsFile : testing::Test {
    void SetUp() override {
        gValues = Values{};
        console.addCommand("volume", volumeCommand);
        console.addCommand("fov", fovCommand);
        console.addCommand("servername", textCommand<&Values::servername>);
        console.addCommand("location", textCommand<&Values::location>);
        console.addCommand("password", hiddenCommand);
        plat::makeFolder("settings");
    }
    // The file as the writer leaves it, for a config of these keys.
    std::string saved(tvx_Config& config) {
        std::string out;
        config.save(console, {{"password", gValues.password}}, out);
        return out;
    }
    tvx_Config configOf(const std::string& text, std::vector<const char*> keys) {
        writeAll("settings/auto.cfg", text);
        tvx_Config config("settings\\auto.cfg");
        for (const char* k : keys) config.addKey(k);
        config.load();
        return config;
    }

    ScratchFolder folder{"settings_file"};
    InFolder in{folder.path()};
    v_Console console;
};

TEST(SettingsFileNames, OnlyPlainNamesStayInsideTheirFolder) {
    struct Case {
        const char* name;
        bool settings, gameFolder;
    } cases[] = {
        {"autoclient.cfg", true, true}, {"my..cfg", true, true},   {"scripts/a.vsc", false, true},
        {"scripts\\a.vsc", false, true}, {"../x", false, false},   {"/x", false, false},
        {"a\\b", false, true},           {"C:x", false, false},    {"x/../../y", false, false},
        {"..", false, false},            {"", false, false},       {"a\nb", false, false},
        {"\\x", false, false},
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(settingsFilePath(c.name, path), c.settings) << c.name;
        if (c.settings) {
            EXPECT_EQ(path, std::string("settings\\") + c.name);
        }
        EXPECT_EQ(gameFolderFilePath(c.name, path), c.gameFolder) << c.name;
    }
    std::string path;
    EXPECT_FALSE(settingsFilePath(nullptr, path));
}

TEST(SettingsFileLines, LongLinesSplitAndLineEndsGo) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {std::string(300, 'a') + "\r\n", {std::string(254, 'a'), std::string(46, 'a')}},
        {std::string(254, 'b') + "\nx", {std::string(254, 'b'), "x"}},
        {"one\r\n\r\ntwo", {"one", "", "two"}},
        {"a\rb\n", {"ab"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        splitSettingsLines(c.bytes.data(), c.bytes.size(), lines);
        EXPECT_EQ(lines, c.lines) << c.bytes.substr(0, 20);
    }
}

TEST_F(SettingsFile, OnlyTheValueOfAWhitelistedSettingChanges) {
    tvx_Config config = configOf(
        "// my settings\r\nbind w +fwd\r\nvolume 80   // loud\r\nFov 75\r\nservername\r\nunknown 5\r\n",
        {"volume", "fov", "servername", "location"});
    gValues.volume = 50;
    gValues.fov = 1000000.0f;
    gValues.servername = "Big Hall";
    EXPECT_EQ(saved(config),
              "// my settings\r\nvolume 50   // loud\r\nFov 1000000\r\nservername Big Hall\r\nunknown 5\r\n"
              "location \"\"\r\n");
    // The held lines stay as read: a second save has the same layout.
    gValues.volume = 7;
    EXPECT_EQ(saved(config).substr(0, 40), "// my settings\r\nvolume 7   // loud\r\nFov ");
}

TEST_F(SettingsFile, AFailedQueryKeepsTheOldValueOrWritesNothing) {
    gValues.fovFails = true;
    tvx_Config kept = configOf("fov 75 // narrow\r\n", {"fov"});
    EXPECT_EQ(saved(kept), "fov 75 // narrow\r\n");
    tvx_Config missing = configOf("", {"fov"});
    EXPECT_EQ(saved(missing), "");
}

TEST_F(SettingsFile, ValuesReadBackAsTheSameValue) {
    struct Case {
        float number;
        const char* text;
    } numbers[] = {{1000000.0f, "1000000"}, {0.007f, "0.007"}, {-2.5f, "-2.5"}, {1e-7f, "0.0000001"}, {0, "0"}};
    for (const Case& c : numbers) {
        EXPECT_EQ(tvx_Config::numberText(c.number), c.text);
        v_ConsoleValue back;
        console.parseArgument(back, c.text);
        EXPECT_EQ(back.number, c.number) << c.text;
    }
    struct Text {
        const char* value;
        const char* written;
    } texts[] = {{"1234", "\"1234\""}, {"-1.5", "\"-1.5\""}, {"", "\"\""}, {"a b", "a b"}, {" a", "\" a\""},
                 {"a//b", "\"a//b\""}, {"\"q", "\"\"q\""}, {"1e5", "1e5"}};
    for (const Text& t : texts) {
        EXPECT_EQ(tvx_Config::quotedText(console, t.value), t.written);
        v_ConsoleValue back;
        console.parseArgument(back, t.written);
        ASSERT_NE(back.text, nullptr) << t.value;
        EXPECT_STREQ(back.text, t.value);
    }
}

TEST_F(SettingsFile, APasswordIsWrittenFromTheGamesTextNotItsQuery) {
    tvx_Config config = configOf("password old\r\n", {"password", "volume"});
    EXPECT_EQ(saved(config), "password \"1234\"\r\nvolume 100\r\n");
}

TEST_F(SettingsFile, TheFileIsReplacedWholeAndOwnerOnly) {
    writeAll("settings/x.cfg", "old");
    ASSERT_TRUE(writeSettingsFile("settings\\x.cfg", "volume 5\r\n"));
    EXPECT_EQ(readAll("settings/x.cfg"), "volume 5\r\n");
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status("settings/x.cfg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(plat::fileExists("settings/x.cfg.new"));
    EXPECT_FALSE(writeSettingsFile("nofolder\\x.cfg", "a"));
}

std::vector<std::string> linesOf(const tvx_Config& config) {
    std::vector<std::string> out;
    for (const auto& l : config.lines())
        out.push_back(l.isSetting ? l.setting.before + l.setting.name + "|" + l.setting.value + "|" + l.setting.after
                                  : l.text);
    return out;
}

TEST_F(SettingsFile, PlaybackTakesTheRecordedLinesWhateverTheFileHoldsNow) {
    writeAll("settings/auto.cfg", "volume 80\r\n// c\r\n" + std::string(300, 'x'));
    const std::string journal = folder.file("settings.jrn");
    ASSERT_TRUE(jopen(journal.c_str(), 1));
    tvx_Config recorded("settings\\auto.cfg");
    recorded.addKey("volume");
    recorded.load();
    tvx_Config missing("settings\\none.cfg");
    missing.load();
    jclose();

    writeAll("settings/auto.cfg", "volume 10\r\n");
    ASSERT_TRUE(jopen(journal.c_str(), 0));
    tvx_Config replayed("settings\\auto.cfg");
    replayed.addKey("volume");
    replayed.load();
    tvx_Config none("settings\\none.cfg");
    none.load();
    jclose();
    EXPECT_EQ(linesOf(replayed), linesOf(recorded));
    EXPECT_EQ(linesOf(replayed).size(), 4u);
    EXPECT_TRUE(none.lines().empty());
}

// A journal of one good line, then one type-10 record of the given tag,
// length and bytes.
std::string journalOf(int tag, int32_t length, const std::string& bytes) {
    std::string data;
    auto record = [&data](int t, int32_t n, const std::string& b) {
        data += char(t);
        for (int i = 0; i < 4; ++i) data += char(uint32_t(n) >> (8 * i));
        data += b;
    };
    record(10, 4, "fine");
    record(tag, length, bytes);
    return data;
}

TEST_F(SettingsFile, ADamagedRecordEndsThePlaybackWithALogLine) {
    const std::string journal = folder.file("damaged.jrn");
    struct Case {
        int tag;
        int32_t length;
        std::string bytes;
        const char* why;
    } cases[] = {
        {10, 255, std::string(255, 'a'), "impossible length"},
        {10, -2, "", "impossible length"},
        {10, 5, "ab", "ends inside a record"},
        {11, 3, "abc", "record 11 found"},
    };
    for (const Case& c : cases) {
        writeAll(journal, journalOf(c.tag, c.length, c.bytes));
        ASSERT_TRUE(jopen(journal.c_str(), 0));
        tvx_Config config("settings\\auto.cfg");
        testing::internal::CaptureStdout();
        config.load();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(jplaybackEnd(), kPlaybackDamaged) << c.why;
        jclose();
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        EXPECT_EQ(linesOf(config), std::vector<std::string>{"fine"}) << c.why;
    }
}

}  // namespace
