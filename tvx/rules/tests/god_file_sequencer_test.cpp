// The reading order of a folder's description files: base names in order
// ignoring case, a file that copies or inherits from a later file's section
// read after it.
#include "tvx/rules/god_file_sequencer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/log_file.h"

namespace {

struct Sequencer : ::testing::Test {
    void write(const std::string& name, const std::string& text) {
        const std::string path = folder.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    }
    // The base names in reading order.
    std::vector<std::string> order(bool recursive = false) {
        tvx_GODFileSequencer sequencer(folder.path().c_str(), "*.god", recursive);
        std::vector<std::string> names;
        int32_t expected = 0;
        for (const auto* file : sequencer.fileOrder()) {
            EXPECT_EQ(file->sequence, expected++);
            names.push_back(file->baseName);
        }
        return names;
    }
    ScratchFolder folder{"sequencer"};
};

using Names = std::vector<std::string>;

TEST_F(Sequencer, OrdersFilesByWhatTheyTakeFrom) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        Names order;
    };
    const Case cases[] = {
        {"a copy of a later file's section",
         {{"a.god", "@Player \"grunt\" { copy(\"base\") }"}, {"b.god", "@Player \"base\" { speed=1 }"}},
         {"b.god", "a.god"}},
        {"inherit, any case of the list name",
         {{"a.god", "@Player \"grunt\" { INHERIT(base) }"}, {"b.god", "@Player \"base\" { }"}},
         {"b.god", "a.god"}},
        {"a chain over three files",
         {{"a.god", "@Player \"x\" { copy(\"y\") }"},
          {"b.god", "@Player \"y\" { copy(\"z\") }"},
          {"c.god", "@Player \"z\" { }"}},
         {"c.god", "b.god", "a.god"}},
        {"a reference no file defines",
         {{"a.god", "@Player \"x\" { copy(\"nowhere\") }"}, {"b.god", "@Player \"y\" { }"}},
         {"a.god", "b.god"}},
        {"the same name of another type",
         {{"a.god", "@Player \"x\" { copy(\"y\") }"}, {"b.god", "@Weapon \"y\" { }"}},
         {"a.god", "b.god"}},
        {"a number, two values, a nested section",
         {{"a.god", "@Player \"x\" { copy(3) copy(\"y\", \"z\") @Sub \"s\" { copy(\"y\") } }"},
          {"b.god", "@Player \"y\" { }"}},
         {"a.god", "b.god"}},
        {"names differing in case sort together",
         {{"B.god", "@Player \"b\" { }"}, {"a.god", "@Player \"a\" { }"}, {"c.god", "@Player \"c\" { }"}},
         {"a.god", "b.god", "c.god"}},
        {"a file already after the one it takes from",
         {{"a.god", "@Player \"base\" { }"}, {"b.god", "@Player \"x\" { copy(\"base\") }"}},
         {"a.god", "b.god"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        for (const auto& [name, text] : c.files) write(name, text);
        EXPECT_EQ(order(), c.order);
    }
}

TEST_F(Sequencer, ACycleEndsWithALogLine) {
    LogFile log("sequencer-log");
    write("a.god", "@Player \"a\" { copy(\"b\") }");
    write("b.god", "@Player \"b\" { copy(\"c\") }");
    write("c.god", "@Player \"c\" { copy(\"a\") }");
    write("d.god", "@Player \"d\" { }");
    Names names = order();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "d.god");
    EXPECT_NE(log.text().find("cycle"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("a.god"), std::string::npos);
}

TEST_F(Sequencer, SubfoldersJoinAndTheLaterOfTwoSameNamesIsRead) {
    write("a.god", "@Player \"x\" { copy(\"y\") }");
    write("one/b.god", "@Player \"old\" { }");
    write("two/B.GOD", "@Player \"y\" { }");
    write("two/notes.txt", "@Player \"z\" { }");
    write("two/.hidden.god", "@Player \"z\" { }");
    EXPECT_EQ(order(false), Names{"a.god"});
    tvx_GODFileSequencer sequencer(folder.path().c_str(), "*.god", true);
    const std::vector<std::string> paths = sequencer.paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NE(paths[0].find("\\two\\b.god"), std::string::npos) << paths[0];
    EXPECT_NE(paths[1].find("\\a.god"), std::string::npos) << paths[1];
}

TEST_F(Sequencer, DamagedAndEmptyFilesTakeNoPlaceButTheirOwn) {
    write("a.god", "@Player \"x\" { copy(\"y\"");
    write("b.god", "");
    write("c.god", "\x01\x02@@@{{{");
    write("d.god", "@Player \"y\" { }");
    Names names = order();
    EXPECT_EQ(names.size(), 4u);
}

}  // namespace
