#pragma once
// The one owner of all materials. It indexes the ".mat" libraries along the
// texture search path at start, makes a material when it is first asked for
// by name (from a library block, else as a texture-only material), shares
// materials by name with reference counts, and names the materials still
// held when it stops.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/render/material_library.h"
#include "engine/runtime/events.h"
#include "vorn2/god.h"

class GenericIO;
class FileIO;
class s_MaterialLayer;

// The index of one library file: where each "@Material" block starts.
class MaterialLibrary {
public:
    struct Entry {
        std::string name;
        int32_t offset = 0;
        int32_t length = 0;
        int32_t line = 0;
    };

    // Indexes the file; `entries` stays empty when it does not open, is
    // empty or holds no block line.
    explicit MaterialLibrary(const char* path);

    // Binary search over the sorted names; -1 when absent.
    int32_t find(const char* name) const;

    std::string fullPath;
    std::string fileName;
    std::vector<Entry> entries;
};

// The name inside the quotes of a "@Material" line, or false when the line
// is no block line (no keyword, "//" before it, or no quoted name).
bool materialLineName(const char* line, size_t* keywordColumn, std::string* name);

class s_MaterialManager : public v_GODFileObject, public EventSink, public r_MaterialLibrary {
public:
    s_MaterialManager() = default;
    ~s_MaterialManager() override;

    // r_MaterialLibrary
    bool initialize() override;
    void destroy() override;
    bool readMAT(std::vector<s_Material*>& out, GenericIO& stream, bool reload) override;
    bool instantiateLibrary(std::vector<s_Material*>& out, const char* libraryName) override;
    int32_t count() override { return int32_t(materials_.size()); }
    void all(std::vector<s_Material*>& out) override;
    bool isValid(const s_Material* material) override;
    s_Material* defaultMaterial() override;
    void ref(s_Material* material) override { addRef(material); }
    void deref(s_Material* material) override { release(material); }
    s_Material* find(const char* name, bool create) override { return findMaterial(name, create); }
    const char* name(const s_Material* material) override;
    uint32_t flags(const s_Material* material) override;
    bool dimensions(const s_Material* material, int32_t size[2]) override;
    const void* shadingRecord(const s_Material* material) override;
    void draw(s_Material* material, r_StreamState& stream, const uint32_t* indices, int32_t count) override;
    void drawPlan(s_MaterialPasses* plan, r_StreamState& stream, const uint32_t* indices, int32_t count) override;

    s_Material* findMaterial(const char* name, bool create);
    s_Material* lookup(const char* name) const;
    void getDefinition(GenericIO& out, const char* name);
    int32_t addRef(s_Material* material);
    int32_t release(s_Material* material);
    void releaseAll() override;
    bool reloadAll(void (*callback)()) override;

    // v_GODFileObject: top-level blocks of a text read into the manager.
    v_GODFileObject* createChild(const char* typeName, const char* label) override;
    // EventSink: the texture factory's news of textures.
    void handleEvent(Event& event) override;

    const std::vector<MaterialLibrary*>& libraries() const { return libraries_; }

private:
    void indexLibraries();
    s_Material* instantiateEntry(MaterialLibrary& library, int32_t index);
    s_Material* instantiateFromLibraries(const char* name);
    s_Material* makeTextureOnly(const char* name);
    void readInto(std::vector<s_Material*>* collector, GenericIO& stream, const char* sourceName,
                  int32_t firstLine);

    bool stopping_ = false;
    // While started, the manager holds a reference on "Default" of its own.
    bool holdsDefault_ = false;
    uint8_t reload_ = 0;
    uint8_t lookupExisting_ = 1;
    std::vector<s_Material*>* collector_ = nullptr;
    std::map<std::string, s_Material*> materials_;
    // The same materials by address, for the checks of pointers callers
    // hand back.
    std::unordered_set<const s_Material*> live_;
    // Materials still held when the manager stopped: emptied of their
    // layers and left to their holders, whose last release frees them.
    std::unordered_set<s_Material*> detached_;
    std::vector<MaterialLibrary*> libraries_;
};

// The texture-only definition of a name: one layer whose map loads the
// texture file of that name. Quotes and backslashes of the name are escaped.
std::string textureOnlyDefinition(const char* name);

// The engine's fog layer, made and held by the manager while it runs.
extern s_MaterialLayer* engineFogLayer;

s_MaterialManager& materialManager();
