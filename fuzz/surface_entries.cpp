// The five surface entries of a level from arbitrary bytes: the input is a
// run of records {u8 entry 0-4, u16 length, bytes} naming "MATNAMES.SRT",
// "TGRADS.BIN", "SMAPS.BIN", "SURFACES.BIN" and "SURFACES.LNK". What loads
// is walked, saved, and must load again with the same assignment.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/render/material_manager.h"
#include "engine/render/surface.h"
#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/runtime/shared/ref_string.h"

namespace {

const char* const kEntries[5] = {"MATNAMES.SRT", "TGRADS.BIN", "SMAPS.BIN", "SURFACES.BIN", "SURFACES.LNK"};

void freeAll() {
    std::vector<s_Surface*> left(rcore::liveSurfaces().begin(), rcore::liveSurfaces().end());
    for (s_Surface* s : left) rcore::freeSurface(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ArrayIO archiveBytes;
    {
        MultiFile writer;
        if (!writer.open(&archiveBytes, 2)) return 0;
        size_t at = 0;
        while (at + 3 <= size) {
            const uint8_t which = data[at] % 5;
            size_t length = size_t(data[at + 1] | data[at + 2] << 8);
            at += 3;
            if (length > size - at) length = size - at;
            GenericIO* entry = writer.writeEntry(kEntries[which], 0);
            if (!entry) return 0;
            if (length > 0) entry->write(data + at, int32_t(length));
            writer.closeEntry(entry);
            at += length;
        }
        writer.closeArchive();
    }
    if (!materialManager().initialize()) return 0;
    MultiFile archive;
    if (!archive.open(&archiveBytes, 0)) {
        materialManager().destroy();
        return 0;
    }
    uint64_t sum = 0;
    RefStringTable names;
    if (rcore::loadSurfaceFileMatList(names, archive)) sum += uint64_t(names.count());
    std::vector<int32_t> faceSurfaces, surfaceNames;
    if (rcore::loadSurfaceFileMatLinks(faceSurfaces, surfaceNames, archive))
        for (int32_t n : surfaceNames) sum += names.at(n).length();

    std::vector<s_Surface*> faces;
    if (rcore::loadSurfaceFile(faces, archive, nullptr)) {
        for (s_Surface* s : faces) {
            if (!s) continue;
            s_SurfaceMapping m;
            if (rcore::getSurfaceMapping(&m, s)) sum += m.values[0];
            if (const uint8_t* cells = rcore::getSurfaceShadeMap(s))
                sum += cells[s->shadePixels.size() - 1] + cells[size_t(s->shadeColumns()) * size_t(s->shadeRows()) * 3 - 1];
        }
        std::vector<int32_t> order(faces.size());
        std::vector<s_Surface*> present;
        for (s_Surface* s : faces)
            if (s && s->material) present.push_back(s);
        rcore::getOrderOptimizingMap(order.data(), present.data(), int32_t(present.size()));

        // What is saved loads again, face for face.
        ArrayIO savedBytes;
        MultiFile saved;
        if (!saved.open(&savedBytes, 2) || !rcore::saveSurfaceFile(faces, saved)) __builtin_trap();
        saved.closeArchive();
        MultiFile reread;
        std::vector<s_Surface*> again;
        if (!reread.open(&savedBytes, 0) || !rcore::loadSurfaceFile(again, reread, nullptr)) __builtin_trap();
        if (again.size() != faces.size()) __builtin_trap();
        for (size_t f = 0; f < faces.size(); ++f) {
            if (!faces[f] != !again[f]) __builtin_trap();
            if (faces[f] && (faces[f]->material != again[f]->material ||
                             faces[f]->shadePixels != again[f]->shadePixels))
                __builtin_trap();
        }
    }
    freeAll();
    materialManager().destroy();
    return sum == UINT64_MAX ? 1 : 0;
}
