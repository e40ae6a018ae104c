/*
 * Builds a level's list of static submeshes from archive entries in two passes. The first turns
 * each record of S_MESHES.BIN into an r_SSGeometry with its transforms; the second looks up a tree
 * by the submesh's index and hands it over. As the whole list exists before a tree is read, one
 * damaged tree discards the list with a single call. updateView derives the camera transforms from
 * the stored pair.
 */
#include "engine/scene/ss_geometry.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/runtime/multi_file.h"
#include "engine/scene/bsp_tree.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/mesh_bytes.h"
#include "engine/scene/nested_archive.h"
#include "engine/scene/transform.h"
#include "vorn2/runtime.h"

namespace {

// Two transforms of 12 four-byte floats: 2 * 12 * 4 = 96 bytes.
constexpr size_t kSubmeshRecord = 96;

// The tree of one submesh; null without "%03d.BSP". False for a damaged
// tree or visibility list.
bool readTree(MultiFile& archive, uint32_t number, std::unique_ptr<BSP_Tree>& out) {
    char name[16];
    std::snprintf(name, sizeof name, "%03u.BSP", number);
    NestedArchive bsp(archive, name);
    if (!bsp.present()) return true;
    auto tree = std::make_unique<BSP_Tree>();
    if (!bsp.opened() || !tree->read(bsp.archive())) {
        slog("^1SSScene: the BSP tree %s is damaged", name);
        return false;
    }
    // The lists are read into the tree just built, so the BSP entry has to come first; a tree
    // without a VIS entry is still accepted.
    std::snprintf(name, sizeof name, "%03u.VIS", number);
    NestedArchive vis(archive, name);
    if (vis.present() && (!vis.opened() || !tree->read(vis.archive()))) {
        slog("^1SSScene: the visibility lists %s are damaged", name);
        return false;
    }
    out = std::move(tree);
    return true;
}

}  // namespace

r_SSGeometry::r_SSGeometry() {
    for (auto& plane : cullPlanes)
        for (float& v : plane) v = 0.0f;
    setIdentityTransform(objectToCamera);
    setIdentityTransform(cameraToObject);
}

r_SSGeometry::~r_SSGeometry() { delete tree; }

void r_SSGeometry::updateView(const float* cameraForward, const float* cameraReverse) {
    composeTransforms(cameraReverse, forward, objectToCamera);
    composeTransforms(reverse, cameraForward, cameraToObject);
}

bool readStaticGeometry(MultiFile& archive, MeshInstanceData& data) {
    data.deleteSubmeshes();
    std::vector<uint8_t> bytes;
    {
        EntryReader entry(archive, "S_MESHES.BIN");
        if (!entry.readAll(bytes)) return true;
    }
    MeshBytes in(bytes);
    const uint32_t count = in.u32();
    // Checked before the reserve and the loops, so a damaged count cannot ask for a huge
    // allocation.
    if (!in.ok() || !in.fits(count, kSubmeshRecord)) {
        slog("^1SSScene: S_MESHES.BIN claims %u submeshes in %zu bytes", count, bytes.size());
        return false;
    }
    float identity[12];
    setIdentityTransform(identity);
    data.submeshes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        float forward[12], reverse[12];
        for (float& f : forward) f = in.f32();
        for (float& f : reverse) f = in.f32();
        auto* g = new r_SSGeometry;
        g->SetTransform(forward, reverse);
        // Composes with the geometry's own forward and reverse, so SetTransform has to come first.
        g->updateView(identity, identity);
        data.submeshes.push_back(g);
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<BSP_Tree> tree;
        if (!readTree(archive, i, tree)) {
            data.deleteSubmeshes();
            return false;
        }
        // From here on the geometry's destructor frees the tree.
        data.submeshes[i]->tree = tree.release();
    }
    return true;
}
