/*
 * Turns operation names into function addresses for the renderer core. A fixed table pairs each
 * name with a core function or a small local wrapper, stored as an untyped pointer, and lookup
 * walks it for an exact match. The addresses carry no signature, so a caller must cast each one
 * back to the precise type of the function it asked for. Changing a core function's parameters
 * therefore breaks such callers without a compile error.
 */
#include "engine/render/se_binder.h"

#include <cstring>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/render/surface.h"
#include "engine/render/texture_slots.h"

namespace {

// Deduces the function's type from the argument, so an overloaded function cannot be passed
// without a cast that picks one. Holding a function address in a void pointer relies on the
// platform giving both the same size.
template <class F>
void* entry(F* function) {
    return reinterpret_cast<void*>(function);
}

// The argument is ignored: the format cannot be set by name, and the caller gets the one currently
// in force.
uint32_t setVertexFormat(uint32_t) { return rcore::getVertexFormat(); }

struct NamedEntry {
    const char* name;
    void* address;
};

// Compared in this order; the first match wins ("getSurfaceMaterial" is
// listed twice, both rows bound alike). Made on first use: the entry table
// is filled from it while the library loads.
const std::vector<NamedEntry>& entries() {
    // A function-local static is built on the first call, even when that call comes from another
    // file's static initialiser, where a vector at namespace scope might not be constructed yet.
    static const std::vector<NamedEntry> kEntries = {
    {"getDetailAdjust", entry(rcore::getDetailAdjust)},
    {"setDetailAdjust", entry(rcore::setDetailAdjust)},
    {"getError", entry(rcore::getError)},
    {"clearError", entry(rcore::clearError)},
    {"loadMATFile", entry(rcore::loadMATFile)},
    {"loadMATMem", entry(rcore::loadMATMem)},
    {"instantiateMATLibrary", entry(rcore::instantiateMATLibrary)},
    {"getMaterialDimensions", entry(rcore::getMaterialDimensions)},
    {"refMaterial", entry(rcore::refMaterial)},
    {"derefMaterial", entry(rcore::derefMaterial)},
    {"findMaterial", entry(rcore::findMaterial)},
    {"getMaterialDefinition", entry(rcore::getMaterialDefinition)},
    {"createStockTexture", entry(rcore::createStockTexture)},
    {"createStockTexture2", entry(rcore::createStockTexture2)},
    {"getMaterialCoordinate", entry(rcore::getMaterialCoordinate)},
    {"shader_enable", entry(rcore::shader_enable)},
    {"shader_disable", entry(rcore::shader_disable)},
    {"shader_set", entry(rcore::shader_set)},
    {"shader_setv", entry(rcore::shader_setv)},
    {"shader_get", entry(rcore::shader_get)},
    {"beginFrame", entry(rcore::beginFrame)},
    {"endFrame", entry(rcore::endFrame)},
    {"saveFrame", entry(rcore::saveFrame)},
    {"selectCamera", entry(rcore::selectCamera)},
    {"selectPrimitive", entry(rcore::selectPrimitive)},
    {"selectMaterial", entry(rcore::selectMaterial)},
    {"setVertexFormat", entry(setVertexFormat)},
    {"getVertexFormat", entry(rcore::getVertexFormat)},
    {"allocVertex", entry(rcore::allocVertex)},
    {"freeAllVertices", entry(rcore::freeAllVertices)},
    {"drawPrimitives", entry(rcore::drawPrimitives)},
    {"flushPrimitives", entry(rcore::flushPrimitives)},
    {"getAllMaterials", entry(rcore::getAllMaterials)},
    {"isMaterialValid", entry(rcore::isMaterialValid)},
    {"getDefaultMaterial", entry(rcore::getDefaultMaterial)},
    {"getMaterialName", entry(rcore::getMaterialName)},
    {"getMaterialDescription", entry(rcore::getMaterialDescription)},
    {"getMaterialFlags", entry(rcore::getMaterialFlags)},
    {"setMaterialDescription", entry(rcore::setMaterialDescription)},
    {"loadSurfaceFile", entry(rcore::loadSurfaceFile)},
    {"loadSurfaceFileMatList", entry(rcore::loadSurfaceFileMatList)},
    {"loadSurfaceFileMatLinks", entry(rcore::loadSurfaceFileMatLinks)},
    {"getOrderOptimizingMap", entry(rcore::getOrderOptimizingMap)},
    {"getSurfaceComponents", entry(rcore::getSurfaceComponents)},
    {"refSurface", entry(rcore::refSurface)},
    {"derefSurface", entry(rcore::derefSurface)},
    {"getSurfaceMapping", entry(rcore::getSurfaceMapping)},
    {"getSurfaceMaterial", entry(rcore::getSurfaceMaterial)},
    {"selectSurface", entry(rcore::selectSurface)},
    {"saveSurfaceFile", entry(rcore::saveSurfaceFile)},
    {"allocSurface", entry(rcore::allocSurface)},
    {"freeSurface", entry(rcore::freeSurface)},
    {"setSurfaceMapping", entry(rcore::setSurfaceMapping)},
    {"deleteSurfaceMapping", entry(rcore::deleteSurfaceMapping)},
    {"getSurfaceMaterial", entry(rcore::getSurfaceMaterial)},
    {"setSurfaceMaterial", entry(rcore::setSurfaceMaterial)},
    {"setSurfaceRegion", entry(rcore::setSurfaceRegion)},
    {"getSurfaceOrigin", entry(rcore::getSurfaceOrigin)},
    {"getSurfaceDimensions", entry(rcore::getSurfaceDimensions)},
    {"getSurfaceShadeMap", entry(rcore::getSurfaceShadeMap)},
    {"setSurfaceShadeMap", entry(rcore::setSurfaceShadeMap)},
    };
    return kEntries;
}

}  // namespace

void* SE_Binder::lookup(const char* entryName) {
    if (!entryName) return nullptr;
    // A linear scan with string compares on each call, so callers do better to look a name up once
    // and keep the address. The comparison is case-sensitive: "beginframe" finds nothing.
    for (const NamedEntry& e : entries())
        if (std::strcmp(e.name, entryName) == 0) return e.address;
    return nullptr;
}

SE_Binder& seBinder() {
    // Constructed on first use for the same reason as the table, and one instance serves the whole
    // process.
    static SE_Binder binder;
    return binder;
}
