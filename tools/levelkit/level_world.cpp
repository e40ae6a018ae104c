#include "tools/levelkit/level_world.h"

#include <cmath>
#include <cstdio>

#include "engine/runtime/multi_file.h"
#include "tools/levelkit/byte_writer.h"
#include "tools/levelkit/description_line.h"
#include "tools/levelkit/mesh_pack.h"

namespace levelkit {
namespace {

constexpr size_t kTypeHeader = 72;

bool put(MultiFile& archive, const char* name, const std::vector<uint8_t>& bytes, std::string& error) {
    GenericIO* entry = archive.writeEntry(name, 0);
    if (!entry) {
        error = std::string("cannot write the entry ") + name;
        return false;
    }
    if (!bytes.empty()) entry->write(bytes.data(), int32_t(bytes.size()));
    archive.closeEntry(entry);
    return true;
}

void putTranslation(std::vector<uint8_t>& out, const float* t, float sign) {
    const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (float v : rotation) putF32(out, v);
    for (int i = 0; i < 3; ++i) putF32(out, sign * t[i]);
}

// The placement R·p + t and its inverse Rᵀ·p − Rᵀ·t, rotation rows first.
void putPlacement(std::vector<uint8_t>& out, const float* r, const float* t) {
    for (int i = 0; i < 9; ++i) putF32(out, r[i]);
    for (int i = 0; i < 3; ++i) putF32(out, t[i]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) putF32(out, r[3 * j + i]);
    for (int i = 0; i < 3; ++i) putF32(out, -(r[i] * t[0] + r[3 + i] * t[1] + r[6 + i] * t[2]));
}

// Rows of unit length at right angles with a determinant of +1: a turn,
// whose inverse is its transpose. Numbers written to a few places pass.
bool isRotation(const float* r) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const float dot = r[3 * i] * r[3 * j] + r[3 * i + 1] * r[3 * j + 1] + r[3 * i + 2] * r[3 * j + 2];
            if (std::fabs(dot - (i == j ? 1.0f : 0.0f)) > 1e-3f) return false;
        }
    const float det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                      r[2] * (r[3] * r[7] - r[4] * r[6]);
    return det > 0;
}

bool instance(Line& line, WorldDesc& out, std::string& what) {
    if (out.mapTypes.empty()) {
        what = "instance before any mapobject";
        return false;
    }
    MapInstanceDesc d;
    while (!line.done()) {
        if (line.take("room")) {
            if (!line.intIn(d.room, INT32_MIN, INT32_MAX)) return what = "room needs a number", false;
        } else if (line.take("at")) {
            if (!line.floats(d.at, 3)) return what = "at needs three numbers", false;
        } else if (line.take("rotation")) {
            if (!line.floats(d.rotation, 9)) return what = "rotation needs nine numbers", false;
            if (!isRotation(d.rotation)) return what = "rotation is not a turn (rows of unit length at right angles)", false;
        } else if (line.take("point")) {
            std::vector<float> p(3);
            if (!line.floats(p.data(), 3)) return what = "point needs three numbers", false;
            d.point = p;
        } else if (line.take("noshadow")) {
            d.flags |= 1;
        } else if (line.take("joint")) {
            if (!line.intIn(d.joint, INT32_MIN, INT32_MAX)) return what = "joint needs a joint id", false;
        } else if (line.take("collision")) {
            int32_t r[3];
            for (int32_t& v : r)
                if (!line.intIn(v, INT32_MIN, INT32_MAX)) return what = "collision needs a section, a hull and a bound", false;
            d.collisions.insert(d.collisions.end(), r, r + 3);
        } else if (line.take("extra")) {
            if (!line.intIn(d.extra, 0, 0xFFFF)) return what = "extra needs a count up to 65535", false;
        } else {
            return what = "'" + line.peek() + "' is not an instance item", false;
        }
    }
    out.mapTypes.back().instances.push_back(d);
    return true;
}

std::vector<uint8_t> mapObjectBytes(const WorldDesc& world) {
    std::vector<uint8_t> out;
    putU32(out, uint32_t(world.mapTypes.size()));
    for (const MapTypeDesc& t : world.mapTypes) {
        std::vector<uint8_t> header(kTypeHeader, 0);
        header[2] = uint8_t(t.mesh.size());
        header[3] = uint8_t(t.mesh.size() >> 8);
        for (int i = 0; i < 4; ++i) header[68 + size_t(i)] = uint8_t(t.flags >> (8 * i));
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), t.mesh.begin(), t.mesh.end());
    }
    for (const MapTypeDesc& t : world.mapTypes) {
        putU32(out, uint32_t(t.instances.size()));
        for (const MapInstanceDesc& d : t.instances) {
            putU32(out, uint32_t(d.room));
            for (int i = 0; i < 3; ++i) putF32(out, d.point ? (*d.point)[size_t(i)] : d.at[i]);
            putPlacement(out, d.rotation, d.at);
            putU32(out, d.flags);
            putU32(out, uint32_t(d.joint));
            putU32(out, uint32_t(d.collisions.size() / 3) + d.extra);
            for (int32_t v : d.collisions) putU32(out, uint32_t(v));
            for (uint32_t i = 0; i < d.extra * 3; ++i) putU32(out, 0);
        }
    }
    return out;
}

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

std::string descriptionText(const WorldDesc& world) {
    std::string god;
    if (world.fog) {
        const FogDesc& f = *world.fog;
        god += "@Fog { near = " + number(f.nearDistance) + " far = " + number(f.farDistance) + " setColor(" +
               number(f.colour[0]) + ", " + number(f.colour[1]) + ", " + number(f.colour[2]) + ", " +
               number(f.colour[3]) + ") }\n";
    }
    if (world.hasSkybox) {
        god += "@Skybox {";
        for (const auto& [face, material] : world.skybox) god += " " + face + " = \"" + material + "\"";
        god += " }\n";
    }
    return god;
}

}  // namespace

bool isWorldStatement(const std::string& k) {
    return k == "submesh" || k == "mapobject" || k == "instance" || k == "meshpack" || k == "fog" || k == "skybox";
}

bool worldStatement(const std::string& keyword, Line& line, WorldDesc& out, std::string& what) {
    if (keyword == "submesh") {
        std::vector<float> t(3);
        if (!line.floats(t.data(), 3)) return what = "submesh needs a translation of three numbers", false;
        out.submeshes.push_back(t);
        return true;
    }
    if (keyword == "mapobject") {
        MapTypeDesc t;
        if (!line.word(t.mesh)) return what = "mapobject needs a mesh name", false;
        if (line.take("inlevel")) t.mesh = "#" + t.mesh;
        if (t.mesh.size() > 0xFFFF) return what = "mesh name longer than 65535 characters", false;
        if (line.take("shadows")) t.flags |= 1;
        out.mapTypes.push_back(t);
        out.hasMapObjects = true;
        return true;
    }
    if (keyword == "instance") return instance(line, out, what);
    if (keyword == "meshpack") {
        EmbeddedPackDesc p;
        if (!line.word(p.entry)) return what = "meshpack needs an entry name", false;
        out.packs.push_back(p);
        out.capturing = &out.packs.back();
        return true;
    }
    if (keyword == "fog") {
        FogDesc f;
        if (!line.take("near") || !line.floats(&f.nearDistance, 1) || !line.take("far") ||
            !line.floats(&f.farDistance, 1) || !line.take("colour") || !line.floats(f.colour, 3))
            return what = "fog needs 'near N far F colour R G B [A]'", false;
        if (!line.done() && !line.floats(f.colour + 3, 1)) return what = "fog's alpha must be a number", false;
        out.fog = f;
        return true;
    }
    // skybox
    out.hasSkybox = true;
    std::string face, material;
    while (line.word(face)) {
        if (face != "front" && face != "left" && face != "back" && face != "right" && face != "up" && face != "down")
            return what = "'" + face + "' is not a sky box face", false;
        if (!line.word(material)) return what = face + " needs a material name", false;
        out.skybox.emplace_back(face, material);
    }
    return true;
}

bool captureWorldLine(const std::string& raw, WorldDesc& out) {
    Line line(raw);
    if (line.take("end") && line.done()) {
        out.capturing = nullptr;
        return false;
    }
    out.capturing->body += raw + "\n";
    return true;
}

bool writeWorldEntries(const WorldDesc& world, MultiFile& archive, std::string& error) {
    if (!world.submeshes.empty()) {
        std::vector<uint8_t> bytes;
        putU32(bytes, uint32_t(world.submeshes.size()));
        for (const auto& t : world.submeshes) {
            putTranslation(bytes, t.data(), 1.0f);
            putTranslation(bytes, t.data(), -1.0f);
        }
        if (!put(archive, "S_MESHES.BIN", bytes, error)) return false;
    }
    if (world.hasMapObjects && !put(archive, "MAPOBJECTS.BIN", mapObjectBytes(world), error)) return false;
    for (const EmbeddedPackDesc& p : world.packs) {
        std::vector<uint8_t> bytes;
        if (!buildMeshPack(p.body, bytes, error)) {
            error = "meshpack " + p.entry + ": " + error;
            return false;
        }
        if (!put(archive, p.entry.c_str(), bytes, error)) return false;
    }
    const std::string god = descriptionText(world);
    if (!god.empty() && !put(archive, "VORN_LOAD.GOD", std::vector<uint8_t>(god.begin(), god.end()), error))
        return false;
    return true;
}

}  // namespace levelkit
