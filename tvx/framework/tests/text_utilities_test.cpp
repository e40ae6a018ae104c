#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tvx/framework/key_value_file.h"
#include "tvx/framework/ref_string_ops.h"
#include "tvx/framework/section_reader.h"
#include "tvx/framework/tokeniser.h"

namespace {

// A memory stream holding the text, at its start.
GenericIORef* streamOf(const std::string& text) {
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, text.data(), int32_t(text.size()));
    GenericOI_Seek(io, 0, 0);
    return io;
}

std::string streamText(GenericIORef* io) {
    return std::string(reinterpret_cast<const char*>(ArrayIO_buffer(io)), size_t(GenericOI_Size(io)));
}

TEST(RefStringOperations, EditWithinTheText) {
    RefString abcdef("abcdef");
    RefString sub = refstring::substr(abcdef, 2, 100);
    EXPECT_STREQ(sub.c_str(), "cdef");
    EXPECT_EQ(sub.length(), 4);
    EXPECT_EQ(refstring::substr(abcdef, 9, 2).length(), 0);
    RefString erased = abcdef;
    refstring::erase(erased, 1, 2);
    EXPECT_STREQ(erased.c_str(), "adef");
    EXPECT_STREQ(abcdef.c_str(), "abcdef");  // the shared record is left alone
    refstring::erase(erased, 3, 50);
    EXPECT_STREQ(erased.c_str(), "ade");
    RefString abc("abc");
    refstring::insert(abc, 1, 2, 'x');
    EXPECT_STREQ(abc.c_str(), "axxbc");
    refstring::insert(abc, 99, 1, '!');
    EXPECT_STREQ(abc.c_str(), "axxbc!");
    abc += RefString("??");
    EXPECT_EQ(abc.length(), 8);
    EXPECT_STREQ(abc.c_str(), "axxbc!??");
    char small[4];
    EXPECT_EQ(refstring::copyTo(abc, small, sizeof small), 3);
    EXPECT_STREQ(small, "axx");
    RefString part = refstring::fromBuffer("hello", 3);
    EXPECT_STREQ(part.c_str(), "hel");
}

TEST(RefStringOperations, CompareAndFormat) {
    RefString null(static_cast<const char*>(nullptr));
    EXPECT_EQ(refstring::compare(null, ""), 0);
    EXPECT_EQ(refstring::compare(null, "a"), -1);
    EXPECT_EQ(refstring::compare(RefString("\xe9"), "a"), 1);  // unsigned bytes
    EXPECT_EQ(refstring::compare(RefString("a"), nullptr), 1);
    EXPECT_EQ(refstring::compareNoCase(RefString("ABC"), "abc"), 0);
    EXPECT_LT(refstring::compareNoCase(RefString("abc"), "ABD"), 0);
    EXPECT_FALSE(null != RefString(""));
    EXPECT_TRUE(RefString("a") != RefString("b"));

    RefString s;
    EXPECT_EQ(refstring::format(s, "%d-%s", 42, "x"), 4);
    EXPECT_STREQ(s.c_str(), "42-x");
    refstring::appendFormat(s, "%c", '!');
    EXPECT_STREQ(s.c_str(), "42-x!");
    // A text beyond the buffer is cut, never written past it.
    std::string huge(refstring::kFormatBuffer + 100, 'z');
    EXPECT_EQ(refstring::format(s, "%s", huge.c_str()), refstring::kFormatBuffer - 1);
    EXPECT_EQ(s.length(), refstring::kFormatBuffer - 1);
    EXPECT_STREQ(refstring::fromResource(1).c_str(), "Varnholt");
    EXPECT_EQ(refstring::fromResource(12345).length(), 0);
}

TEST(Tokeniser, SplitsAtRunsOfDelimiters) {
    Tokeniser t(RefString(",a,,b,"), RefString(","));
    ASSERT_EQ(t.count(), 2);
    EXPECT_STREQ(t.getToken(0).c_str(), "a");
    EXPECT_STREQ(t.getToken(1).c_str(), "b");
    EXPECT_EQ(t.getToken(2).length(), 0);
    EXPECT_EQ(Tokeniser(RefString(""), RefString(",")).count(), 0);
    EXPECT_EQ(Tokeniser(RefString("1 2\t3"), RefString(" \t")).count(), 3);
}

const char kConfig[] =
    "gamemode0 deathmatch\r\n"
    "  // gamemode1 x\r\n"
    "\r\n"
    "gamemode2 two words\r\n"
    "GameMode0 second\r\n"
    "lonely\r\n";

TEST(KeyValueFile, FindsTheFirstEntryAndKeepsEveryLine) {
    KeyValueFile file;
    GenericIORef* in = streamOf(kConfig);
    file.load(in);
    delete_GenericIO(in);
    EXPECT_EQ(file.lineCount(), 6u);
    EXPECT_EQ(file.entryCount(), 4u);
    char value[64];
    file.get("GameMode0", value, sizeof value);
    EXPECT_STREQ(value, "deathmatch");
    file.get("gamemode1", value, sizeof value);
    EXPECT_STREQ(value, "");
    file.get("gamemode2", value, sizeof value);
    EXPECT_STREQ(value, "two");
    file.get("gamemode0", value, 5);
    EXPECT_STREQ(value, "deat");
    EXPECT_STREQ(file.getString("lonely").c_str(), "");
    EXPECT_STREQ(file.getString("absent").c_str(), "");

    GenericIORef* out = new_ArrayIO(true, 64);
    file.save(out);
    EXPECT_EQ(streamText(out), kConfig);
    delete_GenericIO(out);
}

TEST(KeyValueFile, SetRewritesOnlyTheFirstLineOfAKey) {
    KeyValueFile file;
    GenericIORef* in = streamOf(kConfig);
    file.load(in);
    delete_GenericIO(in);
    file.set("GAMEMODE0", "coop");
    file.set("fraglimit", "20");
    file.remove("gamemode2");
    file.set("lonely", "");
    GenericIORef* out = new_ArrayIO(true, 64);
    file.save(out);
    EXPECT_EQ(streamText(out),
              "GAMEMODE0 coop\r\n  // gamemode1 x\r\n\r\nGameMode0 second\r\nfraglimit 20\r\n");
    delete_GenericIO(out);
    char value[16];
    file.get("fraglimit", value, sizeof value);
    EXPECT_STREQ(value, "20");
    // A line longer than the old 1023-character reads stays one line.
    KeyValueFile wide;
    GenericIORef* w = streamOf("key " + std::string(2000, 'v') + "\nnext 1\n");
    wide.load(w);
    delete_GenericIO(w);
    EXPECT_EQ(wide.lineCount(), 2u);
    EXPECT_EQ(wide.getString("key").length(), 255);
}

// A set either keeps the whole key and value, which a save and a load give
// back, or is refused with a log line and changes nothing.
TEST(KeyValueFile, ASetIsKeptWholeOrRefused) {
    const std::string longest(KeyValueFile::kMaxWord, 'v'), tooLong(KeyValueFile::kMaxWord + 1, 'v');
    const std::string longKey(KeyValueFile::kMaxWord, 'k'), tooLongKey(KeyValueFile::kMaxWord + 1, 'k');
    const struct {
        const char* what;
        std::string key, value;
        bool kept;
    } cases[] = {
        {"a line of more than 255 characters", "k", longest, true},
        {"both words at their longest", longKey, longest, true},
        {"a value one too long", "k", tooLong, false},
        {"a key one too long", tooLongKey, "v", false},
        {"a value of two words", "k", "two words", false},
        {"a key of two words", "a b", "v", false},
        {"an empty key", "", "v", false},
        {"a key that makes a comment", "//k", "v", false},
    };
    for (const auto& c : cases) {
        KeyValueFile file;
        GenericIORef* in = streamOf("// settings\r\n" + c.key + " old\r\n");
        file.load(in);
        delete_GenericIO(in);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(file.set(c.key.c_str(), c.value.c_str()), c.kept) << c.what;
        const std::string logged = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(logged.find("refused") != std::string::npos, !c.kept) << c.what << ": " << logged;
        GenericIORef* out = new_ArrayIO(true, 64);
        file.save(out);
        const std::string saved = streamText(out);
        GenericOI_Seek(out, 0, 0);
        KeyValueFile back;
        back.load(out);
        delete_GenericIO(out);
        EXPECT_EQ(saved, "// settings\r\n" + c.key + " " + (c.kept ? c.value : "old") + "\r\n") << c.what;
        if (c.kept) {
            EXPECT_STREQ(back.getString(c.key.c_str()).c_str(), c.value.c_str()) << c.what;
        }
    }
}

// A "BIGF" archive in memory with one entry.
MultiFileRef* archiveWith(GenericIORef* io, const char* entry, const std::string& text) {
    MultiFileRef* archive = new_MultiFile_GenericIO(io, 2);
    GenericIORef* e = MultiFile_WriteFile(archive, entry, 0);
    GenericOI_write(e, text.data(), int32_t(text.size()));
    MultiFile_CloseFile(archive, e);
    delete_MultiFile(archive);
    GenericOI_Seek(io, 0, 0);
    return new_MultiFile_GenericIO(io, 0);
}

TEST(SectionReader, TakesTheLinesBetweenItsMarks) {
    GenericIORef* io = new_ArrayIO(true, 256);
    MultiFileRef* archive = archiveWith(io, "LEVEL.INI", "x\n[Spawn]\nline one\n\n line two\n[END SPAWN]\nafter\n");
    ASSERT_NE(archive, nullptr);
    SectionReader reader(archive, "level.ini", "spawn");
    ASSERT_EQ(reader.count(), 3);
    EXPECT_STREQ(reader.getLine(0).c_str(), "line one");
    EXPECT_STREQ(reader.getLine(1).c_str(), "");
    EXPECT_STREQ(reader.getLine(2).c_str(), " line two");
    EXPECT_EQ(SectionReader(archive, "level.ini", "other").count(), 0);
    EXPECT_EQ(SectionReader(archive, "none.ini", "spawn").count(), 0);
    delete_MultiFile(archive);
    delete_GenericIO(io);
}

}  // namespace
