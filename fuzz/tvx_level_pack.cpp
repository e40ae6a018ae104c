// Level packs from arbitrary bytes, loaded as a level is: the level list's
// reading of "GAME.CFG" and the load description, a server's scene model
// from "S_MESHES.BIN" and the "%03d.BSP" trees, and the scene's room graph,
// collision system (with the "%03d.CM" maps), game modes and navigation map
// ("000.RAW") from it. A pack
// is refused or loaded; what was loaded answers its queries and goes again
// without leaving anything behind.
//
// Input: a whole "BIGF" pack when it starts with those four bytes; else a
// list of entries, each a selector byte (its entry name, below), a 16-bit
// little-endian length and that many bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "platform/process.h"
#include "tvx/framework/scene_info.h"
#include "tvx/framework/world_binding.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/multifile.h"
#include "vorn2/refcount.h"
#include "vorn2/streams.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kEntries[] = {"S_MESHES.BIN", "000.BSP",       "001.BSP", "ROOMS.BIN", "GAME.CFG",
                                    "000.CM",       "VORN_LOAD.GOD", "001.CM",  "000.RAW"};

std::filesystem::path gFolder;
std::string gPack;

void removeFolder() {
    std::error_code error;
    std::filesystem::remove_all(gFolder, error);
}


bool writeEntries(const uint8_t* data, size_t size) {
    GenericIORef* io = new_ArrayIO(true, 1024);
    MultiFileRef* archive = new_MultiFile_GenericIO(io, 2);
    if (!archive) return false;
    size_t at = 0;
    while (at + 3 <= size) {
        const char* name = kEntries[data[at] % (sizeof kEntries / sizeof *kEntries)];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        GenericIORef* entry = MultiFile_WriteFile(archive, name, 0);
        if (entry) {
            if (length > 0) GenericOI_write(entry, data + at, int32_t(length));
            MultiFile_CloseFile(archive, entry);
        }
        at += length;
    }
    delete_MultiFile(archive);
    std::vector<char> bytes(size_t(GenericOI_Size(io)));
    GenericOI_Seek(io, 0, 0);
    int32_t got = 0;
    if (!bytes.empty()) GenericOI_read(io, bytes.data(), int32_t(bytes.size()), &got);
    delete_GenericIO(io);
    std::ofstream(gPack, std::ios::binary | std::ios::trunc).write(bytes.data(), got);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = std::filesystem::temp_directory_path() / ("tvx-level-pack-" + std::to_string(plat::processId()));
    std::filesystem::create_directories(gFolder);
    gPack = (gFolder / "level.tv").string();
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    if (size >= 4 && std::string(reinterpret_cast<const char*>(data), 4) == "BIGF") {
        std::ofstream(gPack, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                        std::streamsize(size));
    } else if (!writeEntries(data, size)) {
        return 0;
    }
    runWorld<wire_World>();

    auto* info = new qx_SceneInfo("level");
    info->ref();
    if (!info->load(gPack.c_str())) std::abort();  // the file is there
    for (const auto& [mode, bit] : info->gameModes())
        if (mode.empty() || bit == 0 || (bit & (bit - 1)) != 0) std::abort();
    info->deref();

    auto model = u_RefPtr<qx_SceneModel>::adopt(new qx_SceneModel(nullptr, true));
    const bool built = model->loadSubMeshes(gPack.c_str());
    if (!built && model->numSubMeshes() != 0) std::abort();
    for (int32_t i = -1; i <= model->numSubMeshes(); ++i) {
        GeometryRef* g = model->getSubMesh(i);
        if ((g != nullptr) != (i >= 0 && i < model->numSubMeshes())) std::abort();
        if (g) (void)Geometry_GetFwdTransform_const(g)[11];
    }
    auto scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(nullptr, "level", true));
    scene->setSceneModel(model.get());
    if (scene->sceneModel() != model.get()) std::abort();
    for (const auto& [mode, bit] : scene->gameModes().entries())
        if (mode.empty() || (bit & (bit - 1)) != 0) std::abort();
    scene->addModel(model.get());
    const float from[3] = {1, 2, 1}, to[3] = {30, 2, 9};
    (void)scene->castRay(from, to, 1, nullptr);
    scene->destroy();
    if (scene->collisionSystem() || scene->navigationMap() || model->numSubMeshes() != 0) std::abort();
    return 0;
}
