// The renderer's material library until material files are read: the
// material "Default", an untextured layer that draws the stream's colours,
// and the texture-only materials made on request from a texture's name.
// Like the full library it owns the texture factory while it runs and
// passes the factory's news of textures on to the renderer.
#include <algorithm>
#include <memory>
#include <string>

#include "engine/render/gl_table.h"
#include "engine/render/material_library.h"
#include "engine/render/renderer.h"
#include "engine/render/stream_state.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_map.h"
#include "engine/render/texture_slots.h"
#include "vorn2/runtime.h"

// One entry of the library, found by its exact name. A new one starts with no references: find
// hands it out uncounted, so a caller who keeps it calls ref, and one that is never counted stays
// until destroy.
class s_Material {
public:
    explicit s_Material(const char* name) : name(name) {}
    std::string name;
    int32_t references = 0;
    std::unique_ptr<s_StaticTextureMap> map;  // none for "Default"
};

namespace {

constexpr const char* kDefaultName = "Default";

// Callers hold bare addresses of materials. Methods that read or change one first look its address
// up in materials_, so null or an address not in the list is turned away without being read.
class BuiltinMaterials : public r_MaterialLibrary, public EventSink {
public:
    void handleEvent(Event& event) override {
        // The cast comes before the type check and relies on this sink being given only to the
        // texture factory, as initialize does.
        auto& texture = static_cast<TextureFactory_OE&>(event);
        // A texture added before a display is ready is passed over here; selectDisplay uploads all
        // textures when the first display of a context is selected. Removals are passed on
        // regardless.
        if (event.typeId == TextureFactory_OE::NOT_TEXTURE_ADDED && rcore::displayReady())
            rcore::uploadTexture(texture.index);
        else if (event.typeId == TextureFactory_OE::NOT_TEXTURE_REMOVED)
            rcore::releaseTexture(texture.index);
    }

    bool initialize() override {
        if (running_) return false;
        running_ = true;
        textureFactory = new TextureFactory;
        // The sink is set before any material can ask for a texture, so no addition goes unheard.
        textureFactory->setSink(this);
        materials_.emplace_back(new s_Material(kDefaultName));
        materials_.back()->references = 1;
        return true;
    }
    void destroy() override {
        if (!running_) return;
        // Materials let go of their textures before the factory goes.
        materials_.clear();
        delete textureFactory;
        textureFactory = nullptr;
        running_ = false;
    }
    bool readMAT(std::vector<s_Material*>&, GenericIO&, bool) override {
        slog("^1material libraries: not yet read by this build");
        return false;
    }
    bool instantiateLibrary(std::vector<s_Material*>&, const char* libraryName) override {
        slog("^1material library %s: not yet read by this build", libraryName ? libraryName : "(null)");
        return false;
    }
    int32_t count() override { return int32_t(materials_.size()); }
    void all(std::vector<s_Material*>& out) override {
        for (auto& m : materials_) out.push_back(m.get());
    }
    // Compares addresses only and reads nothing through the pointer. The list never holds null, so
    // null is not valid.
    bool isValid(const s_Material* material) override {
        return std::any_of(materials_.begin(), materials_.end(), [&](auto& m) { return m.get() == material; });
    }
    // The front is "Default" because initialize adds it first and deref refuses to drop it. While
    // the library is not running the list is empty and has no front, hence the null.
    s_Material* defaultMaterial() override { return running_ ? materials_.front().get() : nullptr; }
    void ref(s_Material* material) override {
        if (isValid(material)) ++material->references;
    }
    void deref(s_Material* material) override {
        if (!isValid(material) || material == defaultMaterial()) return;
        // The last release deletes the material with its map: after two refs, the first deref
        // leaves 1 and the second reaches 0 and erases it. A deref with no ref before it goes to
        // -1 and erases it too.
        if (--material->references <= 0)
            std::erase_if(materials_, [&](auto& m) { return m.get() == material; });
    }
    // A texture-only material is made from the name when asked to.
    s_Material* find(const char* name, bool create) override {
        if (!running_ || !name) return nullptr;
        // An existing material is returned whether or not `create` is set, so a name never gets
        // two entries.
        for (auto& m : materials_)
            if (m->name == name) return m.get();
        if (!create || !*name) return nullptr;
        auto* m = new s_Material(name);
        m->map = std::make_unique<s_StaticTextureMap>(s_TextureMap::kBuildMipmaps);
        v_GODValue file;
        file.text = name;
        // The file name and mip bias are put in place before prepare, which works from them.
        m->map->setProperty("filename", &file, 4);
        m->map->mipBias = 0;
        m->map->prepare();
        materials_.emplace_back(m);
        return m;
    }
    const char* name(const s_Material* material) override {
        return isValid(material) ? material->name.c_str() : nullptr;
    }
    uint32_t flags(const s_Material*) override { return 0; }
    bool dimensions(const s_Material* material, int32_t size[2]) override {
        // "Default" has no map, so it answers false and leaves `size` untouched.
        return isValid(material) && material->map && material->map->getDimensions(&size[0], &size[1]);
    }
    const void* shadingRecord(const s_Material* material) override { return material; }

    void draw(s_Material* material, r_StreamState& stream, const uint32_t* indices, int32_t count) override {
        if (!isValid(material) || count <= 0) return;
        // bind is called only when there are both a map and coordinates. If any of the three is
        // lacking, the triangles are still drawn, in plain colours.
        bool textured = material->map && stream.texCoords0 && material->map->bind(stream);
        if (textured) {
            vgl->glEnable(GL_TEXTURE_2D);
            vgl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            vgl->glTexCoordPointer(2, GL_FLOAT, 0, stream.texCoords0);
        } else {
            vgl->glDisable(GL_TEXTURE_2D);
            vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        vgl->glDisable(GL_BLEND);
        vgl->glDepthMask(GL_TRUE);
        // Positions are three floats in steps of 16 bytes, so vertex 2 starts at byte 32 and the
        // last 4 bytes of each step are skipped. Coordinates and colours are tightly packed.
        vgl->glVertexPointer(3, GL_FLOAT, 16, stream.positions);
        if (stream.vertexColours && stream.colours) {
            vgl->glEnableClientState(GL_COLOR_ARRAY);
            vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, stream.colours);
        } else {
            // The constant colour counts only while the colour array is off, which the end of each
            // draw sees to.
            vgl->glColor4ubv(stream.defaultColour);
        }
        vgl->glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
        // Puts back what the next draw expects: no colour array, and the texture coordinate array
        // on, as initGLState left it.
        vgl->glDisableClientState(GL_COLOR_ARRAY);
        vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        vgl->glEnable(GL_TEXTURE_2D);
    }

private:
    bool running_ = false;
    // "Default" first.
    std::vector<std::unique_ptr<s_Material>> materials_;
};

}  // namespace

// Built on the first call and shared by all callers; it holds no materials until initialize.
r_MaterialLibrary& materialLibrary() {
    static BuiltinMaterials library;
    return library;
}
