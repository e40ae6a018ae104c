/*
 * Reads flare lines into FlareDesc values and writes them to an archive, one entry per submesh.
 * parseFlare starts at the submesh number, so a leading keyword must already be taken from the
 * line. writeLevelFlares groups the flares and has flareEntryBytes lay out each group.
 */
#include "tools/levelkit/flare_description.h"

#include <cstdio>

#include "engine/runtime/generic_io.h"
#include "engine/runtime/multi_file.h"
#include "tools/levelkit/byte_writer.h"

namespace levelkit {

bool parseFlare(Line& line, FlareDesc& out, std::string& error) {
    auto fail = [&](const std::string& what) {
        error = what;
        return false;
    };
    out = FlareDesc{};
    if (!line.intIn(out.submesh, 0, 0xFFFFFFFFll)) return fail("flare wants a submesh number");
    // The items before the colon may come in any order. The colon has to stand as a word of its
    // own, since Line splits only at blanks.
    while (!line.take(":")) {
        if (line.done()) return fail("flare wants ':' before its corners");
        if (line.take("colour")) {
            if (!line.floats(out.colour, 4)) return fail("colour wants R G B A");
        } else if (line.take("size")) {
            if (!line.floats(&out.size, 1)) return fail("size wants a number");
        } else if (line.take("intensity")) {
            if (!line.floats(&out.intensity, 1)) return fail("intensity wants a number");
        } else if (line.take("points")) {
            uint32_t n;
            if (!line.intIn(n, 0, 0xFFFFFFFFll)) return fail("points wants a count");
            out.pointCount = n;
        } else {
            return fail("'" + line.peek() + "' is not a flare item");
        }
    }
    while (!line.done()) {
        float p[3];
        if (!line.floats(p, 3)) return fail("a flare's corners are X Y Z each");
        out.points.insert(out.points.end(), p, p + 3);
    }
    return true;
}

std::vector<uint8_t> flareEntryBytes(const std::vector<FlareDesc>& flares) {
    std::vector<uint8_t> out;
    putU32(out, uint32_t(flares.size()));
    for (const FlareDesc& f : flares) {
        putU32(out, f.submesh);
        for (float c : f.colour) putF32(out, c);
        putF32(out, f.size);
        putF32(out, f.intensity);
        // A count given with `points` wins over the real one; otherwise six floats give 2.
        putU32(out, f.pointCount.value_or(uint32_t(f.points.size() / 3)));
        for (float p : f.points) putF32(out, p);
    }
    return out;
}

bool writeLevelFlares(const std::vector<FlareDesc>& flares, MultiFile& archive, std::string& error) {
    // Flares of one submesh share an entry and keep their given order, while entries go out by
    // rising submesh number.
    std::map<uint32_t, std::vector<FlareDesc>> bySubmesh;
    for (const FlareDesc& f : flares) bySubmesh[f.submesh].push_back(f);
    for (const auto& [submesh, list] : bySubmesh) {
        char name[24];
        // Submesh 7 becomes `007.FLR`; even a ten-digit number fits the 24 bytes.
        std::snprintf(name, sizeof name, "%03u.FLR", unsigned(submesh));
        GenericIO* entry = archive.writeEntry(name, 0);
        if (!entry) {
            error = std::string("cannot write the entry ") + name;
            return false;
        }
        const std::vector<uint8_t> bytes = flareEntryBytes(list);
        entry->write(bytes.data(), int32_t(bytes.size()));
        archive.closeEntry(entry);
    }
    return true;
}

}  // namespace levelkit
