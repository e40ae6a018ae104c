// Vertex buffer managers: the local manager over client arrays, the
// object-buffer manager against a recording GL table, and the range
// manager's heap and stream over plain memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "engine/render/frame_arena.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/vertex_buffer_ati.h"
#include "engine/render/vertex_buffer_heap.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/render/vertex_buffer_var.h"

namespace {

// Bytes step by 7 modulo 256, so neighbours differ and a shifted copy shows up in a comparison.
// Buffers made with different seeds differ at every offset.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// The last two arguments of createBuffer are the source and whether to copy it. This test follows
// one buffer of each sort through mapping, updating and freeing.
TEST(LocalBuffers, BorrowedAndOwnedMemory) {
    RecordingGL gl;
    std::vector<uint8_t> data = pattern(64, 1);
    const std::vector<uint8_t> original = data;
    {
        // The inner scope destroys the manager while the GL table declared above still exists.
        r_LocalBufferManager m;
        const uint32_t borrowed = m.createBuffer(64, 0, data.data(), false);
        ASSERT_NE(borrowed, 0u);
        EXPECT_EQ(m.mapBuffer(borrowed), data.data()) << "the caller's memory is used in place";
        const uint32_t owned = m.createBuffer(64, 0, data.data(), true);
        ASSERT_NE(owned, 0u);
        EXPECT_NE(owned, borrowed);
        auto* copy = static_cast<uint8_t*>(m.mapBuffer(owned));
        ASSERT_NE(copy, data.data());
        EXPECT_EQ(std::memcmp(copy, data.data(), 64), 0);

        const uint8_t four[4] = {9, 9, 9, 9};
        // 60 + 4 = 64 ends exactly at the buffer's size, so this update is accepted.
        m.updateBuffer(owned, 60, 4, four, false);
        EXPECT_EQ(copy[63], 9);
        m.updateBuffer(owned, 61, 4, four, false);
        EXPECT_EQ(copy[60], 9);
        EXPECT_EQ(copy[61], 9) << "an update past the end changes nothing";
        // Updating a borrowed buffer writes straight into the caller's vector, which is then
        // restored so that the check after freeBuffer has a known state to compare with.
        m.updateBuffer(borrowed, 0, 4, four, false);
        EXPECT_EQ(data[3], 9);
        data = original;

        m.freeBuffer(borrowed);
        EXPECT_EQ(data, original) << "borrowed memory is left alone";
        EXPECT_EQ(m.mapBuffer(borrowed), nullptr) << "a freed handle names nothing";
        EXPECT_FALSE(m.setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, borrowed, 0));
        // The owned buffer is left for the destructor to free.
        const uint32_t empty = m.createBuffer(16, 0, nullptr, false);
        // With no source the manager supplies memory of its own, even though the copy argument is
        // false.
        EXPECT_NE(m.mapBuffer(empty), nullptr);
    }
}

TEST(LocalBuffers, ArrayPointersAndStreams) {
    RecordingGL gl("GL_ARB_multitexture GL_ARB_vertex_program");
    r_LocalBufferManager m;
    const uint32_t h = m.createBuffer(64, 0, nullptr, true);
    // The four kinds with a matching client array call are accepted. The other two must be refused
    // without any GL call, hence the empty strings.
    struct Case {
        GLenum array;
        bool accepted;
        const char* call;
    } cases[] = {{GL_VERTEX_ARRAY, true, "glVertexPointer"},
                 {GL_NORMAL_ARRAY, true, "glNormalPointer"},
                 {GL_COLOR_ARRAY, true, "glColorPointer"},
                 {GL_TEXTURE_COORD_ARRAY, true, "glTexCoordPointer"},
                 {GL_INDEX_ARRAY, false, ""},
                 {GL_EDGE_FLAG_ARRAY, false, ""}};
    for (const Case& c : cases) {
        // The call record is shared and keeps growing, so it is emptied before each case to leave
        // just that case's call.
        RecordingGL::calls().clear();
        EXPECT_EQ(m.setArrayPointer(c.array, 3, GL_FLOAT, 16, h, 8), c.accepted) << c.array;
        EXPECT_EQ(RecordingGL::joined(), c.call);
    }
    EXPECT_FALSE(m.setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, 0, 0));
    EXPECT_FALSE(m.setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, h, 65)) << "an offset past the end";
    RecordingGL::calls().clear();
    EXPECT_TRUE(m.setAttribPointer(1, 4, GL_FLOAT, false, 16, h, 0));
    EXPECT_EQ(RecordingGL::joined(), "glVertexAttribPointerARB");

    // Local streams are cut from the shared frame arena. Taking 100 bytes moves its cursor by 100,
    // and releasing moves it back to the start whatever count is passed, here 40.
    uint8_t* start = frameArena.cursor();
    void* s = m.allocStream(100);
    EXPECT_EQ(s, start);
    EXPECT_EQ(frameArena.cursor(), start + 100);
    m.releaseStream(s, 40);
    EXPECT_EQ(frameArena.cursor(), start) << "the whole stream goes back";
    // One byte more than the whole arena can never fit, and the failed request must leave the
    // cursor where it was.
    EXPECT_EQ(m.allocStream(uint32_t(r_FrameArena::kSize) + 1), nullptr);
    EXPECT_EQ(frameArena.cursor(), start);
}

// The object-buffer manager's calls with their arguments.
struct AtiRecord {
    // Static because GL table entries are plain function pointers and carry no object. Records
    // therefore outlast a test and are cleared before use.
    static inline std::vector<std::vector<uint32_t>> args;
    // Returns 7 for each buffer, so both buffers in the test share that handle. The data pointer
    // is left out of the record.
    static GLuint newBuffer(GLsizei size, const void*, GLenum usage) {
        args.push_back({uint32_t(size), usage});
        return 7;
    }
    static void update(GLuint b, GLuint offset, GLsizei size, const void*, GLenum preserve) {
        args.push_back({b, offset, uint32_t(size), preserve});
    }
    static void array(GLenum kind, GLint n, GLenum type, GLsizei stride, GLuint b, GLuint offset) {
        args.push_back({kind, uint32_t(n), type, uint32_t(stride), b, offset});
    }
    static void attrib(GLuint index, GLint n, GLenum type, GLboolean norm, GLsizei stride, GLuint b, GLuint offset) {
        args.push_back({index, uint32_t(n), type, norm, uint32_t(stride), b, offset});
    }
};

TEST(ObjectBuffers, CallsThroughTheTable) {
    RecordingGL plain;
    EXPECT_FALSE(r_ATI_BufferManager::isSupported());
    RecordingGL gl("GL_ARB_multitexture GL_ATI_vertex_array_object GL_ATI_element_array "
                   "GL_ATI_vertex_attrib_array_object GL_ATI_map_object_buffer");
    EXPECT_TRUE(r_ATI_BufferManager::isSupported());
    // These four entries replace the recording ones, so their calls land in AtiRecord::args and no
    // longer in RecordingGL's list of names.
    vgl->glNewObjectBufferATI = AtiRecord::newBuffer;
    vgl->glUpdateObjectBufferATI = AtiRecord::update;
    vgl->glArrayObjectATI = AtiRecord::array;
    vgl->glVertexAttribArrayObjectATI = AtiRecord::attrib;
    AtiRecord::args.clear();

    r_ATI_BufferManager m;
    const uint8_t data[32] = {};
    EXPECT_EQ(m.createBuffer(32, 0, data, true), 7u);
    // The extra low bit checks that kDynamic is tested as a flag and not by comparing the whole
    // value.
    EXPECT_EQ(m.createBuffer(64, r_BufferManager::kDynamic | 1, data, false), 7u);
    m.updateBuffer(7, 4, 8, data, true);
    m.updateBuffer(7, 0, 8, data, false);
    m.updateBuffer(0, 0, 8, data, false);
    EXPECT_TRUE(m.setArrayPointer(GL_INDEX_ARRAY, 1, GL_FLOAT, 4, 7, 12)) << "any array kind";
    EXPECT_FALSE(m.setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, 0, 0));
    EXPECT_TRUE(m.setAttribPointer(2, 3, GL_FLOAT, true, 12, 7, 24));
    EXPECT_FALSE(m.setAttribPointer(2, 3, GL_FLOAT, true, 12, 0, 24));
    // Six records for nine calls: the update of handle 0 and the two pointer calls on handle 0
    // must not reach GL. The last argument of updateBuffer chooses between preserving and
    // discarding the old contents.
    const std::vector<std::vector<uint32_t>> expected = {
        {32, GL_STATIC_ATI},         {64, GL_DYNAMIC_ATI},          {7, 4, 8, GL_PRESERVE_ATI},
        {7, 0, 8, GL_DISCARD_ATI},   {GL_INDEX_ARRAY, 1, GL_FLOAT, 4, 7, 12}, {2, 3, GL_FLOAT, 1, 12, 7, 24},
    };
    EXPECT_EQ(AtiRecord::args, expected);

    RecordingGL::calls().clear();
    m.beginFrame();
    uint8_t* start = frameArena.cursor();
    void* s = m.allocStream(64);
    EXPECT_EQ(s, start);
    m.releaseStream(s, 64);
    EXPECT_EQ(frameArena.cursor(), start);
    m.mapBuffer(7);
    m.mapBuffer(0);
    m.unmapBuffer(7, true);
    m.freeBuffer(7);
    m.freeBuffer(0);
    m.endFrame();
    // The first three client state calls come from the frame start and from taking and releasing
    // the stream. Mapping and freeing handle 0 add nothing to the list.
    EXPECT_EQ(RecordingGL::joined(),
              "glEnableClientState glDisableClientState glEnableClientState glMapObjectBufferATI "
              "glUnmapObjectBufferATI glFreeObjectBufferATI glDisableClientState");
}

// A heap of `blocks` 1 MB blocks over plain memory, sized for 1024 handles
// and in its first frame of drawing.
struct PlainHeap {
    // Each block is 1 << 20 bytes. The capacity is set before any test allocates, and
    // HandleLimitAndReuse depends on its value of 1024.
    explicit PlainHeap(uint32_t blocks) : memory(size_t(blocks) << 20), heap(memory.data(), blocks) {
        heap.setCapacity(1024);
        heap.newFrame();
    }
    // Must stay declared before heap: members are built in this order, and heap is given a pointer
    // into this memory.
    std::vector<uint8_t> memory;
    r_VARHeap heap;
};

// Leases are powers of two from 256 bytes up to the 1 MB block, so 257 and 300 both take 512 and
// 4097 takes 8192.
TEST(RangeHeap, LeaseSizes) {
    PlainHeap p(4);
    LogCapture log;
    struct Case {
        uint32_t size, leased;
    } cases[] = {{0, 256}, {1, 256}, {100, 256}, {256, 256}, {257, 512}, {300, 512},
                 {4096, 4096}, {4097, 8192}, {1u << 20, 1u << 20}};
    for (const Case& c : cases) {
        // alloc hands out a handle alone; the first drawPointer call finds the memory.
        const uint32_t h = p.heap.alloc(c.size, nullptr, false);
        ASSERT_NE(h, 0u) << c.size;
        EXPECT_EQ(p.heap.leasedSize(h), 0u) << "nothing is leased before the buffer is needed";
        const uint8_t* m = static_cast<const uint8_t*>(p.heap.drawPointer(h));
        ASSERT_NE(m, nullptr) << c.size;
        EXPECT_EQ(p.heap.leasedSize(h), c.leased) << c.size;
        // The offset is taken from the start of the heap, as the vector itself need not begin on
        // such a boundary.
        EXPECT_EQ((m - p.memory.data()) % c.leased, 0) << "blocks sit on their own size";
        EXPECT_LE(m + c.leased, p.memory.data() + p.memory.size());
    }
    EXPECT_EQ(p.heap.alloc((1u << 20) + 1, nullptr, false), 0u);
    bool logged = false;
    for (const std::string& line : LogCapture::lines()) logged |= line.find("refused") != std::string::npos;
    EXPECT_TRUE(logged) << "a buffer larger than the largest block is refused with a log line";
}

TEST(RangeHeap, HandleLimitAndReuse) {
    PlainHeap p(1);
    std::vector<uint32_t> handles;
    for (int i = 0; i < 1024; ++i) handles.push_back(p.heap.alloc(16, nullptr, false));
    EXPECT_EQ(handles.front(), 1u);
    EXPECT_EQ(handles.back(), 1024u);
    EXPECT_EQ(p.heap.alloc(16, nullptr, false), 0u) << "the 1025th live buffer";
    // The freed number comes back once. Had the second free queued 500 again, the last alloc below
    // would return it instead of 0.
    p.heap.free(500);
    p.heap.free(500);  // a second free of the same handle changes nothing
    EXPECT_EQ(p.heap.alloc(16, nullptr, false), 500u);
    EXPECT_EQ(p.heap.alloc(16, nullptr, false), 0u);
}

// Five 1 MB buffers compete for four blocks. A block drawn from in the current frame cannot be
// taken away, so the fifth buffer has to wait for a new frame.
TEST(RangeHeap, EvictionAcrossFrames) {
    PlainHeap p(4);
    std::vector<std::vector<uint8_t>> sources;
    std::vector<uint32_t> h;
    for (int i = 0; i < 5; ++i) {
        sources.push_back(pattern(1u << 20, uint8_t(i * 40)));
        h.push_back(p.heap.alloc(1u << 20, sources.back().data(), true));
    }
    for (int i = 0; i < 4; ++i) ASSERT_NE(p.heap.drawPointer(h[i]), nullptr) << i;
    EXPECT_EQ(p.heap.drawPointer(h[4]), nullptr) << "every block is in use this frame";

    p.heap.newFrame();
    // Read before h[4] is drawn, since that draw takes the block away. Asking for leasedMemory
    // does not count as a use: h[0] is still the first to lose its block.
    const uint8_t* first = p.heap.leasedMemory(h[0]);
    const uint8_t* fifth = static_cast<const uint8_t*>(p.heap.drawPointer(h[4]));
    EXPECT_EQ(fifth, first) << "the least recently used block";
    EXPECT_EQ(p.heap.leasedMemory(h[0]), nullptr) << "its owner lost it";
    EXPECT_EQ(std::memcmp(fifth, sources[4].data(), 1u << 20), 0);
    // The loser is rebuilt from its source when drawn again.
    const uint8_t* again = static_cast<const uint8_t*>(p.heap.drawPointer(h[0]));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(again, sources[0].data(), 1u << 20), 0);
    // Each takes the block of the next; the last finds all in use.
    EXPECT_NE(p.heap.drawPointer(h[1]), nullptr);
    EXPECT_NE(p.heap.drawPointer(h[2]), nullptr);
    // By now h[4], h[0], h[1] and h[2] have each taken a block this frame, the last one from h[3]
    // itself, so all four are in use.
    EXPECT_EQ(p.heap.drawPointer(h[3]), nullptr) << "never a block used this frame";
}

// Each 200-byte buffer leases 256 bytes of the single 1 MB block, so there is plenty left to split
// when b is drawn.
TEST(RangeHeap, RecentBlocksAreSparedWhileASplitCanServe) {
    PlainHeap p(1);
    const uint32_t a = p.heap.alloc(200, nullptr, false);
    const uint32_t b = p.heap.alloc(200, nullptr, false);
    const uint8_t* ma = static_cast<const uint8_t*>(p.heap.drawPointer(a));
    p.heap.newFrame();
    const uint8_t* mb = static_cast<const uint8_t*>(p.heap.drawPointer(b));
    ASSERT_NE(mb, nullptr);
    EXPECT_NE(mb, ma) << "a's block was used last frame";
    // The older lease survives the frame change, so a can be drawn again without being rebuilt.
    EXPECT_EQ(p.heap.leasedMemory(a), ma);

    // A released block is first in line.
    p.heap.free(a);
    // Allocated after a was freed, c gets a's old memory and no new piece is split off.
    const uint32_t c = p.heap.alloc(200, nullptr, false);
    EXPECT_EQ(p.heap.drawPointer(c), ma);
}

TEST(RangeHeap, ContentsThroughSourcesAndLocks) {
    PlainHeap p(1);
    std::vector<uint8_t> caller = pattern(300, 3);
    const uint32_t borrowed = p.heap.alloc(300, caller.data(), false);
    EXPECT_EQ(p.heap.lock(borrowed), caller.data()) << "a borrowed source is handed out in place";
    const std::vector<uint8_t> fresh = pattern(300, 99);
    // Updating a sourced buffer writes to its source and leases nothing. The contents reach the
    // heap at the next drawPointer.
    p.heap.update(borrowed, fresh.data());
    EXPECT_EQ(caller, fresh) << "the source follows an update";
    EXPECT_EQ(p.heap.leasedSize(borrowed), 0u) << "the block waits for the next draw";
    const uint8_t* drawn = static_cast<const uint8_t*>(p.heap.drawPointer(borrowed));
    EXPECT_EQ(std::memcmp(drawn, fresh.data(), 300), 0);
    // The caller's byte becomes 1 while the block still holds fresh[0], which is 99. Unlocking
    // with false leaves the 99; unlocking with true copies the source over it, at the same
    // address.
    caller[0] = 1;
    p.heap.unlock(borrowed, false);
    EXPECT_EQ(drawn[0], fresh[0]);
    p.heap.unlock(borrowed, true);
    EXPECT_EQ(drawn[0], 1) << "a modified lock is copied into the block";

    // Without a source the block is the buffer.
    const uint32_t bare = p.heap.alloc(64, nullptr, false);
    // With no source to hold the bytes, the update has to lease a block at once, before any draw.
    // Lock then returns that same block.
    p.heap.update(bare, fresh.data());
    ASSERT_NE(p.heap.leasedMemory(bare), nullptr);
    EXPECT_EQ(std::memcmp(p.heap.leasedMemory(bare), fresh.data(), 64), 0);
    EXPECT_EQ(p.heap.lock(bare), p.heap.leasedMemory(bare));

    p.heap.free(borrowed);
    EXPECT_EQ(caller[0], 1) << "a borrowed source is never freed";
}

// Blocks are aged by frame stamp. After 0xFFFFFFFF the counter returns to 0 and old stamps would
// look newer than the current frame, so newFrame drops the leases at that point.
TEST(RangeHeap, StampWrapEvictsEverything) {
    PlainHeap p(2);
    const uint32_t a = p.heap.alloc(1000, nullptr, false);
    // A full 1 MB lease needs a block to itself, which is why this heap has two.
    const uint32_t b = p.heap.alloc(1u << 20, nullptr, false);
    p.heap.drawPointer(a);
    p.heap.drawPointer(b);
    p.heap.setFrameStamp(0xFFFFFFFFu);
    p.heap.newFrame();
    EXPECT_EQ(p.heap.frameStamp(), 0u);
    EXPECT_EQ(p.heap.leasedMemory(a), nullptr);
    EXPECT_EQ(p.heap.leasedMemory(b), nullptr);
    p.heap.newFrame();
    // b has no source, so this is a fresh lease and its former contents are not brought back.
    EXPECT_NE(p.heap.drawPointer(b), nullptr) << "the heap serves again after the wrap";
}

// Range memory from plain memory, freed through the table.
struct RangeMemory {
    static inline std::unique_ptr<uint8_t[]> block;
    static inline int frees = 0;
    static void* allocate(GLsizei size, GLfloat, GLfloat, GLfloat) {
        block.reset(new uint8_t[size_t(size)]);
        return block.get();
    }
    static void release(void* p) {
        if (p == block.get()) ++frees;
    }
};

TEST(RangeBuffers, ManagerOverPlainMemory) {
    RecordingGL gl("GL_ARB_multitexture GL_NV_vertex_array_range GL_NV_fence GL_NV_vertex_program GL_ARB_vertex_program");
    EXPECT_FALSE(r_NV_VAR_BufferManager::isSupported()) << "no range memory entry yet";
    // The extension names are not enough for isSupported: the allocation entry has to be present
    // in the table as well.
    vgl->wglAllocateMemoryNV = RangeMemory::allocate;
    vgl->wglFreeMemoryNV = RangeMemory::release;
    // Fence names start at 5, so the manager gets a nonzero one and can wait on it. The end of
    // this test covers the case without.
    vgl->glGenFencesNV = [](GLsizei n, GLuint* fences) {
        for (GLsizei i = 0; i < n; ++i) fences[i] = GLuint(5 + i);
    };
    ASSERT_TRUE(r_NV_VAR_BufferManager::isSupported());
    RangeMemory::frees = 0;
    {
        r_NV_VAR_BufferManager m;
        // The first size is the heap, 4.5 MB, and the second the stream, 1.5 MB. The stream starts
        // after the full 4.5 MB, although the heap can use just four whole blocks of it.
        ASSERT_TRUE(m.allocate(0x480000, 0x180000));
        EXPECT_EQ(m.streamStart(), RangeMemory::block.get() + 0x480000);
        m.beginFrame();

        // Four whole blocks of the heap part; the last half block is unused.
        std::vector<uint32_t> h;
        // All five handles are given out because memory is leased only when an array pointer is
        // set. The fifth buffer fails there, not here.
        for (int i = 0; i < 5; ++i) h.push_back(m.createBuffer(1u << 20, 0, nullptr, false));
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(m.setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, h[i], 0));
        EXPECT_FALSE(m.setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, h[4], 0));
        EXPECT_FALSE(m.setArrayPointer(GL_INDEX_ARRAY, 1, GL_FLOAT, 4, h[0], 0));
        EXPECT_FALSE(m.setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, 0, 0));
        RecordingGL::calls().clear();
        // With both attribute entries present, the NV one is used.
        EXPECT_TRUE(m.setAttribPointer(3, 4, GL_FLOAT, true, 16, h[1], 4));
        EXPECT_EQ(RecordingGL::joined(), "glVertexAttribPointerNV");
        // A driver without NV_vertex_program sets attributes through
        // ARB_vertex_program's entry; with neither there is none to set.
        vgl->glVertexAttribPointerNV = nullptr;
        RecordingGL::calls().clear();
        EXPECT_TRUE(m.setAttribPointer(2, 4, GL_UNSIGNED_BYTE, true, 4, h[1], 8));
        EXPECT_EQ(RecordingGL::joined(), "glVertexAttribPointerARB");
        vgl->glVertexAttribPointerARB = nullptr;
        EXPECT_FALSE(m.setAttribPointer(2, 4, GL_UNSIGNED_BYTE, true, 4, h[1], 8));
        // Ending the frame and beginning another makes the four leased blocks available for
        // eviction.
        m.endFrame();
        m.beginFrame();
        EXPECT_TRUE(m.setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, h[4], 0)) << "the next frame evicts";
        // Larger than a block of the heap: kept in system memory and drawn
        // from there, borrowed or copied.
        std::vector<uint8_t> large(2u << 20, 7);
        const uint32_t copied = m.createBuffer(uint32_t(large.size()), 0, large.data(), true);
        const uint32_t borrowed = m.createBuffer(uint32_t(large.size()), 0, large.data(), false);
        ASSERT_NE(copied, 0u);
        ASSERT_NE(borrowed, 0u);
        auto* copy = static_cast<uint8_t*>(m.mapBuffer(copied));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, large.data());
        EXPECT_EQ(copy[large.size() - 1], 7);
        EXPECT_EQ(m.mapBuffer(borrowed), large.data());
        large[5] = 9;
        // A size of 0 does not make this an empty update: the source is copied and byte 5 changes
        // from 7 to 9.
        m.updateBuffer(copied, 0, 0, large.data(), false);
        EXPECT_EQ(copy[5], 9);
        EXPECT_TRUE(m.setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, copied, 16));
        vgl->glVertexAttribPointerARB = [](GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) {};
        EXPECT_TRUE(m.setAttribPointer(2, 4, GL_UNSIGNED_BYTE, true, 4, borrowed, 0));
        m.freeBuffer(copied);
        m.freeBuffer(borrowed);
        EXPECT_EQ(m.mapBuffer(copied), nullptr);
        EXPECT_FALSE(m.setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, borrowed, 0));

        // The stream ring.
        RecordingGL::calls().clear();
        const uint8_t* start = m.streamStart();
        // Taking a stream does not move the ring's cursor; releasing it does, by the count passed.
        // This one is never released, so the next stream that fits begins at the start again.
        EXPECT_EQ(m.allocStream(0x180000), start) << "exactly the region";
        EXPECT_EQ(m.allocStream(0x180001), nullptr);
        void* s = m.allocStream(0x100000);
        EXPECT_EQ(s, start);
        m.releaseStream(s, 0x100000);
        // 0x100000 + 0x80000 = 0x180000, exactly the end of the region. It is not released either,
        // so the cursor stays at 0x100000.
        EXPECT_EQ(m.allocStream(0x80000), start + 0x100000) << "fits behind the cursor";
        EXPECT_EQ(RecordingGL::joined(), "");
        // 0x100000 + 0x80001 is one byte past the end. The ring returns to its start, and must
        // first wait on a fence because earlier draws may still be reading there.
        EXPECT_EQ(m.allocStream(0x80001), start) << "does not fit: starts over";
        EXPECT_EQ(RecordingGL::joined(), "glSetFenceNV glFinishFenceNV") << "after what was drawn from it";
        m.endFrame();
        // Cleared after endFrame, so what is recorded next comes from the manager's destructor
        // alone.
        RecordingGL::calls().clear();
    }
    EXPECT_EQ(RangeMemory::frees, 1);
    EXPECT_EQ(RecordingGL::joined(), "glDeleteFencesNV glDisableClientState");

    // Without a fence the ring waits for everything drawn before it starts over.
    vgl->glGenFencesNV = [](GLsizei, GLuint*) {};
    // The new entry leaves the fence names untouched, so this manager ends up without a fence.
    r_NV_VAR_BufferManager m;
    ASSERT_TRUE(m.allocate(0x100000, 0x1000));
    void* s = m.allocStream(0x800);
    m.releaseStream(s, 0x800);
    RecordingGL::calls().clear();
    // 0x800 + 0x801 = 0x1001 exceeds the 0x1000 byte stream and forces the restart, this time with
    // glFinish as the wait.
    EXPECT_EQ(m.allocStream(0x801), m.streamStart());
    EXPECT_EQ(RecordingGL::joined(), "glFinish");
}

}  // namespace
