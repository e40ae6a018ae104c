/*
 * Answers GL entry points with functions that append their own name to one shared list and return
 * a zero value. The constructor keeps a copy of the renderer's table, then binds the core entries
 * and detects extensions with this object as the binder; the destructor puts the copy back. The
 * call list, the extension string and the mute flag belong to the process, not to the object, so
 * objects alive together share them and must end in reverse order of creation.
 */
#include "engine/render/tests/recording_gl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>

namespace {

// Lets a string literal be a template argument, so two entries of the same signature still get
// separate functions that know their own names.
template <size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

std::string gExtensions;
bool gMuted = false;

template <Name N, class F>
struct Recorder;

template <Name N, class R, class... A>
struct Recorder<N, R (*)(A...)> {
    static R call(A...) {
        if (!gMuted) RecordingGL::calls().push_back(N.text);
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// Takes the place of the generic recorder, which would answer null. It ignores the mute flag, and
// its answer for GL_EXTENSIONS points into gExtensions, so it lasts until that string changes.
const GLubyte* recordedGetString(GLenum name) {
    RecordingGL::calls().push_back("glGetString");
    static const char* const kOthers = "recorded";
    return reinterpret_cast<const GLubyte*>(name == GL_EXTENSIONS ? gExtensions.c_str() : kOthers);
}

const std::map<std::string, void*>& recorders() {
    static const std::map<std::string, void*> table = [] {
        std::map<std::string, void*> m;
#define VGL_RECORDER(name) m[#name] = reinterpret_cast<void*>(&Recorder<#name, decltype(&::name)>::call);
        VGL_CORE_ENTRIES(VGL_RECORDER)
        VGL_EXT_COMPILED_VERTEX_ARRAY(VGL_RECORDER)
        VGL_ARB_MULTITEXTURE(VGL_RECORDER)
        VGL_ARB_TEXTURE_COMPRESSION(VGL_RECORDER)
        VGL_ARB_PROGRAM(VGL_RECORDER)
        VGL_ARB_VERTEX_BUFFER_OBJECT(VGL_RECORDER)
        VGL_EXT_VERTEX_WEIGHTING(VGL_RECORDER)
        VGL_EXT_TEXTURE3D(VGL_RECORDER)
        VGL_EXT_MULTI_DRAW_ARRAYS(VGL_RECORDER)
        VGL_NV_VERTEX_ARRAY_RANGE(VGL_RECORDER)
        VGL_NV_FENCE(VGL_RECORDER)
        VGL_NV_REGISTER_COMBINERS(VGL_RECORDER)
        VGL_NV_REGISTER_COMBINERS2(VGL_RECORDER)
        VGL_NV_VERTEX_PROGRAM(VGL_RECORDER)
        VGL_ATI_FRAGMENT_SHADER(VGL_RECORDER)
        VGL_ATI_VERTEX_ARRAY_OBJECT(VGL_RECORDER)
        VGL_ATI_ELEMENT_ARRAY(VGL_RECORDER)
        VGL_ATI_VERTEX_ATTRIB_ARRAY_OBJECT(VGL_RECORDER)
        VGL_ATI_MAP_OBJECT_BUFFER(VGL_RECORDER)
        VGL_ATI_SEPARATE_STENCIL(VGL_RECORDER)
#undef VGL_RECORDER
        m["glGetString"] = reinterpret_cast<void*>(&recordedGetString);
        return m;
    }();
    return table;
}

}  // namespace

RecordingGL::RecordingGL(const char* extensions) : saved_(*vgl) {
    gExtensions = extensions ? extensions : "";
    r_GLTable& table = *vgl;
    table.bindCore(*this);
    table.detectExtensions(gExtensions.c_str(), *this);
    // Drops whatever binding and detection recorded, so a test starts from an empty list.
    calls().clear();
}

RecordingGL::~RecordingGL() {
    *vgl = saved_;
    calls().clear();
    gMuted = false;
}

void RecordingGL::mute(bool muted) { gMuted = muted; }

void* RecordingGL::lookup(const char* name) {
    auto it = recorders().find(name);
    return it == recorders().end() ? nullptr : it->second;
}

std::vector<std::string>& RecordingGL::calls() {
    static std::vector<std::string> all;
    return all;
}

std::string RecordingGL::joined() {
    std::string out;
    for (const std::string& c : calls()) out += (out.empty() ? "" : " ") + c;
    return out;
}
