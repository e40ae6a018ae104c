// Mesh packs from arbitrary bytes: the input is loaded as a pack, and an
// instance of what loads is posed and skinned; the same bytes are also read
// as one shader-call list with each load option.
#include <cstddef>
#include <cstdint>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/mesh_records.h"
#include "engine/scene/shader_call_list.h"
#include "engine/scene/triangle_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (uint32_t options : {0u, 2u, 4u}) {
        ShaderCallList list;
        if (list.load(data, size, options | ShaderCallList::kShared)) list.producedTriangles();
    }
    ArrayIO bytes;
    bytes.write(data, int32_t(size));
    bytes.Seek(0, 0);
    MultiFile archive;
    if (!archive.open(&bytes, 0)) return 0;
    MeshTable table;
    if (table.loadPack(archive, "fuzz", nullptr)) {
        MeshInstance* instance = table.newInstance("fuzz", 0, nullptr);
        if (instance) {
            for (int32_t i = 0; i < instance->numSubMeshes(); ++i) {
                const float moved[12] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 1, 2, 3};
                instance->getSubMesh(i)->SetTransform(moved, moved);
            }
            for (int32_t z : {0, 100000}) {
                instance->prepareFrame({{0, 0, 1}, float(z), 320});
                instance->endFrame();
            }
            instance->isolatePointList();
            delete instance;
        }
        table.unload("fuzz");
    }
    archive.closeArchive();
    return 0;
}
