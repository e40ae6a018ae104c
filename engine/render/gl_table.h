#pragma once
// The renderer's one way to OpenGL: a table of entry points looked up by
// name at run time, with the extension flags the render paths test. Nothing
// in the engine calls a GL symbol directly, so a recording table can stand
// in for the driver in tests. One instance; everyone reaches it as `vgl`.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "engine/render/gl_entry_points.h"
#include "engine/runtime/binder.h"

// Looks GL names up through the platform's GL driver.
class r_GLLibraryBinder : public u_Binder {
public:
    // Null or empty: the system's GL library; otherwise a driver library.
    bool open(const char* fileName) override;
    void close() override;
    void* lookup(const char* entryName) override;

private:
    bool open_ = false;
};

class r_GLTable {
public:
#define VGL_ENTRY(name) decltype(&::name) name = nullptr;
    VGL_CORE_ENTRIES(VGL_ENTRY)
    int (*wglSwapIntervalEXT)(int) = nullptr;
    int (*wglGetSwapIntervalEXT)() = nullptr;
    VGL_EXT_COMPILED_VERTEX_ARRAY(VGL_ENTRY)
    VGL_ARB_MULTITEXTURE(VGL_ENTRY)
    VGL_ARB_TEXTURE_COMPRESSION(VGL_ENTRY)
    VGL_ARB_PROGRAM(VGL_ENTRY)
    VGL_ARB_VERTEX_BUFFER_OBJECT(VGL_ENTRY)
    VGL_EXT_VERTEX_WEIGHTING(VGL_ENTRY)
    VGL_EXT_TEXTURE3D(VGL_ENTRY)
    VGL_EXT_MULTI_DRAW_ARRAYS(VGL_ENTRY)
    void* (*wglAllocateMemoryNV)(GLsizei size, GLfloat readFrequency, GLfloat writeFrequency,
                                 GLfloat priority) = nullptr;
    void (*wglFreeMemoryNV)(void* memory) = nullptr;
    VGL_NV_VERTEX_ARRAY_RANGE(VGL_ENTRY)
    VGL_NV_FENCE(VGL_ENTRY)
    VGL_NV_REGISTER_COMBINERS(VGL_ENTRY)
    VGL_NV_REGISTER_COMBINERS2(VGL_ENTRY)
    VGL_NV_VERTEX_PROGRAM(VGL_ENTRY)
    VGL_ATI_FRAGMENT_SHADER(VGL_ENTRY)
    VGL_ATI_VERTEX_ARRAY_OBJECT(VGL_ENTRY)
    VGL_ATI_ELEMENT_ARRAY(VGL_ENTRY)
    VGL_ATI_VERTEX_ATTRIB_ARRAY_OBJECT(VGL_ENTRY)
    VGL_ATI_MAP_OBJECT_BUFFER(VGL_ENTRY)
    VGL_ATI_SEPARATE_STENCIL(VGL_ENTRY)
#undef VGL_ENTRY

    uint8_t hasBGRA = 0;
    uint8_t hasTextureEnvAdd = 0;
    uint8_t hasARBFragmentProgram = 0;
    uint8_t hasARBVertexProgram = 0;
    uint8_t hasNVTextureShader = 0;
    uint8_t hasNVTextureShader2 = 0;
    uint8_t hasNVMultisampleFilterHint = 0;
    // S3TC formats, which compressed uploads prefer to the generic ones.
    uint8_t hasS3TC = 0;

    // Opens the GL library (the system's, or the named driver library) and
    // binds the core entry points; false when the library does not load,
    // which leaves every entry null.
    bool bind(const char* libraryName, bool systemLibrary);
    // Looks every core name up in the binder; a missing name stays null.
    void bindCore(u_Binder& binder);
    // With a context current: reads the extension string and binds the
    // extensions' entry points through the library. No string: the error
    // key "ERR_NOGLEXTENSIONS", nothing changes, false.
    bool detectExtensions();
    // Sets the flags and entries for this extension string, looking entries
    // up in `procs`; absent extensions get null entries and clear flags.
    void detectExtensions(const char* extensions, u_Binder& procs);
    void unbind();

private:
    r_GLLibraryBinder library_;
};

extern r_GLTable* const vgl;

// True when `name` is one of the blank-separated words of `extensions`.
bool glHasExtension(const char* extensions, const char* name);
