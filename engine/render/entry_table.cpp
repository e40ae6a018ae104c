/*
 * Builds a table of engine entry points by asking the binder for each name in a fixed list. A
 * name's place in the list is its slot number, so the table and entryTableName stay in step. The
 * table is filled once, during static initialisation, and entryTable hands out that same table by
 * reference.
 */
#include "engine/render/entry_table.h"

#include "engine/render/se_binder.h"

namespace {

// The order is the contract. A nullptr keeps the place of a nameless slot: "allocVertex" is 18, 19
// is empty and "freeAllVertices" is 20, so removing an entry would shift all that follow.
const char* const kSlotNames[kEntryTableSlots] = {
    "getDetailAdjust", "setDetailAdjust", "getError", "clearError",
    "loadSurfaceFile", "loadSurfaceFileMatList", "loadSurfaceFileMatLinks", "getOrderOptimizingMap",
    "getSurfaceComponents",
    "beginFrame", "endFrame", "saveFrame", "selectCamera",
    "selectPrimitive", "selectMaterial", "selectSurface", "setVertexFormat", "getVertexFormat", "allocVertex",
    nullptr,
    "freeAllVertices", "drawPrimitives", "flushPrimitives",
    "loadMATFile", "loadMATMem", "instantiateMATLibrary",
    nullptr,
    "getAllMaterials", "isMaterialValid", "getDefaultMaterial", "getMaterialName", "getMaterialDescription",
    "getMaterialFlags", "getMaterialDimensions", "setMaterialDescription",
    nullptr,
    "refMaterial", "derefMaterial", "findMaterial", "getMaterialDefinition",
    "createStockTexture", "createStockTexture2",
    "saveSurfaceFile", "refSurface", "derefSurface", "allocSurface", "freeSurface",
    "getSurfaceMapping", "setSurfaceMapping", "deleteSurfaceMapping", "getSurfaceMaterial", "setSurfaceMaterial",
    "setSurfaceRegion", "getSurfaceOrigin", "getSurfaceDimensions", "getSurfaceShadeMap", "setSurfaceShadeMap",
    nullptr, nullptr,
    "getMaterialCoordinate",
    nullptr,
    "shader_enable", "shader_disable", "shader_get", "shader_set", "shader_setv",
};

r_EntryTable fill() {
    r_EntryTable table{};
    for (int i = 0; i < kEntryTableSlots; ++i)
        table.slots[i] = kSlotNames[i] ? seBinder().lookup(kSlotNames[i]) : nullptr;
    return table;
}

r_EntryTable gTable = fill();

}  // namespace

r_EntryTable& entryTable() { return gTable; }

const char* entryTableName(int slot) {
    // Null means either a number out of range or a slot without a name.
    return slot >= 0 && slot < kEntryTableSlots ? kSlotNames[slot] : nullptr;
}
