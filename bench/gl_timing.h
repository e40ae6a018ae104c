#pragma once
// The time a client's frame spends inside the GL driver, for the benchmarks
// of whole client frames. A program that includes this header (in one
// source) defines SDL's entry-point lookup and buffer swap, so the
// renderer's function table, which binds every entry through that lookup,
// gets a timing wrapper around each of the driver's functions: the time
// inside them and the buffer swap adds up in `gltiming::nanoseconds`, the
// calls in `gltiming::calls`. The CPU share of a frame is its time less
// that (each wrapped call's own cost, some 40 ns for its two clock
// readings, falls on both sides).
//
// A program that counts what the draws draw sets the hooks: while `active`
// says so, each draw (and each glBegin to its glEnd) runs between `begin`
// and `end` untimed, a clear is shown to `cleared` and a swap to `swapped`.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <type_traits>

#include "engine/render/gl_table.h"
#include "platform/module.h"

namespace gltiming {

using Clock = std::chrono::steady_clock;

inline double nanoseconds = 0;
inline int64_t calls = 0;

struct DrawHooks {
    bool (*active)() = nullptr;
    bool (*begin)() = nullptr;  // true when the draw is counted
    void (*end)(bool counted) = nullptr;
    void (*cleared)(GLbitfield mask) = nullptr;
    void (*swapped)() = nullptr;
};
inline DrawHooks hooks;
inline bool drawBegun = false;  // a counted glBegin, until its glEnd

template <size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

constexpr bool sameName(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Which wrapped calls draw.
template <Name N>
constexpr bool draws() {
    for (const char* d : {"glDrawArrays", "glDrawElements", "glMultiDrawArraysEXT", "glMultiDrawElementsEXT",
                          "glDrawRangeElements", "glDrawRangeElementsEXT", "glDrawElementArrayATI",
                          "glDrawRangeElementArrayATI", "glCallList", "glCallLists", "glDrawPixels"})
        if (sameName(N.text, d)) return true;
    return false;
}

inline bool counting() { return hooks.active && hooks.active(); }

template <Name N, class F>
struct Timed;

template <Name N, class R, class... A>
struct Timed<N, R (*)(A...)> {
    static inline R (*real)(A...) = nullptr;
    static R call(A... a) {
        if constexpr (draws<N>()) {
            if (counting()) {
                const bool counted = hooks.begin();
                real(a...);
                hooks.end(counted);
                return;
            }
        } else if constexpr (sameName(N.text, "glBegin")) {
            if (counting()) {
                drawBegun = hooks.begin();
                return real(a...);
            }
        } else if constexpr (sameName(N.text, "glEnd")) {
            if (counting()) {
                real(a...);
                hooks.end(drawBegun);
                drawBegun = false;
                return;
            }
        } else if constexpr (sameName(N.text, "glClear")) {
            if (counting()) hooks.cleared(a...);
        }
        ++calls;
        const Clock::time_point start = Clock::now();
        if constexpr (std::is_void_v<R>) {
            real(a...);
            nanoseconds += double((Clock::now() - start).count());
        } else {
            R r = real(a...);
            nanoseconds += double((Clock::now() - start).count());
            return r;
        }
    }
};

struct Wrapper {
    void* call;
    void** real;
};

inline const std::map<std::string, Wrapper>& wrappers() {
    static const std::map<std::string, Wrapper> table = [] {
        std::map<std::string, Wrapper> m;
#define GLTIMING_TIMED(name)                                                          \
    m[#name] = Wrapper{reinterpret_cast<void*>(&Timed<#name, decltype(&::name)>::call), \
                       reinterpret_cast<void**>(&Timed<#name, decltype(&::name)>::real)};
        VGL_CORE_ENTRIES(GLTIMING_TIMED)
        VGL_EXT_COMPILED_VERTEX_ARRAY(GLTIMING_TIMED)
        VGL_ARB_MULTITEXTURE(GLTIMING_TIMED)
        VGL_ARB_TEXTURE_COMPRESSION(GLTIMING_TIMED)
        VGL_ARB_PROGRAM(GLTIMING_TIMED)
        VGL_ARB_VERTEX_BUFFER_OBJECT(GLTIMING_TIMED)
        VGL_EXT_TEXTURE3D(GLTIMING_TIMED)
        VGL_EXT_MULTI_DRAW_ARRAYS(GLTIMING_TIMED)
        VGL_ATI_FRAGMENT_SHADER(GLTIMING_TIMED)
        VGL_ATI_SEPARATE_STENCIL(GLTIMING_TIMED)
#undef GLTIMING_TIMED
        return m;
    }();
    return table;
}

inline plat::Module sdl() {
    static plat::Module module = plat::loadModule("libSDL2-2.0.so.0");
    return module;
}

// The driver's entry point of that name, through SDL's own lookup, unwrapped.
inline void* driverEntry(const char* name) {
    using Lookup = void* (*)(const char*);
    static const auto lookup = reinterpret_cast<Lookup>(plat::findSymbol(sdl(), "SDL_GL_GetProcAddress"));
    return lookup && name ? lookup(name) : nullptr;
}

}  // namespace gltiming

// SDL's own lookup and swap, through the library itself; every GL entry
// this program knows comes back wrapped.
extern "C" __attribute__((visibility("default"))) void* SDL_GL_GetProcAddress(const char* name) {
    void* real = gltiming::driverEntry(name);
    if (!real) return nullptr;
    auto it = gltiming::wrappers().find(name);
    if (it == gltiming::wrappers().end()) return real;
    *it->second.real = real;
    return it->second.call;
}

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapWindow(void* window) {
    using Swap = void (*)(void*);
    static const auto swap = reinterpret_cast<Swap>(plat::findSymbol(gltiming::sdl(), "SDL_GL_SwapWindow"));
    if (gltiming::counting()) gltiming::hooks.swapped();
    const gltiming::Clock::time_point start = gltiming::Clock::now();
    if (swap) swap(window);
    gltiming::nanoseconds += double((gltiming::Clock::now() - start).count());
}
