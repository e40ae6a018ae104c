#include "engine/render/gl_table.h"

#include <cstring>
#include <string>

#include "engine/render/renderer_errors.h"
#include "platform/gl/standins.h"
#include "platform/gl_driver.h"
#include "vorn2/runtime.h"

bool r_GLLibraryBinder::open(const char* fileName) {
    close();
    open_ = plat::glDriver().loadLibrary(fileName && *fileName ? fileName : nullptr);
    return open_;
}

void r_GLLibraryBinder::close() {
    if (open_) plat::glDriver().unloadLibrary();
    open_ = false;
}

void* r_GLLibraryBinder::lookup(const char* entryName) {
    return open_ ? plat::glDriver().procAddress(entryName) : nullptr;
}

namespace {

r_GLTable gTable;

// Our own forms of the vendor extensions the driver lacks come first.
class StandInBinder : public u_Binder {
public:
    // Keeps only a reference, so the binder it wraps has to outlive it. Opening and closing do
    // nothing here because the library stays under the control of that binder's owner.
    explicit StandInBinder(u_Binder& driver) : driver_(driver) {}
    bool open(const char*) override { return true; }
    void close() override {}
    void* lookup(const char* name) override {
        void* p = plat::gl::standInProc(name);
        return p ? p : driver_.lookup(name);
    }

private:
    u_Binder& driver_;
};

// The line goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void standInLog(const char* line) { slog("%s", line); }

// An absent extension's entry is set to null without a lookup, which also clears an address left
// from an earlier binding. A present one can still end up null if the binder does not know the
// name.
template <class F>
void bindEntry(F& entry, u_Binder& binder, const char* name, bool present) {
    entry = present ? reinterpret_cast<F>(binder.lookup(name)) : nullptr;
}

}  // namespace

r_GLTable* const vgl = &gTable;

bool glHasExtension(const char* extensions, const char* name) {
    if (!extensions || !name || !*name) return false;
    size_t len = std::strlen(name);
    // A hit counts only as a whole word: GL_NV_register_combiners is found inside
    // GL_NV_register_combiners2, but the 2 after it fails the end test and the search goes on
    // behind the hit.
    for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += len) {
        bool startsWord = p == extensions || p[-1] == ' ';
        bool endsWord = p[len] == '\0' || p[len] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

bool r_GLTable::bind(const char* libraryName, bool systemLibrary) {
    library_.close();
    bool loaded = library_.open(systemLibrary ? nullptr : libraryName);
    // Runs even when the library did not load: lookup then answers null for each name, so no core
    // entry keeps an address from the library just closed.
    bindCore(library_);
    return loaded;
}

void r_GLTable::bindCore(u_Binder& binder) {
    const bool present = true;
// The name serves as both the member and the lookup text, so the two cannot drift apart. The macro
// reads a local called present, which is why this function defines one that is true.
#define VGL_BIND(name) bindEntry(name, binder, #name, present);
    VGL_CORE_ENTRIES(VGL_BIND)
}

bool r_GLTable::detectExtensions() {
    const char* extensions =
        glGetString ? reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)) : nullptr;
    if (!extensions) {
        rcore::setError("ERR_NOGLEXTENSIONS");
        return false;
    }
    plat::gl::setStandInLog(&standInLog);
    std::string withStandIns = plat::gl::installStandIns(extensions);
    StandInBinder binder(library_);
    bindCore(binder);
    detectExtensions(withStandIns.c_str(), binder);
    return true;
}

void r_GLTable::detectExtensions(const char* extensions, u_Binder& binder) {
    auto has = [extensions](const char* name) { return glHasExtension(extensions, name); };
    bool present;

    hasBGRA = has("GL_EXT_bgra");
    hasTextureEnvAdd = has("GL_ARB_texture_env_add") || has("GL_EXT_texture_env_add");

    present = has("WGL_EXT_swap_control");
    bindEntry(wglSwapIntervalEXT, binder, "wglSwapIntervalEXT", present);
    bindEntry(wglGetSwapIntervalEXT, binder, "wglGetSwapIntervalEXT", present);

    present = has("GL_EXT_compiled_vertex_array");
    VGL_EXT_COMPILED_VERTEX_ARRAY(VGL_BIND)
    present = has("GL_ARB_multitexture");
    VGL_ARB_MULTITEXTURE(VGL_BIND)
    present = has("GL_ARB_texture_compression");
    VGL_ARB_TEXTURE_COMPRESSION(VGL_BIND)

    // Both program extensions share their entry points.
    hasARBVertexProgram = has("GL_ARB_vertex_program");
    hasARBFragmentProgram = has("GL_ARB_fragment_program");
    // Testing only one of the two would leave the shared entries null on a driver that offers just
    // the other.
    present = hasARBVertexProgram || hasARBFragmentProgram;
    VGL_ARB_PROGRAM(VGL_BIND)

    present = has("GL_ARB_vertex_buffer_object");
    VGL_ARB_VERTEX_BUFFER_OBJECT(VGL_BIND)
    present = has("GL_EXT_vertex_weighting");
    VGL_EXT_VERTEX_WEIGHTING(VGL_BIND)
    present = has("GL_EXT_texture3D");
    VGL_EXT_TEXTURE3D(VGL_BIND)
    present = has("GL_EXT_multi_draw_arrays");
    VGL_EXT_MULTI_DRAW_ARRAYS(VGL_BIND)

    hasNVMultisampleFilterHint = has("GL_NV_multisample_filter_hint");
    hasS3TC = has("GL_EXT_texture_compression_s3tc");

    // Either vertex-array-range extension brings the same four entries.
    present = has("GL_NV_vertex_array_range") || has("GL_NV_vertex_array_range2");
    bindEntry(wglAllocateMemoryNV, binder, "wglAllocateMemoryNV", present);
    bindEntry(wglFreeMemoryNV, binder, "wglFreeMemoryNV", present);
    VGL_NV_VERTEX_ARRAY_RANGE(VGL_BIND)

    present = has("GL_NV_fence");
    VGL_NV_FENCE(VGL_BIND)
    present = has("GL_NV_register_combiners");
    VGL_NV_REGISTER_COMBINERS(VGL_BIND)
    present = has("GL_NV_register_combiners2");
    VGL_NV_REGISTER_COMBINERS2(VGL_BIND)

    hasNVTextureShader = has("GL_NV_texture_shader");
    hasNVTextureShader2 = has("GL_NV_texture_shader2");

    present = has("GL_NV_vertex_program");
    VGL_NV_VERTEX_PROGRAM(VGL_BIND)
    present = has("GL_ATI_fragment_shader");
    VGL_ATI_FRAGMENT_SHADER(VGL_BIND)
    present = has("GL_ATI_vertex_array_object");
    VGL_ATI_VERTEX_ARRAY_OBJECT(VGL_BIND)
    present = has("GL_ATI_element_array");
    VGL_ATI_ELEMENT_ARRAY(VGL_BIND)
    present = has("GL_ATI_vertex_attrib_array_object");
    VGL_ATI_VERTEX_ATTRIB_ARRAY_OBJECT(VGL_BIND)
    present = has("GL_ATI_map_object_buffer");
    VGL_ATI_MAP_OBJECT_BUFFER(VGL_BIND)
    present = has("GL_ATI_separate_stencil");
    VGL_ATI_SEPARATE_STENCIL(VGL_BIND)
#undef VGL_BIND
}

void r_GLTable::unbind() {
    plat::gl::uninstallStandIns();
    library_.close();
}
