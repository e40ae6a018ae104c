// The renderer's material library until material files are read: the one
// material "Default", an untextured layer that draws the stream's colours.
// Like the full library it owns the texture factory while it runs and
// passes the factory's news of textures on to the renderer.
#include <cstring>

#include "engine/render/gl_table.h"
#include "engine/render/material_library.h"
#include "engine/render/renderer.h"
#include "engine/render/stream_state.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"
#include "vorn2/runtime.h"

class s_Material {
public:
    int32_t references = 0;
};

namespace {

constexpr const char* kDefaultName = "Default";

class BuiltinMaterials : public r_MaterialLibrary, public EventSink {
public:
    void handleEvent(Event& event) override {
        auto& texture = static_cast<TextureFactory_OE&>(event);
        if (event.typeId == TextureFactory_OE::NOT_TEXTURE_ADDED && rcore::displayReady())
            rcore::uploadTexture(texture.index);
        else if (event.typeId == TextureFactory_OE::NOT_TEXTURE_REMOVED)
            rcore::releaseTexture(texture.index);
    }

    bool initialize() override {
        if (running_) return false;
        running_ = true;
        default_.references = 1;
        textureFactory = new TextureFactory;
        textureFactory->setSink(this);
        return true;
    }
    void destroy() override {
        delete textureFactory;
        textureFactory = nullptr;
        running_ = false;
        default_.references = 0;
    }
    bool readMAT(std::vector<s_Material*>&, GenericIO&, bool) override {
        slog("^1material libraries: not yet read by this build");
        return false;
    }
    bool instantiateLibrary(std::vector<s_Material*>&, const char* libraryName) override {
        slog("^1material library %s: not yet read by this build", libraryName ? libraryName : "(null)");
        return false;
    }
    int32_t count() override { return running_ ? 1 : 0; }
    void all(std::vector<s_Material*>& out) override {
        if (running_) out.push_back(&default_);
    }
    bool isValid(const s_Material* material) override { return running_ && material == &default_; }
    s_Material* defaultMaterial() override { return running_ ? &default_ : nullptr; }
    void ref(s_Material* material) override {
        if (isValid(material)) ++material->references;
    }
    void deref(s_Material* material) override {
        if (isValid(material) && material->references > 1) --material->references;
    }
    s_Material* find(const char* name, bool) override {
        return running_ && name && std::strcmp(name, kDefaultName) == 0 ? &default_ : nullptr;
    }
    const char* name(const s_Material* material) override {
        return isValid(material) ? kDefaultName : nullptr;
    }
    uint32_t flags(const s_Material*) override { return 0; }
    bool dimensions(const s_Material*, int32_t*) override { return false; }
    const void* shadingRecord(const s_Material* material) override { return material; }

    void draw(s_Material* material, r_StreamState& stream, const uint32_t* indices, int32_t count) override {
        if (!isValid(material) || count <= 0) return;
        vgl->glDisable(GL_TEXTURE_2D);
        vgl->glDisable(GL_BLEND);
        vgl->glDepthMask(GL_TRUE);
        vgl->glVertexPointer(3, GL_FLOAT, 16, stream.positions);
        vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if (stream.vertexColours && stream.colours) {
            vgl->glEnableClientState(GL_COLOR_ARRAY);
            vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, stream.colours);
        } else {
            vgl->glColor4ubv(stream.defaultColour);
        }
        vgl->glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
        vgl->glDisableClientState(GL_COLOR_ARRAY);
        vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        vgl->glEnable(GL_TEXTURE_2D);
    }

private:
    bool running_ = false;
    s_Material default_;
};

}  // namespace

r_MaterialLibrary& materialLibrary() {
    static BuiltinMaterials library;
    return library;
}
