/*
 * Checks the MD5 functions against known digests, with the message fed in pieces of several sizes,
 * and against the md5sum command for a file of about 3 MiB read through FileIO. A context goes
 * through MD5Init, some number of MD5Update calls and then MD5Final, which also has to leave it
 * zeroed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/runtime/file_io.h"
#include "engine/runtime/shared/md5.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"

namespace {

// Writes the high half of each byte first, so 0xd4 becomes "d4", as md5sum prints it.
std::string hex(const uint8_t digest[16]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) out += {kDigits[digest[i] >> 4], kDigits[digest[i] & 15]};
    return out;
}

// The last piece is cut to what remains: 80 characters in pieces of 63 go in as 63 and 17. An
// empty message makes no update at all. A piece of 0 would loop forever on any other message.
std::string md5Of(const std::string& message, size_t piece) {
    MD5Context context;
    MD5Init(&context);
    for (size_t at = 0; at < message.size(); at += piece)
        MD5Update(&context, message.data() + at, std::min(piece, message.size() - at));
    uint8_t digest[16];
    MD5Final(digest, &context);
    return hex(digest);
}

TEST(MD5, RfcTestSuiteInAnyPieces) {
    const char* suite[][2] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // MD5 works on blocks of 64 bytes, so 63, 64 and 65 end just before, on and just after a block
    // boundary.
    for (auto [message, digest] : suite)
        for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(1000)})
            EXPECT_EQ(md5Of(message, piece), digest) << message << " in pieces of " << piece;
}

TEST(MD5, FinalClearsTheContext) {
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, "abc", 3);
    uint8_t digest[16];
    MD5Final(digest, &context);
    // Looks at the raw bytes, so the whole object has to be zero, padding included.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&context);
    EXPECT_EQ(std::count(bytes, bytes + sizeof context, 0), long(sizeof context));
}

TEST(MD5, AgreesWithMd5sumOnAFileReadThroughAStream) {
    ScratchFolder scratch("md5");
    std::string name = scratch.file("md5_big.bin");
    {
        FileIO out(name.c_str(), 0x0301);
        ASSERT_EQ(out.Status(), 0);
        std::vector<uint8_t> block(65536);
        uint32_t x = 12345;
        for (int b = 0; b < 48; ++b) {  // 3 MiB and a bit
            // x runs on from block to block, so the blocks are not copies of one another.
            for (uint8_t& byte : block) byte = uint8_t((x = x * 1103515245 + 12345) >> 24);
            out.write(block.data(), int32_t(block.size()));
        }
        out.write("tail", 4);
    }
    FileIO in(name.c_str(), 0);
    ASSERT_EQ(in.Status(), 0);
    MD5Context context;
    MD5Init(&context);
    // 10007 is not a multiple of 64, so updates keep starting at different places within a block.
    std::vector<uint8_t> buf(10007);
    for (;;) {
        int32_t got = 0;
        in.read(buf.data(), int32_t(buf.size()), &got);
        if (got <= 0) break;
        MD5Update(&context, buf.data(), size_t(got));
    }
    uint8_t digest[16];
    MD5Final(digest, &context);

    std::string command = "md5sum '" + name + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[128] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, pipe));
    pclose(pipe);
    EXPECT_EQ(hex(digest), std::string(line, 32));
}

}  // namespace
