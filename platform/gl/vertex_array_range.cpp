// Vertex array range and fences. The range memory is a buffer object
// mapped for good (persistent and coherent), so the driver reads vertex
// data from it after the draw call returns, as the extension allows; array
// pointers into the range become offsets into that buffer while the range
// is on. Fences are sync objects, or a full finish where the driver has
// none. Without persistent mapping the memory is plain memory that the
// driver copies at each draw, which no fence needs to guard.
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/gl/standin_parts.h"

namespace plat::gl {
namespace {

struct Driver {
    PFNGLGENBUFFERSARBPROC genBuffers;
    PFNGLDELETEBUFFERSARBPROC deleteBuffers;
    PFNGLBINDBUFFERARBPROC bindBuffer;
    PFNGLBUFFERSTORAGEPROC bufferStorage;
    PFNGLMAPBUFFERRANGEPROC mapBufferRange;
    PFNGLUNMAPBUFFERARBPROC unmapBuffer;
    decltype(&::glGetIntegerv) getIntegerv;
    PFNGLFENCESYNCPROC fenceSync;
    PFNGLDELETESYNCPROC deleteSync;
    PFNGLCLIENTWAITSYNCPROC clientWaitSync;
    decltype(&::glFinish) finish;
    // The entries below this stand-in that it passes calls on to.
    decltype(&::glEnableClientState) enableClientState;
    decltype(&::glDisableClientState) disableClientState;
    decltype(&::glIsEnabled) isEnabled;
    decltype(&::glVertexPointer) vertexPointer;
    decltype(&::glNormalPointer) normalPointer;
    decltype(&::glColorPointer) colorPointer;
    decltype(&::glTexCoordPointer) texCoordPointer;
    PFNGLVERTEXATTRIBPOINTERARBPROC attribPointer;
};

// `memory` is both the pointer the caller holds and the key by which freeMemory finds the block.
struct Block {
    char* memory;
    GLsizei size;
    GLuint buffer;  // 0: plain memory
};

// A fence is first named (set false), then pending (set true, done false), then finished (done
// true). `sync` is held only while pending, and stays null where completion comes from a finish.
struct Fence {
    bool set = false;
    bool done = false;
    GLsync sync = nullptr;
};

Driver gl{};
bool gSync = false;
bool gStorage = false;
std::vector<Block> gBlocks;
// The range is kept apart from the blocks: it may start inside one, and it may be set while
// gRangeOn is false. inRange needs both the range and the switch.
const char* gRangeStart = nullptr;
GLsizei gRangeSize = 0;
bool gRangeOn = false;
std::map<GLuint, Fence> gFences;
GLuint gNextFence = 1;

// The buffer and offset of a pointer into the enabled range, else false.
bool inRange(const void* p, GLuint& buffer, GLintptr& offset) {
    if (!gRangeOn || !p || !gRangeStart) return false;
    const char* c = static_cast<const char*>(p);
    if (c < gRangeStart || c >= gRangeStart + gRangeSize) return false;
    for (const Block& b : gBlocks) {
        // Plain blocks have buffer 0 and are passed over, so their pointers reach the driver
        // unchanged.
        if (b.buffer && c >= b.memory && c < b.memory + b.size) {
            buffer = b.buffer;
            // The offset counts from the start of the block, not of the range, because the buffer
            // begins there. With a block at 0x1000 and a range set at 0x1040, pointer 0x1060 gives
            // offset 0x60, not 0x20.
            offset = c - b.memory;
            return true;
        }
    }
    return false;
}

// Calls `set` with the pointer as the driver must see it.
template <class Set>
void withPointer(const void* p, Set set) {
    GLuint buffer = 0;
    GLintptr offset = 0;
    if (!inRange(p, buffer, offset)) {
        set(p);
        return;
    }
    // GL records the array buffer binding when the pointer call is made, so the block's buffer has
    // to be bound only around `set`.
    withBuffer(gl, GL_ARRAY_BUFFER_ARB, buffer, [&] { set(reinterpret_cast<const void*>(offset)); });
}

// The three float arguments change nothing. A size of zero or less, or a failed allocation or
// mapping, gives null and records no block.
void* allocateMemory(GLsizei size, GLfloat, GLfloat, GLfloat) {
    if (size <= 0) return nullptr;
    Block b{nullptr, size, 0};
    if (gStorage) {
        // GL lets a persistent mapping ask only for access that the storage was created with, so
        // one set of flags serves both calls.
        const GLbitfield flags =
            GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        gl.genBuffers(1, &b.buffer);
        withBuffer(gl, GL_ARRAY_BUFFER_ARB, b.buffer, [&] {
            gl.bufferStorage(GL_ARRAY_BUFFER_ARB, size, nullptr, flags);
            b.memory = static_cast<char*>(gl.mapBufferRange(GL_ARRAY_BUFFER_ARB, 0, size, flags));
        });
        if (!b.memory) {
            gl.deleteBuffers(1, &b.buffer);
            return nullptr;
        }
    } else {
        b.memory = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        if (!b.memory) return nullptr;
    }
    gBlocks.push_back(b);
    return b.memory;
}

void freeBlock(const Block& b) {
    if (!b.buffer) {
        std::free(b.memory);
        return;
    }
    // Where the binding put back is this buffer, deleting it leaves none.
    withBuffer(gl, GL_ARRAY_BUFFER_ARB, b.buffer, [&] { gl.unmapBuffer(GL_ARRAY_BUFFER_ARB); });
    gl.deleteBuffers(1, &b.buffer);
}

// Only the exact pointer that allocateMemory returned is matched; null, a pointer into the middle
// or an unknown one is ignored.
void freeMemory(void* memory) {
    for (auto it = gBlocks.begin(); it != gBlocks.end(); ++it) {
        if (it->memory != memory) continue;
        // A range that starts in this block is dropped, so that a later block at the same address
        // does not fall under it. gRangeOn keeps its value, and a new range takes effect without
        // another enable.
        if (gRangeStart >= it->memory && gRangeStart < it->memory + it->size) {
            gRangeStart = nullptr;
            gRangeSize = 0;
        }
        freeBlock(*it);
        gBlocks.erase(it);
        return;
    }
}

// Sets the range without looking whether it lies in a block; inRange sorts that out for each
// pointer. A size of zero or less takes the range away.
void vertexArrayRange(GLsizei size, const void* pointer) {
    gRangeStart = size > 0 ? static_cast<const char*>(pointer) : nullptr;
    gRangeSize = size > 0 ? size : 0;
}

// Coherent mapping makes written data visible without a flush.
void flushVertexArrayRange() {}

bool rangeState(GLenum cap) {
    return cap == GL_VERTEX_ARRAY_RANGE_NV || cap == GL_VERTEX_ARRAY_RANGE_WITHOUT_FLUSH_NV;
}

void enableClientState(GLenum cap) {
    // Both range capabilities act on the one switch gRangeOn and are not passed on to the driver;
    // turning either off turns the range off.
    if (rangeState(cap)) gRangeOn = true;
    else gl.enableClientState(cap);
}
void disableClientState(GLenum cap) {
    if (rangeState(cap)) gRangeOn = false;
    else gl.disableClientState(cap);
}
GLboolean isEnabled(GLenum cap) { return rangeState(cap) ? gRangeOn : gl.isEnabled(cap); }

void vertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    withPointer(p, [&](const void* q) { gl.vertexPointer(size, type, stride, q); });
}
void normalPointer(GLenum type, GLsizei stride, const void* p) {
    withPointer(p, [&](const void* q) { gl.normalPointer(type, stride, q); });
}
void colorPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    withPointer(p, [&](const void* q) { gl.colorPointer(size, type, stride, q); });
}
void texCoordPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    withPointer(p, [&](const void* q) { gl.texCoordPointer(size, type, stride, q); });
}
void attribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                   const void* p) {
    withPointer(p, [&](const void* q) { gl.attribPointer(index, size, type, normalized, stride, q); });
}

// ---- fences ----

void genFences(GLsizei n, GLuint* out) {
    for (GLsizei i = 0; out && i < n; ++i) {
        out[i] = gNextFence++;
        // The bare index adds an unset fence to the map, which reserves the name while isFence
        // still answers false.
        gFences[out[i]];
    }
}

void dropSync(Fence& f) {
    if (f.sync) gl.deleteSync(f.sync);
    f.sync = nullptr;
}

void deleteFences(GLsizei n, const GLuint* names) {
    for (GLsizei i = 0; names && i < n; ++i) {
        auto it = gFences.find(names[i]);
        if (it == gFences.end()) continue;
        dropSync(it->second);
        gFences.erase(it);
    }
}

// A name is a fence only once it has been set.
GLboolean isFence(GLuint name) {
    auto it = gFences.find(name);
    return it != gFences.end() && it->second.set;
}

void setFence(GLuint name, GLenum condition) {
    if (condition != GL_ALL_COMPLETED_NV) return;
    Fence& f = gFences[name];
    // Keeps genFences from handing out a name the caller chose: with gNextFence at 3, setting
    // fence 7 moves it to 8.
    if (name >= gNextFence) gNextFence = name + 1;
    // A fence can be set again while pending, so its old sync object is released first.
    dropSync(f);
    f.set = true;
    f.done = false;
    if (gSync) f.sync = gl.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// Tells whether the fence is done, waiting up to `timeout` nanoseconds; 0 only asks. An unset
// fence counts as finished. Success is kept in `done`, so later calls need no driver call until
// setFence clears it.
bool finished(Fence& f, GLuint64 timeout) {
    if (!f.set || f.done) return true;
    if (!f.sync) {
        // No sync objects: completion is what a finish gives.
        gl.finish();
        f.done = true;
        return true;
    }
    // The flush bit sends queued commands to the GPU. Without it the fence command could stay in
    // the queue, and repeated tests might never see it signalled.
    GLenum r = gl.clientWaitSync(f.sync, GL_SYNC_FLUSH_COMMANDS_BIT, timeout);
    if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) return false;
    dropSync(f);
    f.done = true;
    return true;
}

GLboolean testFence(GLuint name) {
    auto it = gFences.find(name);
    return it == gFences.end() || finished(it->second, 0);
}

void finishFence(GLuint name) {
    auto it = gFences.find(name);
    if (it == gFences.end()) return;
    while (!finished(it->second, 1000000000ull)) {
    }
}

void getFenceiv(GLuint name, GLenum what, GLint* out) {
    auto it = gFences.find(name);
    if (!out || it == gFences.end() || !it->second.set) return;
    // Asking for the status can itself complete the fence: finished may release the sync object,
    // or run a full finish where there is none.
    if (what == GL_FENCE_STATUS_NV) *out = finished(it->second, 0);
    else if (what == GL_FENCE_CONDITION_NV) *out = GL_ALL_COMPLETED_NV;
}

const NamedEntry kEntries[] = {
    {"wglAllocateMemoryNV", entryOf(&allocateMemory)},
    {"wglFreeMemoryNV", entryOf(&freeMemory)},
    {"glVertexArrayRangeNV", entryOf(&vertexArrayRange)},
    {"glFlushVertexArrayRangeNV", entryOf(&flushVertexArrayRange)},
    {"glGenFencesNV", entryOf(&genFences)},
    {"glDeleteFencesNV", entryOf(&deleteFences)},
    {"glIsFenceNV", entryOf(&isFence)},
    {"glSetFenceNV", entryOf(&setFence)},
    {"glTestFenceNV", entryOf(&testFence)},
    {"glFinishFenceNV", entryOf(&finishFence)},
    {"glGetFenceivNV", entryOf(&getFenceiv)},
    {"glEnableClientState", entryOf(&enableClientState)},
    {"glDisableClientState", entryOf(&disableClientState)},
    {"glIsEnabled", entryOf(&isEnabled)},
    {"glVertexPointer", entryOf(&vertexPointer)},
    {"glNormalPointer", entryOf(&normalPointer)},
    {"glColorPointer", entryOf(&colorPointer)},
    {"glTexCoordPointer", entryOf(&texCoordPointer)},
    {"glVertexAttribPointerARB", entryOf(&attribPointer)},
};

}  // namespace

bool installRangeStandIn(void* (*next)(const char*), bool syncObjects, bool bufferStorage) {
    // Entries are collected in a local table first, so a false return leaves `gl`, gSync and
    // gStorage as they were.
    Driver d{};
    if (!nextEntries(next, d.enableClientState, "glEnableClientState", d.disableClientState, "glDisableClientState",
                     d.isEnabled, "glIsEnabled", d.vertexPointer, "glVertexPointer",
                     d.normalPointer, "glNormalPointer", d.colorPointer, "glColorPointer",
                     d.texCoordPointer, "glTexCoordPointer", d.attribPointer, "glVertexAttribPointerARB"))
        return false;
    d.genBuffers = driverEntry<PFNGLGENBUFFERSARBPROC>("glGenBuffersARB");
    d.deleteBuffers = driverEntry<PFNGLDELETEBUFFERSARBPROC>("glDeleteBuffersARB");
    d.bindBuffer = driverEntry<PFNGLBINDBUFFERARBPROC>("glBindBufferARB");
    d.unmapBuffer = driverEntry<PFNGLUNMAPBUFFERARBPROC>("glUnmapBufferARB");
    d.bufferStorage = driverEntry<PFNGLBUFFERSTORAGEPROC>("glBufferStorage");
    d.mapBufferRange = driverEntry<PFNGLMAPBUFFERRANGEPROC>("glMapBufferRange");
    d.getIntegerv = driverEntry<decltype(&::glGetIntegerv)>("glGetIntegerv");
    d.fenceSync = driverEntry<PFNGLFENCESYNCPROC>("glFenceSync");
    d.deleteSync = driverEntry<PFNGLDELETESYNCPROC>("glDeleteSync");
    d.clientWaitSync = driverEntry<PFNGLCLIENTWAITSYNCPROC>("glClientWaitSync");
    d.finish = driverEntry<decltype(&::glFinish)>("glFinish");
    // glFinish is the fallback in finished, so it is required even with sync objects; the buffer
    // and sync entries may be missing.
    if (!d.getIntegerv || !d.finish) return false;
    // One missing entry switches the whole feature off: without glClientWaitSync gSync is false,
    // setFence leaves `sync` null and finished uses glFinish.
    gSync = syncObjects && d.fenceSync && d.deleteSync && d.clientWaitSync;
    gStorage = bufferStorage && d.genBuffers && d.deleteBuffers && d.bindBuffer && d.unmapBuffer &&
               d.bufferStorage && d.mapBufferRange;
    gl = d;
    return true;
}

// Makes no GL call; sync objects are left to the context as buffers are. gNextFence is not reset
// and goes on counting.
void uninstallRangeStandIn() {
    // Buffers die with their context; the plain blocks are ours to free.
    for (const Block& b : gBlocks)
        if (!b.buffer) std::free(b.memory);
    gBlocks.clear();
    gFences.clear();
    gRangeStart = nullptr;
    gRangeSize = 0;
    gRangeOn = false;
}

void* rangeStandInProc(const char* name) {
    return findEntry(kEntries, name);
}

}  // namespace plat::gl
