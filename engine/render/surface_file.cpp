// The surface file of a level archive: material names, gradients, shade-map
// cells, the surface and face counts, and the link records that tie them to
// surfaces and faces. Entries are read whole and every count and index is
// checked against what is there; a damaged file fails the load.
#include <cstring>

#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/render/surface.h"
#include "engine/render/surface_gradients.h"
#include "engine/runtime/array_io.h"
#include "engine/runtime/buffer_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/runtime/olf_stream.h"
#include "engine/runtime/shared/ref_string.h"
#include "vorn2/runtime.h"

namespace rcore {

namespace {

// Object and link kinds stored in the link records. The loaders and saveSurfaceFile share them, so
// changing a number makes existing archives unreadable.
constexpr int32_t kSurfaceKind = 6, kFaceKind = 4;
constexpr int32_t kNameLink = 15, kGradientLink = 16, kRegionLink = 17, kValuesLink = 18, kShadeMapLink = 19;
constexpr int32_t kFaceSurfaceLink = 9;
// Six values of four bytes each; readGradients refuses a file that states another record size.
constexpr uint32_t kGradientRecordSize = 24;
// More slots than any level has; a count beyond them is a damaged file,
// not a reason to allocate gigabytes.
constexpr uint32_t kMaxSurfaces = 1u << 20;
constexpr uint32_t kMaxFaces = 1u << 22;

// The whole entry, or false when the archive has none of that name. An
// entry window's size runs to the end of the archive, so read to the end.
bool readEntry(MultiFile& archive, const char* name, std::vector<uint8_t>& out) {
    // Emptied first, so a missing entry leaves no bytes of an earlier read. An entry that exists
    // but is empty still returns true.
    out.clear();
    GenericIO* entry = archive.openEntry(name);
    if (!entry) return false;
    uint8_t block[4096];
    for (;;) {
        int32_t got = 0;
        entry->read(block, int32_t(sizeof block), &got);
        if (got <= 0) break;
        out.insert(out.end(), block, block + got);
        // A short block marks the end. 5000 bytes arrive as 4096 and 904 and the loop stops; 8192
        // bytes take two full blocks and a third read that gets nothing.
        if (got < int32_t(sizeof block)) break;
    }
    archive.closeEntry(entry);
    return true;
}

// Copies the bits rather than converting the number, so a float keeps its exact value through
// storeF32 and loadF32 and shares the byte order of loadU32.
float loadF32(const uint8_t* p) {
    uint32_t bits = loadU32(p);
    float f;
    static_assert(sizeof f == sizeof bits);
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void storeF32(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    storeU32(p, bits);
}

struct SurfaceCounts {
    uint32_t surfaces = 0;
    uint32_t faces = 0;
};

// "SURFACES.BIN": false when it is missing or damaged (logged).
bool readCounts(MultiFile& archive, SurfaceCounts& counts, bool& present) {
    // A missing entry returns true with `present` false and both counts 0; only a damaged one
    // returns false. Each caller decides whether it can do without the file.
    std::vector<uint8_t> bytes;
    present = readEntry(archive, "SURFACES.BIN", bytes);
    if (!present) return true;
    if (bytes.size() < 12) {
        slog("^1surface file: SURFACES.BIN holds %zu bytes, needs 12", bytes.size());
        return false;
    }
    // Words 0 and 2 hold the counts. The word between them is skipped; saveSurfaceFile writes 0
    // there.
    counts.surfaces = loadU32(bytes.data());
    counts.faces = loadU32(bytes.data() + 8);
    // Checked here because the callers size their vectors straight from these counts.
    if (counts.surfaces > kMaxSurfaces || counts.faces > kMaxFaces) {
        slog("^1surface file: SURFACES.BIN counts %u surfaces and %u faces (at most %u and %u)", counts.surfaces,
             counts.faces, kMaxSurfaces, kMaxFaces);
        return false;
    }
    return true;
}

// Walks "SURFACES.LNK" record by record; `apply` answers false for a
// record it refuses, which fails the walk. A missing file is no failure.
template <class Apply>
bool walkLinks(MultiFile& archive, bool& present, Apply&& apply) {
    std::vector<uint8_t> bytes;
    present = readEntry(archive, "SURFACES.LNK", bytes);
    if (!present) return true;
    // BufferIO takes its size as a signed 32-bit number.
    if (bytes.size() > size_t(INT32_MAX)) return false;
    BufferIO stream(bytes.data(), int32_t(bytes.size()), false);
    OlfStream links;
    if (!links.open(&stream, OlfStream::kRead)) {
        slog("^1surface file: SURFACES.LNK is not a link file");
        return false;
    }
    // A record the link file finds damaged ends the walk before the count
    // its header gives (logged there).
    const uint32_t count = loadU32(bytes.data() + 14);
    uint32_t read = 0;
    bool ok = true;
    while (ok && links.readRecord()) {
        ++read;
        ok = apply(links);
    }
    links.close();
    // Fails both when `apply` refused a record and when fewer records were read than the header
    // promises, so a truncated file is not taken for a short one.
    return ok && read == count;
}

// The link data of a record when it carries at least `size` bytes.
const uint8_t* linkData(const OlfStream& links, int32_t size) {
    // The first four bytes of a record are not link data, so both the size and the pointer skip
    // them. A record with more data than needed is accepted.
    if (links.recordSize() - 4 >= size) return links.record() + 4;
    slog("^1surface file: SURFACES.LNK record (%d, %d) of %u carries %d bytes, needs %d", links.objectKind(),
         links.linkKind(), links.sourceIndex(), links.recordSize() - 4, size);
    return nullptr;
}

// Taking the index unsigned means a stored -1 reads as 4294967295 and fails the same single
// comparison.
bool indexIn(const char* what, uint32_t index, uint32_t count) {
    if (index < count) return true;
    slog("^1surface file: %s %u of %u in SURFACES.LNK", what, index, count);
    return false;
}

// One cell per 16 units in each direction plus one to close the grid: 256 x 128 gives 17 * 9 = 153
// cells, and an empty region still has one. The 64-bit product cannot overflow.
int64_t cellCount(const s_Surface& s) { return (int64_t(s.width >> 4) + 1) * (int64_t(s.height >> 4) + 1); }

// What a load builds before anything joins the renderer.
struct LoadedFile {
    // Surfaces, gradients and the material references the surfaces took belong to this struct
    // until loadSurfaceFile hands them on and clears the vectors. The entries of `faces` point
    // into `surfaces` and own nothing.
    RefStringTable names;
    std::vector<s_TextureGradient*> gradients;
    std::vector<uint8_t> cells;  // SMAPS.BIN's cells, three bytes each
    bool hasCells = false;
    std::vector<s_Surface*> surfaces;
    // Gradient index and mapping values per surface, kept aside until the walk has succeeded. -1
    // means that no gradient link came.
    std::vector<int32_t> pendingGradient;
    std::vector<uint32_t> pendingValues;
    std::vector<s_Surface*> faces;

    // Runs on each failed load too. It gives back the references setSurfaceMaterial took, and can
    // delete gradients outright because no surface points at one before the walk has succeeded.
    ~LoadedFile() {
        for (s_TextureGradient* g : gradients) delete g;
        for (s_Surface* s : surfaces) {
            if (s->material) derefMaterial(s->material);
            delete s;
        }
    }
};

// A missing entry is no failure: the list stays empty, and a later gradient link then fails its
// index check.
bool readGradients(MultiFile& archive, LoadedFile& file) {
    std::vector<uint8_t> bytes;
    if (!readEntry(archive, "TGRADS.BIN", bytes)) return true;
    if (bytes.size() < 8) {
        slog("^1surface file: TGRADS.BIN holds %zu bytes, needs 8", bytes.size());
        return false;
    }
    const uint32_t count = loadU32(bytes.data());
    const uint32_t recordSize = loadU32(bytes.data() + 4);
    // The product is taken in 64 bits so that a huge count cannot wrap round to a small size.
    // Three gradients need 72 bytes after the 8-byte header; surplus bytes are ignored.
    if (recordSize != kGradientRecordSize || uint64_t(count) * kGradientRecordSize > bytes.size() - 8) {
        slog("^1surface file: TGRADS.BIN: %u gradients of %u bytes in %zu bytes", count, recordSize, bytes.size() - 8);
        return false;
    }
    file.gradients.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto* g = new s_TextureGradient;
        for (int k = 0; k < 6; ++k) g->values[k] = loadF32(&bytes[8 + 24 * size_t(i) + 4 * size_t(k)]);
        file.gradients.push_back(g);
    }
    return true;
}

bool readCells(MultiFile& archive, LoadedFile& file) {
    std::vector<uint8_t> bytes;
    if (!readEntry(archive, "SMAPS.BIN", bytes)) return true;
    // An entry too short for its own count reads as 0 cells here, and the size test below still
    // refuses it.
    const uint32_t count = bytes.size() >= 4 ? loadU32(bytes.data()) : 0;
    if (bytes.size() < 4 || uint64_t(count) * 3 > bytes.size() - 4) {
        slog("^1surface file: SMAPS.BIN: %u cells in %zu bytes", count, bytes.size() < 4 ? 0 : bytes.size() - 4);
        return false;
    }
    file.cells.assign(bytes.begin() + 4, bytes.begin() + 4 + 3 * size_t(count));
    // Tells a file with no cells from a missing file: with the entry missing, applyLink skips
    // shade-map links instead of failing on them.
    file.hasCells = true;
    return true;
}

// Applies one link record to the objects being built. Unknown object and link kinds return true
// and are skipped; a short record or an index out of range returns false, which ends the walk and
// fails the load.
bool applyLink(const OlfStream& links, LoadedFile& file, SurfaceNameTranslation translate) {
    const uint32_t source = links.sourceIndex();
    const auto surfaceCount = uint32_t(file.surfaces.size());
    if (links.objectKind() == kFaceKind) {
        if (links.linkKind() != kFaceSurfaceLink) return true;
        const uint8_t* data = linkData(links, 4);
        if (!data || !indexIn("face", source, uint32_t(file.faces.size())) ||
            !indexIn("surface", loadU32(data), surfaceCount))
            return false;
        // Several faces may name the same surface, and a second link for a face replaces the
        // first. No reference is counted for a face.
        file.faces[source] = file.surfaces[loadU32(data)];
        return true;
    }
    if (links.objectKind() != kSurfaceKind) return true;
    const int32_t kind = links.linkKind();
    if (kind < kNameLink || kind > kShadeMapLink) return true;
    if (!indexIn("surface", source, surfaceCount)) return false;
    s_Surface& surface = *file.surfaces[source];
    switch (kind) {
    case kNameLink: {
        const uint8_t* data = linkData(links, 4);
        if (!data) return false;
        // An index outside the table reads as the empty name, which names
        // the default material: the saver writes -1 for it.
        RefString name = file.names.at(int32_t(loadU32(data)));
        const char* text = name.c_str();
        // The translation may swap the name before the material is looked up; when it returns null
        // the stored name stands.
        if (translate)
            if (const char* other = translate(text)) text = other;
        s_Material* material = *text ? findMaterial(text, true) : getDefaultMaterial();
        setSurfaceMaterial(&surface, material);
        return true;
    }
    case kGradientLink: {
        const uint8_t* data = linkData(links, 4);
        if (!data || !indexIn("gradient", loadU32(data), uint32_t(file.gradients.size()))) return false;
        // Only noted here. The gradient is attached after the walk, so gradient and value links
        // may come in either order, and a repeated link cannot count a gradient twice.
        file.pendingGradient[source] = int32_t(loadU32(data));
        return true;
    }
    case kValuesLink: {
        // Twelve bytes are required but only the first two words are used; saveSurfaceFile writes
        // 0 as the third.
        const uint8_t* data = linkData(links, 12);
        if (!data) return false;
        file.pendingValues[2 * size_t(source)] = loadU32(data);
        file.pendingValues[2 * size_t(source) + 1] = loadU32(data + 4);
        return true;
    }
    case kRegionLink: {
        const uint8_t* data = linkData(links, 16);
        if (!data) return false;
        const int32_t origin[2] = {int32_t(loadU32(data)), int32_t(loadU32(data + 4))};
        const int32_t size[2] = {int32_t(loadU32(data + 8)), int32_t(loadU32(data + 12))};
        // A negative size would give cellCount a zero or negative result, and the shade-map case
        // below relies on a positive one.
        if (size[0] < 0 || size[1] < 0) {
            slog("^1surface file: surface %u has a region of %d x %d", source, size[0], size[1]);
            return false;
        }
        // setSurfaceRegion drops the shade cells when the size changes, so a surface's region link
        // has to come before its shade-map link, as saveSurfaceFile writes them.
        setSurfaceRegion(&surface, origin, size);
        return true;
    }
    case kShadeMapLink: {
        const uint8_t* data = linkData(links, 4);
        if (!data) return false;
        // Without cells in the archive or a region on the surface the link is skipped and the
        // surface simply has no shade map.
        if (!file.hasCells || !(surface.flags & s_Surface::kRegionSet)) return true;
        const uint64_t offset = loadU32(data);
        const int64_t cells = cellCount(surface);
        // The offset counts cells, not bytes. A 256 x 128 region at cell 100 ends at cell 253, so
        // the file must hold at least 759 bytes of cells.
        if (offset + uint64_t(cells) > file.cells.size() / 3) {
            slog("^1surface file: shade map of surface %u (%lld cells at cell %llu) runs past SMAPS.BIN's %zu cells",
                 source, static_cast<long long>(cells), static_cast<unsigned long long>(offset),
                 file.cells.size() / 3);
            return false;
        }
        const uint8_t* from = file.cells.data() + 3 * offset;
        surface.shadePixels.assign(from, from + 3 * size_t(cells));
        surface.flags |= s_Surface::kShadeMapSet;
        return true;
    }
    default:
        return true;
    }
}

}  // namespace

// Reads just the string table of material names. Unlike the other entries of a load, this one must
// exist.
bool loadSurfaceFileMatList(RefStringTable& names, MultiFile& archive) {
    std::vector<uint8_t> bytes;
    if (!readEntry(archive, "MATNAMES.SRT", bytes) || bytes.size() > size_t(INT32_MAX)) return false;
    BufferIO stream(bytes.data(), int32_t(bytes.size()), false);
    return names.read(stream);
}

// Reads tables and counts first, then walks the links that index them, and passes the results to
// the renderer last. Until then `file` owns what was built, so an early return frees it and leaves
// `faces` untouched.
bool loadSurfaceFile(std::vector<s_Surface*>& faces, MultiFile& archive, SurfaceNameTranslation translate) {
    LoadedFile file;
    if (!loadSurfaceFileMatList(file.names, archive)) return false;
    SurfaceCounts counts;
    bool countsPresent = false, linksPresent = false;
    if (!readGradients(archive, file) || !readCells(archive, file) || !readCounts(archive, counts, countsPresent))
        return false;
    file.surfaces.reserve(counts.surfaces);
    // Every surface exists before the walk, because links refer to surfaces by index and may come
    // in any order among themselves.
    for (uint32_t i = 0; i < counts.surfaces; ++i) file.surfaces.push_back(new s_Surface);
    file.pendingGradient.assign(counts.surfaces, -1);
    file.pendingValues.assign(2 * size_t(counts.surfaces), 0);
    file.faces.assign(counts.faces, nullptr);
    if (!walkLinks(archive, linksPresent, [&](const OlfStream& links) { return applyLink(links, file, translate); }))
        return false;

    for (size_t i = 0; i < file.surfaces.size(); ++i) {
        // Values without a gradient link are dropped: the surface then gets no mapping and no
        // mapping flag.
        if (file.pendingGradient[i] < 0) continue;
        s_Surface& s = *file.surfaces[i];
        s.gradient = file.gradients[size_t(file.pendingGradient[i])];
        // Counts one reference per surface using the gradient; the loop below reads this count to
        // tell used gradients from unused ones.
        ++s.gradient->refCount;
        s.mappingValues[0] = file.pendingValues[2 * i];
        s.mappingValues[1] = file.pendingValues[2 * i + 1];
        s.flags |= s_Surface::kMappingSet;
    }
    for (s_TextureGradient* g : file.gradients) {
        if (g->refCount > 0)
            adoptGradient(g);
        else
            delete g;
    }
    // Each pointer has been adopted or deleted by now. Without this clear, and the one for the
    // surfaces below, the destructor would delete them a second time.
    file.gradients.clear();
    for (s_Surface* s : file.surfaces) adoptSurface(s);
    file.surfaces.clear();
    // Without SURFACES.BIN the load still succeeds, but the caller's list stays as it was rather
    // than being emptied.
    if (countsPresent) faces.swap(file.faces);
    return true;
}

// Walks the same links as loadSurfaceFile but creates no objects and looks up no materials. Here
// both SURFACES.BIN and SURFACES.LNK must be present.
bool loadSurfaceFileMatLinks(std::vector<int32_t>& faceSurfaces, std::vector<int32_t>& surfaceNames,
                             MultiFile& archive) {
    SurfaceCounts counts;
    bool countsPresent = false, linksPresent = false;
    if (!readCounts(archive, counts, countsPresent) || !countsPresent) return false;
    // Filled locally and swapped out at the end, so a failed walk leaves the caller's vectors
    // unchanged.
    std::vector<int32_t> faces(counts.faces, -1), names(counts.surfaces, -1);
    bool ok = walkLinks(archive, linksPresent, [&](const OlfStream& links) {
        const uint32_t source = links.sourceIndex();
        const bool face = links.objectKind() == kFaceKind && links.linkKind() == kFaceSurfaceLink;
        const bool name = links.objectKind() == kSurfaceKind && links.linkKind() == kNameLink;
        if (!face && !name) return true;
        const uint8_t* data = linkData(links, 4);
        if (!data) return false;
        if (name) {
            if (!indexIn("surface", source, counts.surfaces)) return false;
            // Stored as read, without a check against the string table, which this function does
            // not load; the caller must allow for -1 and for indices beyond the table.
            names[source] = int32_t(loadU32(data));
            return true;
        }
        if (!indexIn("face", source, counts.faces) || !indexIn("surface", loadU32(data), counts.surfaces))
            return false;
        faces[source] = int32_t(loadU32(data));
        return true;
    });
    if (!ok || !linksPresent) return false;
    faceSurfaces.swap(faces);
    surfaceNames.swap(names);
    return true;
}

namespace {

bool writeEntry(MultiFile& archive, const char* name, ArrayIO& bytes) {
    GenericIO* entry = archive.writeEntry(name, 0);
    if (!entry) {
        slog("^1saveSurfaceFile: cannot write %s", name);
        return false;
    }
    entry->write(bytes.buffer(), bytes.Size());
    archive.closeEntry(entry);
    return true;
}

const char* nameOf(const s_Material* material) {
    const char* name = getMaterialName(material);
    return name ? name : "";
}

// The type, source index and data set on the stream make up the record that writeRecord then
// sends.
void writeLink(OlfStream& links, int32_t objectKind, int32_t linkKind, uint32_t source, const uint8_t* data,
               int32_t size) {
    links.selectType(objectKind, linkKind);
    links.setSourceIndex(source);
    links.setData(data, size);
    links.writeRecord();
}

}  // namespace

// Writes what the faces use, in the layout loadSurfaceFile reads. Save indices left on the
// surfaces and gradients link the entries together, so numbering comes first, then the tables,
// then the link records that quote the numbers. The result is false as soon as one entry cannot be
// written, and later entries are then skipped.
bool saveSurfaceFile(const std::vector<s_Surface*>& faces, MultiFile& archive) {
    // The default material is not put into the name table; its surfaces get a name link of -1
    // instead.
    const s_Material* standard = getDefaultMaterial();
    RefStringTable names;
    for (s_Surface* s : faces)
        if (s && s->material && s->material != standard) names.findOrAdd(RefString(nameOf(s->material)));

    // Number the gradients and surfaces the faces use, in face order; the
    // others are not saved.
    for (s_TextureGradient* g : liveGradients()) g->saveIndex = -1;
    // Clears numbers left by an earlier save, which would make a surface look already numbered.
    for (s_Surface* s : liveSurfaces()) s->saveIndex = -1;
    for (s_Surface* s : faces)
        if (s) {
            // Repeated for the faces' own surfaces and gradients, which covers those that are not
            // in the renderer's lists.
            s->saveIndex = -1;
            if (s->gradient) s->gradient->saveIndex = -1;
        }
    std::vector<s_TextureGradient*> gradients;
    std::vector<s_Surface*> surfaces;
    for (s_Surface* s : faces) {
        // A surface shared by several faces is stored once. Faces A, null, B, A give A number 0
        // and B number 1, and the face links then read 0, none, 1, 0.
        if (!s || s->saveIndex >= 0) continue;
        s->saveIndex = int32_t(surfaces.size());
        surfaces.push_back(s);
        // A gradient shared by several surfaces is likewise numbered once, at its first use.
        if ((s->flags & s_Surface::kMappingSet) && s->gradient && s->gradient->saveIndex < 0) {
            s->gradient->saveIndex = int32_t(gradients.size());
            gradients.push_back(s->gradient);
        }
    }

    ArrayIO nameBytes;
    names.write(nameBytes);
    ArrayIO gradientBytes;
    writeU32(gradientBytes, uint32_t(gradients.size()));
    writeU32(gradientBytes, kGradientRecordSize);
    for (s_TextureGradient* g : gradients)
        for (float v : g->values) {
            uint8_t word[4];
            storeF32(word, v);
            gradientBytes.write(word, 4);
        }
    bool ok = writeEntry(archive, "MATNAMES.SRT", nameBytes) && writeEntry(archive, "TGRADS.BIN", gradientBytes);

    std::vector<uint32_t> cellOffsets(surfaces.size(), 0);
    uint64_t totalCells = 0;
    for (size_t i = 0; i < surfaces.size(); ++i) {
        // Offsets count cells from the start of the cell data. Surfaces with 153, 0 and 4 cells
        // get 0, 153 and 153; the one without cells gets no link, so its offset is never written.
        cellOffsets[i] = uint32_t(totalCells);
        totalCells += surfaces[i]->shadePixels.size() / 3;
    }
    // With no cells at all the entry is left out, and readCells takes its absence as normal.
    if (ok && totalCells > 0) {
        ArrayIO cells;
        writeU32(cells, uint32_t(totalCells));
        for (s_Surface* s : surfaces)
            cells.write(s->shadePixels.data(), int32_t(s->shadePixels.size() / 3 * 3));
        ok = writeEntry(archive, "SMAPS.BIN", cells);
    }

    ArrayIO counts;
    writeU32(counts, uint32_t(surfaces.size()));
    // Fills the word that readCounts skips, so that the face count lands at byte 8.
    writeU32(counts, 0);
    writeU32(counts, uint32_t(faces.size()));
    ok = ok && writeEntry(archive, "SURFACES.BIN", counts);

    // The records are gathered in memory and reach the archive only through the last line, after
    // the stream is closed.
    ArrayIO linkBytes;
    OlfStream links;
    links.open(&linkBytes, OlfStream::kWrite);
    uint8_t data[16];
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (surfaces[i]->flags & s_Surface::kMaterialSet && surfaces[i]->material) {
            const int32_t at = surfaces[i]->material == standard
                                   ? -1
                                   : names.find(RefString(nameOf(surfaces[i]->material)));
            storeU32(data, uint32_t(at));
            writeLink(links, kSurfaceKind, kNameLink, uint32_t(i), data, 4);
        }
    // Tests the same two conditions as the numbering above, so each gradient written here has a
    // valid save index.
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (surfaces[i]->flags & s_Surface::kMappingSet && surfaces[i]->gradient) {
            storeU32(data, uint32_t(surfaces[i]->gradient->saveIndex));
            writeLink(links, kSurfaceKind, kGradientLink, uint32_t(i), data, 4);
        }
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (surfaces[i]->flags & s_Surface::kMappingSet && surfaces[i]->gradient) {
            storeU32(data, surfaces[i]->mappingValues[0]);
            storeU32(data + 4, surfaces[i]->mappingValues[1]);
            storeU32(data + 8, 0);
            writeLink(links, kSurfaceKind, kValuesLink, uint32_t(i), data, 12);
        }
    // Regions go out before shade maps because applyLink ignores a shade map whose surface has no
    // region yet.
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (surfaces[i]->flags & s_Surface::kRegionSet) {
            const s_Surface& s = *surfaces[i];
            storeU32(data, uint32_t(s.originX));
            storeU32(data + 4, uint32_t(s.originY));
            storeU32(data + 8, uint32_t(s.width));
            storeU32(data + 12, uint32_t(s.height));
            writeLink(links, kSurfaceKind, kRegionLink, uint32_t(i), data, 16);
        }
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (!surfaces[i]->shadePixels.empty()) {
            storeU32(data, cellOffsets[i]);
            writeLink(links, kSurfaceKind, kShadeMapLink, uint32_t(i), data, 4);
        }
    // A null face gets no record; loadSurfaceFile starts each face as null, so it comes back as
    // null.
    for (size_t f = 0; f < faces.size(); ++f)
        if (faces[f]) {
            storeU32(data, uint32_t(faces[f]->saveIndex));
            writeLink(links, kFaceKind, kFaceSurfaceLink, uint32_t(f), data, 4);
        }
    links.close();
    return ok && writeEntry(archive, "SURFACES.LNK", linkBytes);
}

}  // namespace rcore
