#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile_strings.h"
#include "tests/support/scratch_folder.h"

namespace {

const std::string kFixture = std::string(VORN_SOURCE_DIR) + "/platform/tests/data/settings.ini";

std::string read(const char* section, const char* key, const char* fallback, const std::string& file,
                 size_t size = 512) {
    std::string buffer(size, '#');
    size_t n = plat::profileString(section, key, fallback, buffer.data(), size, file.c_str());
    EXPECT_EQ(buffer[n], '\0');
    return buffer.substr(0, n);
}

TEST(ProfileStrings, ReadsTheFixture) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Display", "width", "640"},          // the first section of a name counts
        {"DISPLAY", "Height", "480"},         // names ignore case, values lose blanks
        {"Display", "title", "  Varnholt  "}, // one pair of quotes goes
        {"Display", "empty", ""},
        {"Sound", "volume", "0.75"},
        {"Sound", "width", "dflt"},
        {"Nowhere", "width", "dflt"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.section, c.key, "dflt  ", kFixture), c.value) << c.key;
    EXPECT_EQ(read("Display", "width", nullptr, kFixture, 3), "64");
    EXPECT_EQ(read("Display", "none", nullptr, kFixture), "");
    EXPECT_EQ(read("Display", "width", "d", "/nonexistent/x.ini"), "d");

    EXPECT_EQ(plat::profileInt("Display", "width", 1, kFixture.c_str()), 640);
    EXPECT_EQ(plat::profileInt("Display", "hex", 1, kFixture.c_str()), 31);
    EXPECT_EQ(plat::profileInt("Display", "negative", 1, kFixture.c_str()), -12);
    EXPECT_EQ(plat::profileInt("Display", "words", 1, kFixture.c_str()), 12);
    EXPECT_EQ(plat::profileInt("Display", "title", 1, kFixture.c_str()), 0);
    EXPECT_EQ(plat::profileInt("Display", "empty", 7, kFixture.c_str()), 7);
    EXPECT_EQ(plat::profileInt("Display", "missing", 7, kFixture.c_str()), 7);
}

TEST(ProfileStrings, ListsSectionsAndKeys) {
    std::string sections = read(nullptr, nullptr, nullptr, kFixture);
    EXPECT_EQ(sections, std::string("Display\0Sound\0display\0", 22));
    std::string keys = read("Sound", nullptr, nullptr, kFixture);
    EXPECT_EQ(keys, std::string("volume\0", 7));
    // Cut lists still end in two NULs.
    std::string cut(10, '#');
    EXPECT_EQ(plat::profileString(nullptr, nullptr, nullptr, cut.data(), 10, kFixture.c_str()), 8u);
    EXPECT_EQ(cut, std::string("Display\0\0\0", 10));
}

TEST(ProfileStrings, WritesKeepOtherLines) {
    ScratchFolder scratch("profile");
    std::string file = scratch.file("out.ini");
    std::filesystem::copy_file(kFixture, file);
    EXPECT_TRUE(plat::writeProfileString("Display", "height", "600", file.c_str()));
    EXPECT_TRUE(plat::writeProfileString("Sound", "muted", "1", file.c_str()));
    EXPECT_TRUE(plat::writeProfileString("New", "key", "value", file.c_str()));
    EXPECT_TRUE(plat::writeProfileString("Display", "hex", nullptr, file.c_str()));
    EXPECT_TRUE(plat::writeProfileString("display", nullptr, nullptr, file.c_str()));  // the first of the name
    EXPECT_TRUE(plat::writeProfileString(nullptr, nullptr, nullptr, file.c_str()));
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "; settings of a test\r\n"
              "[Sound]\r\nvolume=0.75\r\nmuted=1\r\n"
              "[display]\r\nwidth=800\r\n"
              "\r\n[New]\r\nkey=value\r\n");
    EXPECT_FALSE(plat::writeProfileString("S", "k", "v", scratch.file("missing/x.ini").c_str()));
    EXPECT_TRUE(plat::writeProfileString("S", "k", "v", scratch.file("fresh.ini").c_str()));
    EXPECT_EQ(read("s", "K", nullptr, scratch.file("fresh.ini")), "v");
}

}  // namespace
