// Vertex array objects: object buffers are buffer objects, arrays set from
// them are buffer-offset arrays, and the element array (in memory or in an
// object buffer) draws through the driver's indexed draw.
#include <map>

#include "platform/gl/standin_parts.h"

namespace plat::gl {
namespace {

// Entries of the layer below, bound at install. The wrappers further down call through these, so
// glEnableClientState served here does not call itself. withBuffer relies on the member names
// getIntegerv and bindBuffer.
struct Driver {
    PFNGLGENBUFFERSARBPROC genBuffers;
    PFNGLDELETEBUFFERSARBPROC deleteBuffers;
    PFNGLBINDBUFFERARBPROC bindBuffer;
    PFNGLBUFFERDATAARBPROC bufferData;
    PFNGLBUFFERSUBDATAARBPROC bufferSubData;
    PFNGLMAPBUFFERARBPROC mapBuffer;
    PFNGLUNMAPBUFFERARBPROC unmapBuffer;
    decltype(&::glGetIntegerv) getIntegerv;
    decltype(&::glVertexPointer) vertexPointer;
    decltype(&::glNormalPointer) normalPointer;
    decltype(&::glColorPointer) colorPointer;
    decltype(&::glTexCoordPointer) texCoordPointer;
    PFNGLVERTEXATTRIBPOINTERARBPROC attribPointer;
    decltype(&::glEnableClientState) enableClientState;
    decltype(&::glDisableClientState) disableClientState;
    decltype(&::glIsEnabled) isEnabled;
};

// Kept from creation, so that range checks and queries need no GL call.
struct ObjectBuffer {
    GLsizei size;
    GLenum usage;
};

// Buffer 0 stands for "no object buffer"; newObjectBuffer never records that name.
struct ArraySource {
    GLuint buffer = 0;
    GLuint offset = 0;
};

Driver gl{};
// Decides which names count as object buffers. A buffer the application generated through
// glGenBuffersARB is not in here, and the functions below turn it away.
std::map<GLuint, ObjectBuffer> gBuffers;
std::map<GLenum, ArraySource> gArrays;  // by array kind (texture arrays per client unit)
std::map<GLuint, ArraySource> gAttribs;
bool gElementsOn = false;
GLenum gElementType = GL_UNSIGNED_INT;
const void* gElementPointer = nullptr;
// While its buffer is nonzero, draws take their indices from there; otherwise they use
// gElementPointer.
ArraySource gElementSource;

GLuint newObjectBuffer(GLsizei size, const void* pointer, GLenum usage) {
    // 0 is the failure answer, given before any GL name is generated.
    if (size <= 0 || (usage != GL_STATIC_ATI && usage != GL_DYNAMIC_ATI)) return 0;
    GLuint name = 0;
    gl.genBuffers(1, &name);
    if (!name) return 0;
    // Buffer data can only be set through a binding point, so the buffer is bound briefly and the
    // application's own binding comes back afterwards. A null `pointer` allocates the store
    // without filling it.
    withBuffer(gl, GL_ARRAY_BUFFER_ARB, name, [&] {
        gl.bufferData(GL_ARRAY_BUFFER_ARB, size, pointer,
                      usage == GL_STATIC_ATI ? GL_STATIC_DRAW_ARB : GL_DYNAMIC_DRAW_ARB);
    });
    gBuffers[name] = {size, usage};
    return name;
}

GLboolean isObjectBuffer(GLuint name) { return gBuffers.count(name) != 0; }

void updateObjectBuffer(GLuint name, GLuint offset, GLsizei size, const void* pointer, GLenum) {
    auto it = gBuffers.find(name);
    // The range must fit in the buffer: with 100 bytes and offset 60, a size of 40 passes and 41
    // is dropped without a change. Size 0 at offset 100 is still accepted.
    if (it == gBuffers.end() || !pointer || size < 0 ||
        static_cast<GLsizei>(offset) > it->second.size || size > it->second.size - static_cast<GLsizei>(offset))
        return;
    withBuffer(gl, GL_ARRAY_BUFFER_ARB, name,
               [&] { gl.bufferSubData(GL_ARRAY_BUFFER_ARB, offset, size, pointer); });
}

void getObjectBufferiv(GLuint name, GLenum what, GLint* out) {
    auto it = gBuffers.find(name);
    if (!out || it == gBuffers.end()) return;
    if (what == GL_OBJECT_BUFFER_SIZE_ATI) *out = it->second.size;
    else if (what == GL_OBJECT_BUFFER_USAGE_ATI) *out = static_cast<GLint>(it->second.usage);
}
void getObjectBufferfv(GLuint name, GLenum what, GLfloat* out) {
    GLint v = 0;
    // The integer form does the lookup into a local, which also lets it run when `out` is null.
    getObjectBufferiv(name, what, &v);
    if (out && gBuffers.count(name)) *out = static_cast<GLfloat>(v);
}

// Removes the records that name a freed buffer, so that later queries do not report it. erase
// returns the following iterator, which keeps the loops valid while entries go.
void forget(GLuint name) {
    for (auto it = gArrays.begin(); it != gArrays.end();)
        it = it->second.buffer == name ? gArrays.erase(it) : std::next(it);
    for (auto it = gAttribs.begin(); it != gAttribs.end();)
        it = it->second.buffer == name ? gAttribs.erase(it) : std::next(it);
    if (gElementSource.buffer == name) gElementSource = {};
}

void freeObjectBuffer(GLuint name) {
    // An unknown or already freed name stops here, so glDeleteBuffersARB only sees names that
    // newObjectBuffer made.
    if (!gBuffers.erase(name)) return;
    forget(name);
    gl.deleteBuffers(1, &name);
}

// Texture-coordinate arrays are kept per client unit.
GLenum arrayKey(GLenum array) {
    if (array != GL_TEXTURE_COORD_ARRAY) return array;
    GLint unit = GL_TEXTURE0_ARB;
    gl.getIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &unit);
    // The added 0x10000 keeps the per-unit keys clear of the plain array enums. Unit 1 gives
    // 0x8078 + 0x10000 + 1 = 0x18079; without the addition it would be 0x8079, which is
    // GL_EDGE_FLAG_ARRAY.
    return GL_TEXTURE_COORD_ARRAY + 0x10000 + static_cast<GLenum>(unit - GL_TEXTURE0_ARB);
}

void arrayObject(GLenum array, GLint size, GLenum type, GLsizei stride, GLuint name, GLuint offset) {
    if (!gBuffers.count(name)) return;
    // With a buffer bound, GL reads the pointer argument as a byte offset into that buffer, hence
    // the cast.
    const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
    // Indices have no pointer call that captures a buffer, so source and type are only noted here,
    // and drawElementArray binds the buffer when it draws. Size and stride play no part.
    if (array == GL_ELEMENT_ARRAY_ATI) {
        gElementSource = {name, offset};
        gElementType = type;
        return;
    }
    bool known = true;
    // The gl*Pointer calls capture the buffer bound to GL_ARRAY_BUFFER_ARB at that moment. The
    // binding is therefore needed only during the call, and restoring the previous one does not
    // disturb the array just set.
    withBuffer(gl, GL_ARRAY_BUFFER_ARB, name, [&] {
        switch (array) {
        case GL_VERTEX_ARRAY: gl.vertexPointer(size, type, stride, at); break;
        case GL_NORMAL_ARRAY: gl.normalPointer(type, stride, at); break;
        case GL_COLOR_ARRAY: gl.colorPointer(size, type, stride, at); break;
        case GL_TEXTURE_COORD_ARRAY: gl.texCoordPointer(size, type, stride, at); break;
        default: known = false; break;
        }
    });
    // An array kind outside the switch set nothing in GL, so it leaves no record either.
    if (known) gArrays[arrayKey(array)] = {name, offset};
}

void getArrayObjectiv(GLenum array, GLenum what, GLint* out) {
    if (!out) return;
    // For a texture-coordinate array this answers for the client unit active now, through
    // arrayKey. An array that was never set reads as buffer 0, offset 0.
    ArraySource s = array == GL_ELEMENT_ARRAY_ATI ? gElementSource : gArrays[arrayKey(array)];
    if (what == GL_ARRAY_OBJECT_BUFFER_ATI) *out = static_cast<GLint>(s.buffer);
    else if (what == GL_ARRAY_OBJECT_OFFSET_ATI) *out = static_cast<GLint>(s.offset);
}
void getArrayObjectfv(GLenum array, GLenum what, GLfloat* out) {
    GLint v = 0;
    getArrayObjectiv(array, what, &v);
    if (out) *out = static_cast<GLfloat>(v);
}

void attribArrayObject(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                       GLuint name, GLuint offset) {
    if (!gBuffers.count(name)) return;
    const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
    withBuffer(gl, GL_ARRAY_BUFFER_ARB, name,
               [&] { gl.attribPointer(index, size, type, normalized, stride, at); });
    gAttribs[index] = {name, offset};
}

void getAttribArrayObjectiv(GLuint index, GLenum what, GLint* out) {
    if (!out) return;
    // Asking count first keeps a query for an unset index from adding an entry; it reads as buffer
    // 0, offset 0.
    ArraySource s = gAttribs.count(index) ? gAttribs[index] : ArraySource{};
    if (what == GL_ARRAY_OBJECT_BUFFER_ATI) *out = static_cast<GLint>(s.buffer);
    else if (what == GL_ARRAY_OBJECT_OFFSET_ATI) *out = static_cast<GLint>(s.offset);
}
void getAttribArrayObjectfv(GLuint index, GLenum what, GLfloat* out) {
    GLint v = 0;
    getAttribArrayObjectiv(index, what, &v);
    if (out) *out = static_cast<GLfloat>(v);
}

void* mapObjectBuffer(GLuint name) {
    if (!gBuffers.count(name)) return nullptr;
    void* p = nullptr;
    // The mapping belongs to the buffer, not to the binding point, so the pointer stays valid
    // after withBuffer restores the old binding, until unmapObjectBuffer.
    withBuffer(gl, GL_ARRAY_BUFFER_ARB, name, [&] { p = gl.mapBuffer(GL_ARRAY_BUFFER_ARB, GL_READ_WRITE_ARB); });
    return p;
}
void unmapObjectBuffer(GLuint name) {
    if (!gBuffers.count(name)) return;
    withBuffer(gl, GL_ARRAY_BUFFER_ARB, name, [&] { gl.unmapBuffer(GL_ARRAY_BUFFER_ARB); });
}

// ---- element arrays ----

void elementPointer(GLenum type, const void* pointer) {
    gElementType = type;
    gElementPointer = pointer;
    // Clearing the source makes the next draw use `pointer`; the latest of this call and
    // arrayObject with GL_ELEMENT_ARRAY_ATI decides where indices come from.
    gElementSource = {};
}

void drawElementArray(GLenum mode, GLsizei count) {
    if (!gElementsOn) return;
    auto draw = topEntry<decltype(&::glDrawElements)>("glDrawElements");
    if (!gElementSource.buffer) {
        draw(mode, count, gElementType, gElementPointer);
        return;
    }
    const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(gElementSource.offset));
    // The element array binding is read when the draw is issued, so the draw itself has to run
    // inside withBuffer.
    withBuffer(gl, GL_ELEMENT_ARRAY_BUFFER_ARB, gElementSource.buffer,
               [&] { draw(mode, count, gElementType, at); });
}
// The two dropped arguments bound the index values and are only a hint to the driver; the same
// elements are drawn without them.
void drawRangeElementArray(GLenum mode, GLuint, GLuint, GLsizei count) {
    drawElementArray(mode, count);
}

void enableClientState(GLenum cap) {
    // The ATI element array exists only as our flag. It is kept from the driver, which does not
    // list the extension and would raise GL_INVALID_ENUM.
    if (cap == GL_ELEMENT_ARRAY_ATI) gElementsOn = true;
    else gl.enableClientState(cap);
}
void disableClientState(GLenum cap) {
    if (cap == GL_ELEMENT_ARRAY_ATI) gElementsOn = false;
    else gl.disableClientState(cap);
}
GLboolean isEnabled(GLenum cap) { return cap == GL_ELEMENT_ARRAY_ATI ? gElementsOn : gl.isEnabled(cap); }

// The last three are core names, served so that GL_ELEMENT_ARRAY_ATI can be picked out; other
// values go on to the layer below.
const NamedEntry kEntries[] = {
    {"glNewObjectBufferATI", entryOf(&newObjectBuffer)},
    {"glIsObjectBufferATI", entryOf(&isObjectBuffer)},
    {"glUpdateObjectBufferATI", entryOf(&updateObjectBuffer)},
    {"glGetObjectBufferfvATI", entryOf(&getObjectBufferfv)},
    {"glGetObjectBufferivATI", entryOf(&getObjectBufferiv)},
    {"glFreeObjectBufferATI", entryOf(&freeObjectBuffer)},
    {"glArrayObjectATI", entryOf(&arrayObject)},
    {"glGetArrayObjectfvATI", entryOf(&getArrayObjectfv)},
    {"glGetArrayObjectivATI", entryOf(&getArrayObjectiv)},
    {"glVertexAttribArrayObjectATI", entryOf(&attribArrayObject)},
    {"glGetVertexAttribArrayObjectfvATI", entryOf(&getAttribArrayObjectfv)},
    {"glGetVertexAttribArrayObjectivATI", entryOf(&getAttribArrayObjectiv)},
    {"glMapObjectBufferATI", entryOf(&mapObjectBuffer)},
    {"glUnmapObjectBufferATI", entryOf(&unmapObjectBuffer)},
    {"glElementPointerATI", entryOf(&elementPointer)},
    {"glDrawElementArrayATI", entryOf(&drawElementArray)},
    {"glDrawRangeElementArrayATI", entryOf(&drawRangeElementArray)},
    {"glEnableClientState", entryOf(&enableClientState)},
    {"glDisableClientState", entryOf(&disableClientState)},
    {"glIsEnabled", entryOf(&isEnabled)},
};

}  // namespace

bool installArrayObjectStandIn(void* (*next)(const char*)) {
    // Filled locally and copied to `gl` only once each entry is found, so a failed install leaves
    // the earlier bindings whole.
    Driver d{};
    if (!nextEntries(next, d.genBuffers, "glGenBuffersARB", d.deleteBuffers, "glDeleteBuffersARB",
                     d.bindBuffer, "glBindBufferARB", d.bufferData, "glBufferDataARB",
                     d.bufferSubData, "glBufferSubDataARB", d.mapBuffer, "glMapBufferARB",
                     d.unmapBuffer, "glUnmapBufferARB", d.getIntegerv, "glGetIntegerv",
                     d.vertexPointer, "glVertexPointer", d.normalPointer, "glNormalPointer",
                     d.colorPointer, "glColorPointer", d.texCoordPointer, "glTexCoordPointer",
                     d.attribPointer, "glVertexAttribPointerARB", d.enableClientState, "glEnableClientState",
                     d.disableClientState, "glDisableClientState", d.isEnabled, "glIsEnabled"))
        return false;
    gl = d;
    return true;
}

void uninstallArrayObjectStandIn() {
    // The buffers die with their context.
    gBuffers.clear();
    // Buffer names may be used again in a new context, so records from the old one must not
    // survive to describe them.
    gArrays.clear();
    gAttribs.clear();
    gElementsOn = false;
    gElementPointer = nullptr;
    gElementSource = {};
}

void* arrayObjectStandInProc(const char* name) {
    return findEntry(kEntries, name);
}

}  // namespace plat::gl
