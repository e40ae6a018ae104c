#pragma once
// A level for particles to collide with: one room, the box [0, 100]³ with
// solid outside, and inside it a solid slab 39 < x < 40 (a thin wall). The
// level builder makes the room and its tree; the room graph and the
// collision system are read from them as the level scene reads a pack.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/tests/cm_builder.h"
#include "vorn2/geometry.h"
#include "vorn2/multifile.h"
#include "vorn2/streams.h"

class ParticleLevel {
public:
    ParticleLevel() : folder_("particle_level") {
        std::string tree = "bsp 0\n";
        const char* planes[] = {"1 0 0 0", "-1 0 0 100", "0 1 0 0", "0 -1 0 100", "0 0 1 0", "0 0 -1 100",
                                "1 0 0 -40", "-1 0 0 39"};
        for (const char* p : planes) tree += std::string("plane ") + p + "\n";
        for (int i = 0; i < 6; ++i) tree += "node " + std::to_string(i) + " plane " + std::to_string(i) + " front node " +
                                            std::to_string(i + 1) + "\n";
        tree += "node 6 plane 6 front hull 0 back node 7\n";
        tree += "node 7 plane 7 front hull 1 back hull 2\nhull 2 flags 4\nend\n";
        std::ofstream(folder_.file("level.txt")) << "room hall submesh 0 box 0 0 0 100 100 100\n" << tree;
        const std::string pack = folder_.file("level.pak");
        if (runLevelbuild(folder_.file("level.txt"), pack) != 0) return;
        archive_ = new_MultiFile_pcchar(pack.c_str(), 0);
        if (!archive_) return;
        GenericIORef* entry = MultiFile_ReadFile(archive_, "000.BSP");
        if (!entry) return;
        tree_ = new_BSP_Tree();
        MultiFileRef* nested = new_MultiFile_GenericIO(entry, 0);
        const bool read = nested && BSP_Tree_read(tree_, nested);
        if (nested) delete_MultiFile(nested);
        MultiFile_CloseFile(archive_, entry);
        if (!read) return;
        geometry_ = new_Geometry();
        Geometry_setBSP(geometry_, tree_);
        graph_ = new_v_RoomGraph();
        if (!v_RoomGraph_readRoomGraph_pMultiFile(graph_, archive_, &geometry_, 1)) return;
        // The room's collision map: one bound far from where particles fly.
        CmFile map;
        CmBound far;
        for (int k = 0; k < 3; ++k) {
            far.box[k] = 1000;
            far.box[k + 3] = 1001;
        }
        map.first = {far};
        map.indices = {0};
        map.groupSizes = {1, 0, 0};
        const std::vector<uint8_t> bytes = map.bytes();
        maps_ = new_ArrayIO(true, 1024);
        MultiFileRef* w = new_MultiFile_GenericIO(maps_, 2);
        GenericIORef* e = MultiFile_WriteFile(w, "000.CM", 0);
        GenericOI_write(e, bytes.data(), int32_t(bytes.size()));
        MultiFile_CloseFile(w, e);
        delete_MultiFile(w);
        GenericOI_Seek(maps_, 0, 0);
        mapArchive_ = new_MultiFile_GenericIO(maps_, 0);
        collision_ = new qx_ScenePS(graph_);
        ok_ = collision_->load(mapArchive_);
    }
    ~ParticleLevel() {
        delete collision_;
        if (mapArchive_) delete_MultiFile(mapArchive_);
        if (maps_) delete_GenericIO(maps_);
        if (graph_) delete_v_RoomGraph(graph_);
        if (geometry_) delete_Geometry(geometry_);
        if (tree_) delete_BSP_Tree(tree_);
        if (archive_) delete_MultiFile(archive_);
    }
    ParticleLevel(const ParticleLevel&) = delete;
    ParticleLevel& operator=(const ParticleLevel&) = delete;

    bool ok() const { return ok_; }
    qx_ScenePS* collision() const { return collision_; }

private:
    ScratchFolder folder_;
    MultiFileRef* archive_ = nullptr;
    BSP_TreeRef* tree_ = nullptr;
    GeometryRef* geometry_ = nullptr;
    v_RoomGraphRef* graph_ = nullptr;
    GenericIORef* maps_ = nullptr;
    MultiFileRef* mapArchive_ = nullptr;
    qx_ScenePS* collision_ = nullptr;
    bool ok_ = false;
};
