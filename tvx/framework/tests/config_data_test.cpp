#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/config_data.h"

namespace {

// Points the registry at a scratch folder and leaves the root as it found
// it.
class ConfigDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VORN_REGISTRY", scratch.path().c_str(), 1);
        ConfigData::setRootKey(nullptr, nullptr);
    }
    void TearDown() override {
        ConfigData::setRootKey(nullptr, nullptr);
        unsetenv("VORN_REGISTRY");
    }
    std::string fileText(const std::string& relative) {
        std::ifstream in(scratch.file(relative));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    ScratchFolder scratch{"registry"};
};

struct Number : ConfigData {
    using ConfigData::ConfigData;
    void transfer(ConfigTransfer& t) override { t.item(value); }
    int32_t value = 0;
};

struct Rectangle : ConfigData {
    using ConfigData::ConfigData;
    void transfer(ConfigTransfer& t) override {
        for (int32_t& v : edges) t.item(v);
    }
    int32_t edges[4] = {0, 0, 0, 0};
};

TEST_F(ConfigDataTest, KeyPathsFollowTheRootOfTheirTime) {
    Number before("Display Settings", "Fullscreen");
    EXPECT_STREQ(before.keyPath(), "Display Settings");
    EXPECT_STREQ(before.valueName(), "Fullscreen");
    ConfigData::setRootKey("Vesk Software", "tvx");
    Number after("Display Settings", "Fullscreen");
    EXPECT_STREQ(after.keyPath(), "Software\\Vesk Software\\tvx\\Display Settings");
    Number fixed("Maker", "game", "Section", "Value");
    EXPECT_STREQ(fixed.keyPath(), "Software\\Maker\\game\\Section");
}

TEST_F(ConfigDataTest, RoundTripsUnderBothRootsWithTheirValueTypes) {
    Number number("Display Settings", "Fullscreen");
    number.value = 0x01020304;
    number.save();
    ConfigData::setRootKey("Vesk Software", "tvx");
    Rectangle rect("Display Settings", "Window");
    for (int i = 0; i < 4; ++i) rect.edges[i] = i * 100 - 50;
    rect.save();

    Rectangle rectBack("Display Settings", "WINDOW");
    EXPECT_TRUE(rectBack.load());
    EXPECT_EQ(rectBack.edges[3], 250);
    EXPECT_EQ(rectBack.edges[0], -50);
    ConfigData::setRootKey(nullptr, nullptr);
    Number numberBack("display settings", "fullscreen");
    EXPECT_TRUE(numberBack.load());
    EXPECT_EQ(numberBack.value, 0x01020304);

    // One 4-byte item is a number value, 16 bytes a byte block of 16.
    EXPECT_EQ(fileText("display settings.reg"), "; vorn2 registry key\n\"Fullscreen\"=dword:01020304\n");
    EXPECT_EQ(fileText("software/vesk software/tvx/display settings.reg"),
              "; vorn2 registry key\n\"Window\"=hex:ce,ff,ff,ff,32,00,00,00,96,00,00,00,fa,00,00,00\n");

    // The root key's own entry exists as well.
    plat::RegistryKey parent;
    EXPECT_TRUE(parent.open("software\\VESK SOFTWARE"));
}

TEST_F(ConfigDataTest, MissingOrForeignValuesLeaveTheDataAlone) {
    Number number("Nowhere", "Value");
    number.value = 7;
    EXPECT_FALSE(number.load());
    EXPECT_EQ(number.state(), ConfigData::kClosed);
    EXPECT_EQ(number.value, 7);

    // A value of another size (a byte block written by some other record)
    // is not loaded into this one.
    Rectangle rect("Section", "Value");
    rect.save();
    Number other("Section", "Value");
    other.value = 9;
    EXPECT_FALSE(other.load());
    EXPECT_EQ(other.value, 9);
}

TEST_F(ConfigDataTest, ReadsAfterWritesAndErases) {
    Number number("Section", "Count");
    number.value = 5;
    number.save();
    EXPECT_EQ(number.state(), ConfigData::kOpenWrite);
    number.value = 0;
    EXPECT_TRUE(number.load());  // on the key opened for writing
    EXPECT_EQ(number.value, 5);
    number.write("Other");
    number.remove();
    EXPECT_FALSE(number.load());
    EXPECT_TRUE(number.read("Other"));
    Number reader("Section", "Other");
    EXPECT_TRUE(reader.load());
    EXPECT_EQ(reader.state(), ConfigData::kOpenRead);
    reader.value = 11;
    reader.save();  // reopens for writing
    EXPECT_EQ(reader.state(), ConfigData::kOpenWrite);
    Number again("Section", "Other");
    EXPECT_TRUE(again.load());
    EXPECT_EQ(again.value, 11);
}

TEST_F(ConfigDataTest, APathThatDoesNotFitIsRefused) {
    std::string section(240, 's');
    Number fits(section.c_str(), std::string(14, 'v').c_str());
    EXPECT_EQ(std::string(fits.keyPath()), section);
    Number tooLong(section.c_str(), std::string(15, 'v').c_str());
    EXPECT_STREQ(tooLong.keyPath(), "");
    tooLong.save();
    EXPECT_FALSE(tooLong.load());
    EXPECT_FALSE(tooLong.openWrite());
}

TEST_F(ConfigDataTest, KeyNamesStayInsideTheRegistryFolder) {
    plat::RegistryKey key;
    EXPECT_TRUE(key.create("..\\a/b\\.hidden"));
    uint8_t byte = 1;
    EXPECT_TRUE(key.setValue("v", plat::kRegistryBytes, &byte, 1));
    EXPECT_FALSE(fileText("%2E./a%2Fb/%2Ehidden.reg").empty());
    EXPECT_FALSE(key.create("a\\\\b"));
    EXPECT_FALSE(key.create(""));
    // A damaged line is skipped, the rest still read.
    std::ofstream(scratch.file("damaged.reg")) << "\"x\"=dword:zz\n\"y\"=hex:01,0\n\"z\"=hex:05\n@=dword:00000002\n";
    ASSERT_TRUE(key.open("Damaged"));
    std::vector<plat::RegistryValue> values = key.values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "z");
    EXPECT_EQ(values[1].type, plat::kRegistryNumber);
    EXPECT_FALSE(key.setValue("w", plat::kRegistryBytes, &byte, 1));  // open for queries only
}

}  // namespace
