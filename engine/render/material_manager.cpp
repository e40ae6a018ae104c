/*
 * Owns the materials by name and turns block text, library entries or bare texture names into
 * them. The reader calls back into createChild, which uses lookupExisting_, reload_ and collector_
 * to decide whether a block makes, refills or skips a material. A lookup tries held materials
 * first, then the indexed libraries, then a texture-only material. live_ holds the pointers that
 * may be used, while detached_ holds materials that outlived destroy and wait for their last
 * release. Drawing lends the stream substitute arrays from the frame arena and takes them back
 * afterwards.
 */
#include "engine/render/material_manager.h"

#include <cstring>
#include <memory>

#include "engine/render/frame_arena.h"
#include "engine/render/gl_table.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/pass_plan.h"
#include "engine/render/renderer.h"
#include "engine/render/stream_state.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"
#include "engine/runtime/array_io.h"
#include "engine/runtime/file_io.h"
#include "engine/runtime/shared/god_reader.h"
#include "engine/runtime/shared/text_compare.h"
#include "engine/runtime/windowed_io.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "vorn2/runtime.h"

// Made by initialize, which holds one reference to it; destroy drops that reference and sets this
// to null again.
s_MaterialLayer* engineFogLayer = nullptr;

namespace {

constexpr const char* kDefaultName = "Default";

// Puts a backslash before quotes and backslashes, so that the name can stand inside a quoted
// string: a"b becomes a\"b.
std::string escaped(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

// Keeps the manager's read flags and collector across a nested read.
struct SavedReadState {
    // Members are initialized in the order declared, so the references must stay ahead of the
    // copies that read through them.
    uint8_t& lookup;
    std::vector<s_Material*>*& collector;
    uint8_t savedLookup = lookup;
    std::vector<s_Material*>* savedCollector = collector;
    ~SavedReadState() {
        lookup = savedLookup;
        collector = savedCollector;
    }
};

}  // namespace

// The same name serves as material name and texture file name; null is taken as empty.
std::string textureOnlyDefinition(const char* name) {
    std::string n = escaped(name ? name : "");
    return "@Material \"" + n + "\" { @Layer { @Map { filename=\"" + n + "\" }}}\r\n";
}

// destroy moves materials that are still referenced into detached_; those whose holders never let
// go are freed here.
s_MaterialManager::~s_MaterialManager() {
    destroy();
    for (s_Material* material : detached_) delete material;
    detached_.clear();
}

// Reads blocks with this manager as the root object, so they arrive through createChild. The
// previous collector is put back afterwards, which lets one read run inside another. A null
// collector means the caller does not want the list.
void s_MaterialManager::readInto(std::vector<s_Material*>* collector, GenericIO& stream, const char* sourceName,
                                 int32_t firstLine) {
    std::vector<s_Material*>* saved = collector_;
    collector_ = collector;
    GodFileReader reader;
    reader.sourceName = sourceName ? sourceName : "";
    reader.firstLine = firstLine;
    reader.readStream(this, stream.streamRef());
    collector_ = saved;
}

bool s_MaterialManager::initialize() {
    // Materials made before the start (texture-only ones found by a mesh
    // loaded without a renderer) must not keep the start from making the
    // texture factory.
    if (textureFactory) return false;
    textureFactory = new TextureFactory;
    // Set before anything is read, so texture events raised during the read reach handleEvent.
    textureFactory->setSink(this);
    collector_ = nullptr;
    lookupExisting_ = 1;
    ArrayIO text(true, 128);
    const char* def = "@Material \"Default\" { @System {} }\r\n";
    text.write(def, int32_t(std::strlen(def)));
    text.Seek(0, 0);
    // A "Default" made before the start (a texture-only one a mesh named) is
    // read again as the system default, which its holders then share.
    reload_ = 1;
    readInto(nullptr, text, "", 0);
    reload_ = 0;
    // The manager's own reference keeps "Default" alive until destroy. The fallback layer is a
    // borrowed pointer into it, valid for as long as that material keeps its layers.
    if (s_Material* d = defaultMaterial()) {
        holdsDefault_ = true;
        addRef(d);
        passFallbackLayer = d->layers.empty() ? nullptr : d->layers.front();
    }
    // Comes after "Default" is read: createChild looks names up in the libraries too, and a
    // library entry called "Default" would otherwise be found there and take the place of the
    // system one.
    indexLibraries();
    // createLayer returns a layer with count 0, and the fog layer's state is 0 until it is
    // prepared.
    engineFogLayer = createLayer("Fog");
    addLayerRef(engineFogLayer);
    engineFogLayer->prepare();
    return true;
}

// Indexes the ".mat" files of each folder in the semicolon-separated search path, or of the
// current folder when the path is empty. The order of libraries_ matters: name lookups take the
// first library that has the name.
void s_MaterialManager::indexLibraries() {
    std::string path = textureFactory ? textureFactory->searchPath() : std::string();
    if (path.empty()) path.push_back('.');  // not = ".": GCC 12 raises a false -Wrestrict there
    if (path[0] == '%') {
        path = plat::expandEnvironment(path.c_str());
        if (path.size() > 260) path.resize(260);
    }
    size_t start = 0;
    // The last folder has no semicolon after it, so cut becomes the path's length and start ends
    // one past it, which stops the loop. Empty parts are skipped: "a;;b" gives a and b.
    while (start <= path.size()) {
        size_t cut = path.find(';', start);
        if (cut == std::string::npos) cut = path.size();
        std::string folder = path.substr(start, cut - start);
        start = cut + 1;
        if (folder.empty()) continue;
        for (const std::string& file : plat::listFolder(folder.c_str(), ".mat")) {
            std::string full = folder;
            if (full.back() != '\\' && full.back() != '/') full += '\\';
            full += file;
            auto* library = new MaterialLibrary(full.c_str());
            if (library->entries.empty())
                delete library;
            else
                libraries_.push_back(library);
        }
    }
}

// Takes things down in order of dependence: the fallback pointer before the "Default" it points
// into, and the materials' layers before the texture factory. It also works when initialize never
// ran, since the pointers are then null.
void s_MaterialManager::destroy() {
    for (MaterialLibrary* library : libraries_) delete library;
    libraries_.clear();
    passFallbackLayer = nullptr;
    // Lifts the guard in release that otherwise refuses to drop the manager's own hold on
    // "Default".
    stopping_ = true;
    if (holdsDefault_) release(defaultMaterial());
    holdsDefault_ = false;
    stopping_ = false;
    if (!materials_.empty()) {
        slog("s_MaterialManager::destroy: Error - mat-list not empty:");
        for (auto& [name, material] : materials_) slog("\tMaterial leak: %s", name.c_str());
        // Their holders still point at them: emptied of their layers while
        // the texture factory runs, and freed by their last release.
        auto leaked = std::move(materials_);
        materials_.clear();
        for (auto& [name, material] : leaked) {
            material->reset();
            detached_.insert(material);
        }
    }
    // From here isValid rejects the leaked materials, so they no longer draw, while addRef and
    // release still accept them through detached_.
    live_.clear();
    if (textureFactory) {
        delete textureFactory;
        textureFactory = nullptr;
    }
    if (engineFogLayer) {
        dropLayerRef(engineFogLayer);
        engineFogLayer = nullptr;
    }
}

// With reload set, a block of a held name empties and refills the same object, so pointers to it
// stay good. Materials are appended to out, which is not cleared first.
bool s_MaterialManager::readMAT(std::vector<s_Material*>& out, GenericIO& stream, bool reload) {
    reload_ = reload ? 1 : 0;
    readInto(&out, stream, "", 0);
    return true;
}

// Compiles a single library entry by reading just its bytes of the file through a window. Returns
// null for an index out of range, a file that no longer opens, or text that delivers no material.
s_Material* s_MaterialManager::instantiateEntry(MaterialLibrary& library, int32_t index) {
    if (index < 0 || size_t(index) >= library.entries.size()) return nullptr;
    const MaterialLibrary::Entry& entry = library.entries[size_t(index)];
    FileIO file(library.fullPath.c_str(), plat::kOpenReadOnly | plat::kOpenBinary);
    if (file.Status() != 0) return nullptr;
    file.Seek(entry.offset, 0);
    WindowedIO window(file, entry.offset, entry.length);
    std::vector<s_Material*> collected;
    {
        // The scope ends right after the read, so a read that is already under way gets its own
        // lookup mode and collector back.
        SavedReadState saved{lookupExisting_, collector_};
        // With this off, createChild looks only among the held materials. Left on, it would search
        // the libraries, find this same entry and come back here without end.
        lookupExisting_ = 0;
        reload_ = 0;
        readInto(&collected, window, library.fullPath.c_str(), entry.line - 1);
    }
    return collected.empty() ? nullptr : collected.front();
}

// Earlier libraries win. An entry that can't be read falls through to the next library with that
// name.
s_Material* s_MaterialManager::instantiateFromLibraries(const char* name) {
    for (MaterialLibrary* library : libraries_) {
        int32_t index = library->find(name);
        if (index < 0) continue;
        if (s_Material* m = instantiateEntry(*library, index)) return m;
    }
    return nullptr;
}

// Matches the file name without its folder, ignoring case, and uses the first library that fits.
// out gets one element per entry in sorted order, null where an entry failed, so indexes line up
// with the library's entries. Held materials are reused and not read again.
bool s_MaterialManager::instantiateLibrary(std::vector<s_Material*>& out, const char* libraryName) {
    if (!libraryName) return false;
    for (MaterialLibrary* library : libraries_) {
        if (textCompareNoCase(library->fileName.c_str(), libraryName) != 0) continue;
        out.clear();
        for (size_t i = 0; i < library->entries.size(); ++i) {
            s_Material* m = lookup(library->entries[i].name.c_str());
            if (!m) m = instantiateEntry(*library, int32_t(i));
            out.push_back(m);
        }
        return true;
    }
    return false;
}

// Looks among the held materials and creates nothing, unlike findMaterial.
s_Material* s_MaterialManager::lookup(const char* name) const {
    if (!name) return nullptr;
    auto it = materials_.find(name);
    return it == materials_.end() ? nullptr : it->second;
}

// Tries the held materials, then the libraries, then, if create is set, a material made from a
// texture of that name. The result carries no new reference; a caller that keeps it must call
// addRef.
s_Material* s_MaterialManager::findMaterial(const char* name, bool create) {
    if (!name) return nullptr;
    if (s_Material* m = lookup(name)) return m;
    if (s_Material* m = instantiateFromLibraries(name)) return m;
    // An empty name names no texture file.
    if (!create || !*name) return nullptr;
    return makeTextureOnly(name);
}

// What reading the texture-only definition delivers, built directly so that
// a name of any length and spelling works.
s_Material* s_MaterialManager::makeTextureOnly(const char* name) {
    auto* material = new s_Material(name);
    material->ignoreItems = 0;
    // Registered under its own name before it is filled, as createChild does for materials that
    // are read.
    materials_[material->name] = material;
    live_.insert(material);
    // begin and end are called by hand, in the nesting a reader would use: map inside layer inside
    // material. The material's end comes last because that is where it is compiled, when its layer
    // is complete.
    material->begin();
    if (auto* layer = static_cast<s_glShaderLayer*>(material->createChild("Layer", ""))) {
        layer->begin();
        if (v_GODFileObject* map = layer->createChild("Map", "")) {
            map->begin();
            v_GODValue file;
            file.text = name;
            map->setProperty("filename", &file, 4);
            map->end();
        }
        layer->end();
    }
    material->end();
    return material;
}

// Called by the reader for a top-level block. A type other than "Material" gives null. An unknown
// name makes a material, a known one is refilled during a reload, and otherwise the held material
// is returned with its block's items ignored.
v_GODFileObject* s_MaterialManager::createChild(const char* typeName, const char* label) {
    if (!typeName || std::strcmp(typeName, "Material") != 0) return nullptr;
    const char* name = label ? label : "";
    // A normal read may pull the material in from a library here; a read of a library entry must
    // not, or it would recurse.
    s_Material* material = lookupExisting_ ? findMaterial(name, false) : lookup(name);
    if (material) {
        if (lookupExisting_ && reload_) {
            // Read again from scratch and compiled at the end of the block.
            material->releaseCompiled();
            material->reset();
            material->ignoreItems = 0;
        } else {
            // A second block of a held name (such as a library entry whose
            // name only differs by escapes) never replaces the held material.
            material->ignoreItems = 1;
        }
    } else {
        material = new s_Material(name);
        material->ignoreItems = 0;
        materials_[material->name] = material;
        live_.insert(material);
    }
    // Held materials whose block is ignored are collected too, so instantiateEntry still returns
    // the material for a repeated name.
    if (collector_) collector_->push_back(material);
    return material;
}

// Copies the block's text as it stands in the first library that lists the name, up to the start
// of the next block. With no such library, or when its file doesn't open, it writes the
// texture-only definition instead.
void s_MaterialManager::getDefinition(GenericIO& out, const char* name) {
    if (!name) return;
    for (MaterialLibrary* library : libraries_) {
        int32_t index = library->find(name);
        if (index < 0) continue;
        const MaterialLibrary::Entry& entry = library->entries[size_t(index)];
        FileIO file(library->fullPath.c_str(), plat::kOpenReadOnly | plat::kOpenBinary);
        if (file.Status() != 0) break;
        file.Seek(entry.offset, 0);
        WindowedIO window(file, entry.offset, entry.length);
        out.copyFrom(window);
        return;
    }
    std::string definition = textureOnlyDefinition(name);
    out.write(definition.data(), int32_t(definition.size()));
}

void s_MaterialManager::all(std::vector<s_Material*>& out) {
    out.clear();
    for (auto& [name, material] : materials_) out.push_back(material);
}

// Compares the pointer with the live set without following it, so even a pointer to a deleted
// material can be asked about.
bool s_MaterialManager::isValid(const s_Material* material) { return material && live_.count(material); }

s_Material* s_MaterialManager::defaultMaterial() { return lookup(kDefaultName); }

// Returns the new count, or 0 when the pointer is refused. Detached materials are accepted, since
// their holders may still pass them on.
int32_t s_MaterialManager::addRef(s_Material* material) {
    if (!isValid(material) && !detached_.count(material)) {
        if (material) slog("^1material %p is no live material; not referenced", static_cast<void*>(material));
        return 0;
    }
    return ++material->refCount;
}

// Returns the references left, and deletes the material when none are. Detached materials come
// first because they are no longer in live_ and would be refused below.
int32_t s_MaterialManager::release(s_Material* material) {
    if (material && detached_.count(material)) {
        int32_t left = --material->refCount;
        if (left <= 0) {
            detached_.erase(material);
            delete material;
        }
        return left;
    }
    if (!isValid(material)) {
        if (material) slog("^1material %p is no live material; not released", static_cast<void*>(material));
        return 0;
    }
    // A release without a reference would destroy a material that callers'
    // lists still hold; so would dropping the manager's own hold on "Default".
    if (material->refCount <= 0 ||
        (material->refCount == 1 && holdsDefault_ && !stopping_ && material == defaultMaterial())) {
        slog("^1material %s: released without a reference of its own; kept", material->name.c_str());
        return material->refCount;
    }
    int32_t left = --material->refCount;
    if (left <= 0) {
        // The name is the map's key, so the entry is erased while the material still exists.
        materials_.erase(material->name);
        live_.erase(material);
        delete material;
    }
    return left;
}

// Materials stay registered with their layers, ready for reloadAll to compile them in a new
// context.
void s_MaterialManager::releaseAll() {
    for (auto& [name, material] : materials_) material->releaseCompiled();
}

// The callback runs inside the loop over the materials, so it must not release the current one's
// last reference: that would erase the entry the loop stands on.
bool s_MaterialManager::reloadAll(void (*callback)()) {
    for (auto& [name, material] : materials_) {
        material->releaseCompiled();
        material->compile();
        if (callback) callback();
    }
    return true;
}

void s_MaterialManager::handleEvent(Event& event) {
    auto& texture = static_cast<TextureFactory_OE&>(event);
    if (event.typeId == TextureFactory_OE::NOT_TEXTURE_ADDED) {
        // Index 0 is not uploaded, and neither is a texture added before the display is ready.
        if (texture.index != 0 && rcore::displayReady()) rcore::uploadTexture(texture.index);
    } else if (event.typeId == TextureFactory_OE::NOT_TEXTURE_REMOVED) {
        rcore::releaseTexture(texture.index);
    }
}

// The text belongs to the material and is valid until that is deleted. Null for a pointer that is
// not live.
const char* s_MaterialManager::name(const s_Material* material) {
    return isValid(material) ? material->name.c_str() : nullptr;
}

// A result of 0 can also mean that the pointer is not live.
uint32_t s_MaterialManager::flags(const s_Material* material) {
    return isValid(material) ? material->flags : 0;
}

bool s_MaterialManager::dimensions(const s_Material* material, int32_t size[2]) {
    if (!isValid(material)) return false;
    return const_cast<s_Material*>(material)->getDimensions(&size[0], &size[1]);
}

// Without a compiled plan the material's own address stands in, so two uncompiled materials
// compare as different.
const void* s_MaterialManager::shadingRecord(const s_Material* material) {
    if (!material) return nullptr;
    return material->passes ? static_cast<const void*>(material->passes) : material;
}

void s_MaterialManager::draw(s_Material* material, r_StreamState& stream, const uint32_t* indices, int32_t count) {
    if (isValid(material)) drawPlan(material->passes, stream, indices, count);
}

void s_MaterialManager::drawPlan(s_MaterialPasses* plan, r_StreamState& stream, const uint32_t* indices,
                                 int32_t count) {
    if (!plan || count <= 0) return;
    // Restoring this cursor at the end gives back everything taken from the arena during the draw,
    // such as the fog colours.
    uint8_t* saved = frameArena.cursor();
    // Layers point the coordinate arrays at the stream's; a stream without
    // coordinates gets zeros rather than a null array, and the second
    // array is the first where there is none of its own.
    const float* coords0 = stream.texCoords0;
    const float* coords1 = stream.texCoords1;
    if (!coords0) {
        // Two floats per vertex; the 8 bytes on top keep the request above zero for an empty
        // stream. If the arena has no room, nothing in the stream has been changed yet and the
        // draw is skipped.
        auto* zeros = static_cast<float*>(frameArena.take(size_t(stream.vertexCount) * 2 * sizeof(float) + 8));
        if (!zeros) return;
        std::memset(zeros, 0, size_t(stream.vertexCount) * 2 * sizeof(float) + 8);
        stream.texCoords0 = zeros;
    }
    // Must follow the zero fill, so that a stream without coordinates gets the zeros in both
    // arrays.
    if (!coords1) stream.texCoords1 = stream.texCoords0;
    if (stream.vertexColours && stream.colours) {
        vgl->glEnableClientState(GL_COLOR_ARRAY);
        vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, stream.colours);
    } else {
        vgl->glColor4ubv(stream.defaultColour);
    }
    s_MetaPrimitiveList list(count, indices);
    plan->draw(stream, list);
    // Done even when the stream has no colours, because the fog layer enables this array itself
    // during the draw.
    vgl->glDisableClientState(GL_COLOR_ARRAY);
    // The caller's pointers go back before the arena does; otherwise the stream would keep
    // pointing at memory that the next take reuses.
    stream.texCoords0 = coords0;
    stream.texCoords1 = coords1;
    frameArena.restore(saved);
}

r_MaterialLibrary& materialLibrary() { return materialManager(); }

// Built on the first call, so other static objects can use it while they start up; its destructor
// runs destroy at program exit.
s_MaterialManager& materialManager() {
    static s_MaterialManager manager;
    return manager;
}
