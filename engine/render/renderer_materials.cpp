// The renderer core's material entries, passed to the material library.
#include <cstring>

#include "engine/render/material.h"
#include "engine/render/material_library.h"
#include "engine/render/material_manager.h"
#include "engine/render/renderer.h"
#include "engine/runtime/buffer_io.h"
#include "engine/runtime/file_io.h"
#include "platform/files.h"

namespace rcore {

// A null name or a file that does not open returns false before the library is reached, leaving
// `out` as it was. Past that point the result is readMAT's.
bool loadMATFile(std::vector<s_Material*>& out, const char* fileName, bool reload) {
    if (!fileName) return false;
    FileIO file(fileName, plat::kOpenReadOnly | plat::kOpenBinary);
    if (file.Status() != 0) return false;
    return materialLibrary().readMAT(out, file, reload);
}

bool loadMATMem(std::vector<s_Material*>& out, const char* text, bool reload) {
    if (!text) return false;
    size_t length = std::strlen(text);
    // BufferIO takes its length as int32_t, so a longer text would turn into a wrong, possibly
    // negative, size in the cast below.
    if (length > size_t(INT32_MAX)) return false;
    BufferIO buffer(const_cast<char*>(text), int32_t(length), false);
    return materialLibrary().readMAT(out, buffer, reload);
}

bool instantiateMATLibrary(std::vector<s_Material*>& out, const char* libraryName) {
    return materialLibrary().instantiateLibrary(out, libraryName);
}

int32_t numMaterials() { return materialLibrary().count(); }
void getAllMaterials(std::vector<s_Material*>& out) { materialLibrary().all(out); }
bool isMaterialValid(const s_Material* m) { return m && materialLibrary().isValid(m); }
s_Material* getDefaultMaterial() { return materialLibrary().defaultMaterial(); }
const char* getMaterialName(const s_Material* m) { return m ? materialLibrary().name(m) : nullptr; }
uint32_t getMaterialFlags(const s_Material* m) { return m ? materialLibrary().flags(m) : 0; }

bool getMaterialDimensions(int32_t size[2], const s_Material* m) {
    return m && size && materialLibrary().dimensions(m, size);
}

void refMaterial(s_Material* m) {
    if (m) materialLibrary().ref(m);
}

void derefMaterial(s_Material* m) {
    if (m) materialLibrary().deref(m);
}

s_Material* findMaterial(const char* name, bool create) {
    return name ? materialLibrary().find(name, create) : nullptr;
}

void getMaterialDefinition(GenericIO* out, const char* name) {
    if (out && name) materialManager().getDefinition(*out, name);
}

// Null means either an invalid material or one without a description. The pointer is into the
// material's own string, so copy the text if it must outlast a later setMaterialDescription.
const char* getMaterialDescription(const s_Material* m) {
    if (!isMaterialValid(m) || !m->hasDescription) return nullptr;
    return m->description.c_str();
}

bool setMaterialDescription(s_Material* m, const char* text) {
    if (!isMaterialValid(m)) return false;
    m->setDescription(text);
    return true;
}

void getMaterialCoordinate(float out[2], s_Material* m, const float pixel[2]) {
    if (!out || !pixel) return;
    // The pixel is copied first so that `out` is defined for an invalid or null material too: the
    // caller then gets the pixel back unconverted. With a valid material toTextureCoordinates
    // receives `out` already holding that copy.
    out[0] = pixel[0];
    out[1] = pixel[1];
    if (isMaterialValid(m)) m->toTextureCoordinates(pixel, out);
}

}  // namespace rcore
