#pragma once
// What the renderer core asks of the material library. Materials are opaque
// here; the library owns them, counts their references and draws with them.
#include <cstdint>
#include <vector>

class GenericIO;
class s_Material;
class s_MaterialPasses;
struct r_StreamState;

class r_MaterialLibrary {
public:
    virtual ~r_MaterialLibrary() = default;
    // Starts the library with its material "Default"; false when it runs.
    virtual bool initialize() = 0;
    virtual void destroy() = 0;
    // Reads material-library text from the stream into `out`.
    virtual bool readMAT(std::vector<s_Material*>& out, GenericIO& stream, bool reload) = 0;
    virtual bool instantiateLibrary(std::vector<s_Material*>& out, const char* libraryName) = 0;
    virtual int32_t count() = 0;
    virtual void all(std::vector<s_Material*>& out) = 0;
    virtual bool isValid(const s_Material* material) = 0;
    virtual s_Material* defaultMaterial() = 0;
    virtual void ref(s_Material* material) = 0;
    virtual void deref(s_Material* material) = 0;
    virtual s_Material* find(const char* name, bool create) = 0;
    // Lets go of every material's compiled state (its GL objects among
    // it), while the context that holds them is current.
    virtual void releaseAll() = 0;
    // Compiles every material again, for a new context, calling the
    // callback (when given) after each.
    virtual bool reloadAll(void (*callback)()) = 0;
    virtual const char* name(const s_Material* material) = 0;
    virtual uint32_t flags(const s_Material* material) = 0;
    virtual bool dimensions(const s_Material* material, int32_t size[2]) = 0;
    // What decides whether two materials draw alike: the compiled pass plan.
    virtual const void* shadingRecord(const s_Material* material) = 0;
    // Draws the triangles of `indices` from the stream with the material.
    virtual void draw(s_Material* material, r_StreamState& stream, const uint32_t* indices,
                      int32_t count) = 0;
    // The same with a pass plan of its own, such as a surface's.
    virtual void drawPlan(s_MaterialPasses* plan, r_StreamState& stream, const uint32_t* indices,
                          int32_t count) = 0;
};

// The library the renderer uses.
r_MaterialLibrary& materialLibrary();
