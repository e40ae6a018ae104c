#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/runtime/shared/file_path.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "tests/support/scratch_folder.h"

namespace {

struct TempTree {
    std::string saved = plat::currentDirectory();
    ScratchFolder folder{"file-path"};
    std::string root = folder.path();
    TempTree() {
        std::filesystem::create_directory(root + "/textures");
        std::filesystem::create_directory(root + "/data");
        touch("/textures/x.tga");
        touch("/data/x.txt");
        plat::setCurrentDirectory(root.c_str());
    }
    ~TempTree() { plat::setCurrentDirectory(saved.c_str()); }
    void touch(const std::string& leaf) {
        FILE* f = std::fopen((root + leaf).c_str(), "wb");
        if (f) std::fclose(f);
    }
    // The root in Windows spelling.
    std::string windowsRoot() const {
        std::string w = "C:" + root;
        for (char& c : w)
            if (c == '/') c = '\\';
        return w;
    }
};

TEST(FilePath, NameAndExtension) {
    FilePath p(".\\.\\data\\x.txt");
    EXPECT_STREQ(p.path(), "data\\x.txt");
    EXPECT_STREQ(p.name(), "x.txt");
    EXPECT_STREQ(p.extension(), ".txt");
    EXPECT_STREQ(p.found().c_str(), "data\\x.txt");

    FilePath dir("data\\x.y\\file");
    EXPECT_STREQ(dir.extension(), "");
    EXPECT_STREQ(dir.name(), "file");
    FilePath tar("a.tar.gz");
    EXPECT_STREQ(tar.extension(), ".gz");
    EXPECT_STREQ(tar.getBaseName().c_str(), "a.tar");

    for (const char* ext : {"tga", ".tga"}) {
        FilePath x("x.bmp");
        x.setExtension(ext);
        EXPECT_STREQ(x.path(), "x.tga");
    }
    FilePath x("x.bmp", nullptr);
    x.setExtension(nullptr);
    EXPECT_STREQ(x.path(), "x");
    FilePath withExt("textures\\wall", "tga");
    EXPECT_STREQ(withExt.path(), "textures\\wall.tga");

    std::string longName(300, 'n');
    FilePath cut(longName.c_str());
    EXPECT_EQ(std::string(cut.path()).size(), 259u);
    cut.setExtension("tga");
    EXPECT_EQ(std::string(cut.path()).size(), 259u);
    FilePath copy(withExt);
    EXPECT_STREQ(copy.name(), "wall.tga");
    EXPECT_EQ(copy.name() - copy.path(), withExt.name() - withExt.path());
}

TEST(FilePath, Normalize) {
    struct Case {
        const char* in;
        const char* out;
        bool absolute;
    };
    const Case cases[] = {
        {"./a/b/", "a\\b", false}, {"\\a", "C:\\a", true}, {"c:/x", "c:\\x", true},
        {".\\./x", "x", false},    {"D:rel", "D:rel", false}, {"", "", false},
    };
    for (const Case& c : cases) {
        char out[FilePath::kMaxPath];
        EXPECT_EQ(FilePath::normalize(out, sizeof out, c.in), c.absolute) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char small[4];
    FilePath::normalize(small, sizeof small, "abcdef");
    EXPECT_STREQ(small, "abc");
}

TEST(FilePath, EnvironmentExpansion) {
    ::setenv("VORN_TEST_A", "alpha", 1);
    ::unsetenv("VORN_TEST_UNSET");
    const char* cases[][2] = {
        {"%VORN_TEST_A%\\x;%VORN_TEST_A%", "alpha\\x;alpha"},
        {"%VORN_TEST_UNSET%;%VORN_TEST_A%", "%VORN_TEST_UNSET%;alpha"},
        {"100%", "100%"},
        {"%%VORN_TEST_A%", "%alpha"},
        {"plain", "plain"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(plat::expandEnvironment(in), out) << in;
    ::unsetenv("VORN_TEST_A");
}

TEST(FilePath, FindInPath) {
    TempTree tree;
    ::setenv("VORN_TEST_NOWHERE", (tree.root + "/nowhere").c_str(), 1);
    FilePath tga("x.tga");
    EXPECT_TRUE(tga.findInPath("%VORN_TEST_NOWHERE%;textures"));
    EXPECT_STREQ(tga.path(), "textures\\x.tga");
    EXPECT_STREQ(tga.found().c_str(), "textures\\x.tga");

    std::string list = tree.windowsRoot() + ";.";
    FilePath absolute((tree.windowsRoot() + "\\data\\x.txt").c_str());
    EXPECT_TRUE(absolute.findInPath(list.c_str()));
    EXPECT_STREQ(absolute.found().c_str(), "data\\x.txt");

    // An absolute list folder: the path becomes absolute, found relative.
    FilePath inRoot("data\\x.txt");
    EXPECT_TRUE(inRoot.findInPath((";;" + tree.windowsRoot() + "\\missing;" + tree.windowsRoot()).c_str()));
    EXPECT_STREQ(inRoot.path(), (tree.windowsRoot() + "\\data\\x.txt").c_str());
    EXPECT_STREQ(inRoot.found().c_str(), "data\\x.txt");

    FilePath here("data\\x.txt");
    EXPECT_TRUE(here.findInPath(".\\ignored"));
    EXPECT_STREQ(here.found().c_str(), "data\\x.txt");

    FilePath missing("nothing.bin");
    EXPECT_FALSE(missing.findInPath("textures;data"));
    EXPECT_STREQ(missing.path(), "nothing.bin");
    EXPECT_STREQ(missing.found().c_str(), "nothing.bin");
    EXPECT_FALSE(missing.findInPath(""));

    FilePath rel("x");
    rel.makeRelative("C:\\Game\\maps\\a.bin", ".;c:\\game\\;C:\\Game\\maps");
    EXPECT_STREQ(rel.found().c_str(), "maps\\a.bin");
    rel.makeRelative("E:\\other\\a.bin", "C:\\game");
    EXPECT_STREQ(rel.found().c_str(), "E:\\other\\a.bin");
    ::unsetenv("VORN_TEST_NOWHERE");
}

}  // namespace
