#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/runtime/array_io.h"
#include "engine/runtime/shared/file_path.h"
#include "engine/runtime/shared/ref_string.h"
#include "engine/runtime/shared/text_compare.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string bytesOf(ArrayIO& io) { return std::string(reinterpret_cast<char*>(io.buffer()), size_t(io.Size())); }

ArrayIO* streamOf(const std::string& bytes) {
    ArrayIO* io = new ArrayIO;
    io->write(bytes.data(), int32_t(bytes.size()));
    io->Seek(0, 0);
    return io;
}

// Only ASCII letters fold, bytes above 127 order after every ASCII one,
// and a bounded compare stops at the bound or at the shorter text's end.
TEST(TextCompareNoCase, FoldsAsciiOnlyAndKeepsTheOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"VornGamePath", "vorngamepath", 0}, {"", "", 0},           {"abc", "abd", -1},
        {"ABD", "abc", 1},                   {"ab", "abc", -1},     {"[", "a", -1},
        {"[", "A", -1},                      {"\xC4", "\xE4", -1},  {"\xE4", "z", 1},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(textCompareNoCase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(textCompareNoCase(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
    }
    EXPECT_EQ(textCompareNoCase("UDPx", "udpy", 3), 0);
    EXPECT_LT(textCompareNoCase("UDPx", "udpy", 4), 0);
    EXPECT_EQ(textCompareNoCase("ab", "AB", 10), 0);
    EXPECT_GT(textCompareNoCase("abc", "AB", 10), 0);
    EXPECT_EQ(textCompareNoCase("x", "y", 0), 0);
}

TEST(RefString, SharingAndCopyOnWrite) {
    RefString a("shared text");
    RefString b(a);
    EXPECT_EQ(a.rep(), b.rep());
    EXPECT_EQ(a.rep()->count, 2);
    b = "changed";
    EXPECT_STREQ(a.c_str(), "shared text");
    EXPECT_STREQ(b.c_str(), "changed");
    EXPECT_EQ(a.rep()->count, 1);

    // A sole owner changes its record in place, even from its own text.
    const RefStringRep* rep = b.rep();
    b = b.text() + 2;
    EXPECT_EQ(b.rep(), rep);
    EXPECT_STREQ(b.c_str(), "anged");
    EXPECT_EQ(b.length(), 5);
    b = static_cast<const char*>(nullptr);
    EXPECT_EQ(b.text(), nullptr);
    EXPECT_EQ(b.length(), 0);

    RefString c(a);
    c.detach();
    EXPECT_NE(c.rep(), a.rep());
    EXPECT_TRUE(c == a);
    EXPECT_FALSE(RefString("abc") == RefString("abd"));
    EXPECT_FALSE(RefString("abc") == RefString("abcd"));
    EXPECT_TRUE(RefString() == RefString(int32_t(0)));
}

TEST(RefString, StreamForm) {
    ArrayIO io;
    RefString("abc").write(io);
    RefString().write(io);
    RefString::empty().write(io);
    EXPECT_EQ(bytesOf(io), std::string("\x04\0\0\0abc\0\x01\0\0\0\0\x01\0\0\0\0", 18));
    io.Seek(0, 0);
    RefString back(io);
    EXPECT_STREQ(back.c_str(), "abc");
    EXPECT_EQ(back.length(), 3);
    RefString none(io);
    EXPECT_EQ(none.length(), 0);

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case damaged[] = {
        {"no length", std::string("\x04\0", 2)},
        {"length 0", std::string("\0\0\0\0", 4)},
        {"beyond the stream", std::string("\xff\xff\xff\x7f" "abc", 7)},
        {"no NUL at the end", std::string("\x03\0\0\0abc", 7)},
    };
    for (const Case& c : damaged) {
        ArrayIO* in = streamOf(c.bytes);
        RefString s("before");
        EXPECT_FALSE(s.readFrom(*in)) << c.what;
        EXPECT_EQ(s.length(), 0) << c.what;
        delete in;
    }
}

TEST(RefStringTable, FindAddAndStreamForm) {
    RefStringTable table;
    EXPECT_EQ(table.findOrAdd(RefString()), -1);
    EXPECT_EQ(table.findOrAdd(RefString("one")), 0);
    EXPECT_EQ(table.findOrAdd(RefString("two")), 1);
    EXPECT_EQ(table.findOrAdd(RefString("one")), 0);
    EXPECT_EQ(table.find(RefString("two")), 1);
    EXPECT_EQ(table.find(RefString("three")), -1);
    EXPECT_EQ(table.find(RefString()), -1);
    EXPECT_EQ(table.at(-1).rep(), RefString::empty().rep());
    EXPECT_EQ(table.at(2).rep(), RefString::empty().rep());
    EXPECT_EQ(table.capacity(), 16);
    for (int i = 0; i < 15; ++i) table.findOrAdd(RefString(std::to_string(i).c_str()));
    EXPECT_EQ(table.capacity(), 32);

    ArrayIO io;
    table.write(io);
    io.Seek(0, 0);
    RefStringTable back;
    ASSERT_TRUE(back.read(io));
    EXPECT_EQ(back.count(), 17);
    EXPECT_EQ(back.capacity(), 17);
    EXPECT_STREQ(back.at(16).c_str(), "14");

    // Empty strings stored in a table are never found.
    ArrayIO* withEmpty = streamOf(std::string("\x01\0\0\0\x01\0\0\0\0", 9));
    ASSERT_TRUE(back.read(*withEmpty));
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(back.find(back.at(0)), -1);
    delete withEmpty;

    const std::string damaged[] = {
        std::string("\xff\xff\xff\xff", 4),
        std::string("\x02\0\0\0\x02\0\0\0a\0\x09\0\0\0abc", 17),
        std::string("\x01\0", 2),
    };
    for (const std::string& bytes : damaged) {
        ArrayIO* in = streamOf(bytes);
        EXPECT_FALSE(back.read(*in));
        EXPECT_EQ(back.count(), 0);
        delete in;
    }
}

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
