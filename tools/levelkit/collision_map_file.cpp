/*
 * Turns a written list of convex bounds into the bytes of a collision map. Parser reads the text
 * line by line into a CollisionDesc; buildCollisionMap then settles the file order, lays out names
 * and texts, resolves groups to positions, and has boxShape or hullShape fill one Shape per bound.
 * Only after those checks pass does it write the head, followed by the text block, the group lists
 * and one record per bound. Parse faults name the line being read, and later faults in a bound or
 * group name the line kept with it.
 */
#include "tools/levelkit/collision_map_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "tools/levelkit/byte_writer.h"
#include "tools/levelkit/description_line.h"
#include "tools/levelkit/file_output.h"

namespace levelkit {

namespace {

// Section bits of a bound record.
constexpr uint32_t kEdgeTable = 1u << 2, kEdgeFaces = 1u << 4, kFaceCounts = 1u << 7, kFaceLists = 1u << 9,
                   kPlanes = 1u << 10, kMaterials = 1u << 11;
// Stands for no material on a face, and in hullShape for an edge side that has no face yet.
// Materials stop at 254 and face numbers at 253, so neither can equal it.
constexpr uint8_t kNone = 255;

// One `bound` line with the statements under it. It holds either a box or vertices with optional
// faces, since the statements of one kind refuse a bound that already has the other.
struct BoundDesc {
    // Kept because duplicate names and bad shapes are found after parsing, when the parser's own
    // line count is gone.
    int line = 0;
    std::optional<std::string> name;
    std::optional<std::string> text;
    bool second = false;
    uint32_t category = 1, touch = 0, block = 0, groups = 0xFFFF;
    // Section bits to clear from the record; repeated `without` lines add up.
    uint32_t without = 0;
    bool isBox = false;
    float box[6] = {0, 0, 0, 0, 0, 0};
    uint8_t boxMaterial = kNone;
    std::vector<float> vertices;  // x, y, z each
    std::vector<std::vector<uint32_t>> faces;
    std::vector<uint8_t> faceMaterials;
};

struct CollisionDesc {
    bool fixed = false;
    bool oneCount = false;
    std::vector<BoundDesc> bounds;
    // Members stay as the words written and are resolved after the whole text is read, so a group
    // may name a bound that comes later.
    std::vector<std::vector<std::string>> groups;
    std::vector<int> groupLines;
};

// The tables a bound record carries.
struct Shape {
    std::vector<float> vertices;
    // edges holds two corner numbers per edge, edgeFaces two face numbers per edge, and faceLists
    // the edge numbers of face 0, then face 1 and so on, cut into runs by faceCounts.
    std::vector<uint8_t> edges, edgeFaces, faceCounts, faceLists, materials;
    std::vector<float> planes;  // outward n x, y, z and d per face
};

// The box form's own topology, as the game builds a box bound.
const float kBoxCorners[8][3] = {{1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
const uint8_t kBoxEdges[24] = {3, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 2, 6, 6, 4, 1, 7, 7, 6, 5, 7};
const uint8_t kBoxEdgeFaces[24] = {1, 0, 4, 0, 3, 0, 2, 0, 2, 1, 5, 1, 4, 1, 3, 2, 5, 2, 4, 3, 5, 3, 5, 4};
const uint8_t kBoxFaceEdges[24] = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 4, 3, 9, 10, 7, 2, 6, 11, 9, 1, 8, 10, 11, 5};

// A first word found here means the bound has no name. An option that bound() reads but this list
// lacks would be taken as a name when it follows `bound` directly.
bool isOption(const std::string& w) {
    return w == "second" || w == "category" || w == "touch" || w == "block" || w == "groups";
}

class Parser {
public:
    Parser(CollisionDesc& out, std::string& error) : out_(out), error_(error) {}

    bool run(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        bool header = false;
        while (std::getline(in, raw)) {
            ++lineNo_;
            // The `text` statement takes its words from raw and trims only blanks and tabs, so a
            // carriage return left here would end up in the property text.
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            Line line(raw);
            if (line.empty()) continue;
            if (!header) {
                if (!this->header(line)) return fail("expected `collision [fixed] [onecount]`");
                header = true;
                continue;
            }
            if (!statement(line, raw)) return false;
        }
        if (!header) return fail("expected `collision [fixed] [onecount]`");
        return true;
    }

private:
    bool fail(const std::string& what) {
        error_ = "line " + std::to_string(lineNo_) + ": " + what;
        return false;
    }

    bool header(Line& line) {
        if (!line.take("collision")) return false;
        while (!line.done()) {
            if (line.take("fixed")) {
                out_.fixed = true;
            } else if (line.take("onecount")) {
                out_.oneCount = true;
            } else {
                return false;
            }
        }
        return true;
    }

    bool statement(Line& line, const std::string& raw) {
        std::string word;
        line.word(word);
        if (word == "bound") return bound(line);
        if (word == "group") {
            std::vector<std::string> members;
            std::string m;
            while (line.word(m)) members.push_back(m);
            out_.groups.push_back(members);
            out_.groupLines.push_back(lineNo_);
            return true;
        }
        if (out_.bounds.empty()) return fail("`" + word + "` before the first `bound`");
        BoundDesc& b = out_.bounds.back();
        if (word == "box") {
            if (!b.vertices.empty() || b.isBox) return fail("a bound has one shape: a box or vertices and faces");
            if (!line.floats(b.box, 6)) return fail("expected `box X0 Y0 Z0 X1 Y1 Z1 [material M]`");
            // Written as a negated `<=` so that a NaN is refused too; a minimum equal to its
            // maximum passes.
            for (int k = 0; k < 3; ++k)
                if (!(b.box[k] <= b.box[k + 3])) return fail("a box's minimum lies above its maximum");
            if (line.take("material") && !line.intIn(b.boxMaterial, 0, 254)) return fail("a material is 0..254");
            if (!line.done()) return fail("unexpected `" + line.peek() + "`");
            b.isBox = true;
            return true;
        }
        if (word == "vertex") {
            if (b.isBox) return fail("a bound has one shape: a box or vertices and faces");
            float v[3];
            if (!line.floats(v, 3) || !line.done()) return fail("expected `vertex X Y Z`");
            if (b.vertices.size() >= 3 * 255) return fail("a bound has at most 255 vertices");
            b.vertices.insert(b.vertices.end(), v, v + 3);
            return true;
        }
        if (word == "face") {
            if (b.isBox) return fail("a bound has one shape: a box or vertices and faces");
            std::vector<uint32_t> loop;
            uint8_t material = kNone;
            while (!line.done()) {
                if (line.take("material")) {
                    if (!line.intIn(material, 0, 254) || !line.done()) return fail("a material is 0..254");
                    break;
                }
                uint32_t v;
                if (!line.intIn(v, 0, 254)) return fail("a face names corners by number");
                // With four vertices there are 12 floats: corner 3 gives 9 and passes, corner 4
                // gives 12 and is refused. Vertices must therefore stand above the faces that use
                // them.
                if (3 * size_t(v) >= b.vertices.size()) return fail("a face names a corner not written above it");
                if (std::find(loop.begin(), loop.end(), v) != loop.end())
                    return fail("a face names corner " + std::to_string(v) + " twice");
                loop.push_back(v);
            }
            if (loop.size() < 3) return fail("a face has at least three corners");
            if (b.faces.size() >= 254) return fail("a bound has at most 254 faces");
            b.faces.push_back(loop);
            b.faceMaterials.push_back(material);
            return true;
        }
        if (word == "text") {
            // The rest of the line as written, blanks inside kept.
            std::string rest = raw.substr(0, raw.find('#'));
            size_t at = rest.find("text") + 4;
            rest = rest.substr(at);
            rest.erase(0, rest.find_first_not_of(" \t"));
            // On a line with no text left, find_last_not_of gives npos, and npos + 1 is 0, so
            // erase clears the string and the empty check catches it.
            rest.erase(rest.find_last_not_of(" \t") + 1);
            if (rest.empty()) return fail("expected `text PROPERTY TEXT`");
            b.text = rest;
            return true;
        }
        if (word == "without") {
            if (line.done()) return fail("expected `without edges|faces|planes|materials ...`");
            std::string what;
            while (line.word(what)) {
                if (what == "edges") {
                    b.without |= kEdgeTable | kEdgeFaces;
                } else if (what == "faces") {
                    b.without |= kFaceCounts | kFaceLists;
                } else if (what == "planes") {
                    b.without |= kPlanes;
                } else if (what == "materials") {
                    b.without |= kMaterials;
                } else {
                    return fail("unknown table `" + what + "`");
                }
            }
            return true;
        }
        return fail("unknown statement `" + word + "`");
    }

    bool bound(Line& line) {
        BoundDesc b;
        b.line = lineNo_;
        // Quotes are still on the peeked word, so `bound "second"` names a bound where `bound
        // second` sets the flag.
        if (!line.done() && !isOption(line.peek())) {
            std::string name;
            line.name(name);
            b.name = name;
        }
        while (!line.done()) {
            if (line.take("second")) {
                b.second = true;
            } else if (line.take("category")) {
                if (!line.intIn(b.category, 0, UINT32_MAX)) return fail("expected a category mask");
            } else if (line.take("touch")) {
                if (!line.intIn(b.touch, 0, UINT32_MAX)) return fail("expected a touch mask");
            } else if (line.take("block")) {
                if (!line.intIn(b.block, 0, UINT32_MAX)) return fail("expected a block mask");
            } else if (line.take("groups")) {
                if (!line.intIn(b.groups, 0, 0xFFFF)) return fail("group bits are 16 bits");
            } else {
                return fail("unexpected `" + line.peek() + "`");
            }
        }
        out_.bounds.push_back(b);
        return true;
    }

    CollisionDesc& out_;
    std::string& error_;
    int lineNo_ = 0;
};

bool refuse(std::string& error, const std::string& what) {
    error = what;
    return false;
}

using V3 = std::array<double, 3>;

V3 corner(const BoundDesc& b, uint32_t i) {
    return {double(b.vertices[3 * i]), double(b.vertices[3 * i + 1]), double(b.vertices[3 * i + 2])};
}

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool boxShape(const BoundDesc& b, Shape& s) {
    // A 1 picks the maximum and a 0 the minimum on that axis, so the first corner, {1, 0, 1},
    // becomes (X1, Y0, Z1).
    for (const auto& c : kBoxCorners)
        for (int k = 0; k < 3; ++k) s.vertices.push_back(c[k] != 0 ? b.box[k + 3] : b.box[k]);
    s.edges.assign(kBoxEdges, kBoxEdges + 24);
    s.edgeFaces.assign(kBoxEdgeFaces, kBoxEdgeFaces + 24);
    s.faceCounts.assign(6, 4);
    s.faceLists.assign(kBoxFaceEdges, kBoxFaceEdges + 24);
    s.materials.assign(6, b.boxMaterial);
    // Faces: maximum z, maximum x, maximum y, minimum x, minimum y, minimum z.
    const float planes[6][4] = {{0, 0, 1, -b.box[5]}, {1, 0, 0, -b.box[3]}, {0, 1, 0, -b.box[4]},
                                {-1, 0, 0, b.box[0]}, {0, -1, 0, b.box[1]}, {0, 0, -1, b.box[2]}};
    // For a plane n and d, n·p + d is 0 on the face and negative inside. With x from 2 to 5, a
    // point at x = 3 gives 3 - 5 = -2 against the maximum face and -3 + 2 = -1 against the minimum
    // face.
    for (const auto& p : planes) s.planes.insert(s.planes.end(), p, p + 4);
    return true;
}

// A convex shape's tables from its corners and face loops. Each loop is
// turned to run clockwise seen from outside, as the box form's faces do;
// an edge runs as its first face walks it, and that face is its second.
bool hullShape(const BoundDesc& b, Shape& s, std::string& why) {
    s.vertices = b.vertices;
    if (b.faces.empty()) return true;
    const uint32_t n = uint32_t(b.vertices.size() / 3);
    V3 centre = {0, 0, 0};
    double scale = 1;
    for (uint32_t i = 0; i < n; ++i) {
        const V3 c = corner(b, i);
        for (int k = 0; k < 3; ++k) {
            // The mean of the corners lies inside a convex solid, so it can tell inward from
            // outward below. n is not 0 here, since a face needs three corners.
            centre[k] += c[k] / n;
            scale = std::max(scale, std::fabs(c[k]));
        }
    }
    // Grows with the largest coordinate but counts that as at least 1: a shape reaching 500 units
    // allows 0.05 off the plane, one reaching 0.2 allows 0.0001.
    const double tolerance = 1e-4 * scale;
    // Finds an edge number from its two corners, smaller first, so both faces on an edge meet at
    // the same entry whichever way they walk it.
    std::map<std::pair<uint32_t, uint32_t>, size_t> edgeAt;
    for (size_t f = 0; f < b.faces.size(); ++f) {
        std::vector<uint32_t> loop = b.faces[f];
        V3 normal = {0, 0, 0}, mid = {0, 0, 0};
        for (size_t i = 0; i < loop.size(); ++i) {
            const V3 p = corner(b, loop[i]), q = corner(b, loop[(i + 1) % loop.size()]);
            // Newell's sum over the loop's sides gives a normal whose length is twice the face's
            // area, without having to pick three corners. It points to the side from which the
            // loop runs anticlockwise. A unit square in the plane z = 0, walked (0,0), (1,0),
            // (1,1), (0,1), sums to (0, 0, 2).
            normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
            normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
            normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
            for (int k = 0; k < 3; ++k) mid[k] += p[k] / double(loop.size());
        }
        const double length = std::sqrt(dot(normal, normal));
        if (!(length > 1e-12)) return refuse(why, "face " + std::to_string(f) + " has no area");
        for (double& c : normal) c /= length;
        // A normal that points back at the centre is inward, so normal and loop are turned
        // together. The loop is then anticlockwise seen from outside in both cases, and one more
        // reversal makes it clockwise.
        if (dot(normal, sub(mid, centre)) < 0) {
            for (double& c : normal) c = -c;
            std::reverse(loop.begin(), loop.end());
        }
        // Stored clockwise seen from outside.
        std::reverse(loop.begin(), loop.end());
        // Needs the normal's final sign, so it comes after the turn. The plane runs through the
        // mean of the loop's corners, not through one chosen corner.
        const double d = -dot(normal, mid);
        for (uint32_t i = 0; i < n; ++i) {
            const double side = dot(normal, corner(b, i)) + d;
            const bool onFace = std::find(loop.begin(), loop.end(), i) != loop.end();
            // The face's own corners may stray to neither side of the plane. Other corners are
            // checked only outward, so one lying in the plane but missing from the loop passes.
            if (onFace ? std::fabs(side) > tolerance : side > tolerance)
                return refuse(why, "face " + std::to_string(f) + (onFace ? " is not flat" : " leaves the shape not convex"));
        }
        for (int k = 0; k < 3; ++k) s.planes.push_back(float(normal[k]));
        s.planes.push_back(float(d));
        s.faceCounts.push_back(uint8_t(loop.size()));
        for (size_t i = 0; i < loop.size(); ++i) {
            const uint32_t from = loop[i], to = loop[(i + 1) % loop.size()];
            const auto key = std::minmax(from, to);
            auto it = edgeAt.find(key);
            if (it == edgeAt.end()) {
                if (s.edges.size() / 2 >= 254) return refuse(why, "more than 254 edges");
                edgeAt[key] = s.edges.size() / 2;
                s.faceLists.push_back(uint8_t(s.edges.size() / 2));
                s.edges.push_back(uint8_t(from));
                s.edges.push_back(uint8_t(to));
                // The first slot waits for the neighbouring face and the second holds the face
                // that met the edge first. If face 3 is the first to walk from corner 0 to corner
                // 1, the edge is (0, 1) with faces (255, 3).
                s.edgeFaces.push_back(kNone);
                s.edgeFaces.push_back(uint8_t(f));
                continue;
            }
            const size_t e = it->second;
            // Two faces that turn the same way walk their shared edge in opposite directions, so
            // the second must end where the edge starts. A third face on the edge, or a second one
            // walking it the same way, fails here.
            if (s.edgeFaces[2 * e] != kNone || s.edges[2 * e] != to)
                return refuse(why, "the faces do not close the shape (edge " + std::to_string(from) + "-" +
                             std::to_string(to) + ")");
            s.edgeFaces[2 * e] = uint8_t(f);
            s.faceLists.push_back(uint8_t(e));
        }
        s.materials.push_back(b.faceMaterials[f]);
    }
    for (size_t e = 0; e < s.edgeFaces.size(); e += 2)
        if (s.edgeFaces[e] == kNone)
            return refuse(why, "the faces do not close the shape (edge " + std::to_string(s.edges[e]) + "-" +
                         std::to_string(s.edges[e + 1]) + ")");
    return true;
}

// Overwrites four bytes already in the buffer; unlike putU32 it does not grow it, so at + 4 must
// not pass the end.
void put(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + size_t(k)] = uint8_t(v >> (8 * k));
}

void put16s(std::vector<uint8_t>& out, const std::vector<uint8_t>& values) {
    for (uint8_t v : values) putU16(out, v);
}

}  // namespace

bool isCollisionDescription(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        Line line(raw);
        if (!line.empty()) return line.take("collision");
    }
    return false;
}

bool buildCollisionMap(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    CollisionDesc desc;
    if (!Parser(desc, error).run(text)) return false;
    auto at = [](int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; };

    // File order: first-count bounds, then second-count ones.
    std::vector<size_t> order, position(desc.bounds.size());
    // order maps a place in the file to a written number, and position does the reverse. With
    // bounds 0 (second), 1 and 2, order becomes 1, 2, 0 and position 2, 0, 1.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < desc.bounds.size(); ++i)
            if (desc.bounds[i].second == (pass == 1)) {
                position[i] = order.size();
                order.push_back(i);
            }
    const size_t firstCount = desc.bounds.size() - size_t(std::count_if(desc.bounds.begin(), desc.bounds.end(),
                                                                        [](const BoundDesc& b) { return b.second; }));
    if (desc.oneCount && firstCount != desc.bounds.size()) {
        error = "a file of one bound count holds no second bounds";
        return false;
    }
    if (desc.bounds.size() > 32767) {
        error = "more than 32767 bounds";
        return false;
    }

    // The text block: names and property texts, each ending with a NUL.
    std::string textBlock;
    // These values stay for a bound without a name or text. A name must start below 0xFFFF,
    // checked below, so no real name offset equals the mark.
    std::vector<uint32_t> nameOffset(desc.bounds.size(), 0xFFFF), textOffset(desc.bounds.size(), 0xFFFFFFFFu);
    std::map<std::string, size_t> byName;
    for (size_t i : order) {
        const BoundDesc& b = desc.bounds[i];
        if (b.name) {
            if (!byName.emplace(*b.name, i).second) return refuse(error, at(b.line, "a second bound named " + *b.name));
            if (textBlock.size() >= 0xFFFF) return refuse(error, at(b.line, "names reach past 64 KB of text"));
            nameOffset[i] = uint32_t(textBlock.size());
            textBlock += *b.name;
            textBlock += '\0';
        }
        if (b.text) {
            textOffset[i] = uint32_t(textBlock.size());
            textBlock += *b.text;
            textBlock += '\0';
        }
    }

    // Groups as runs of the index list.
    std::vector<uint32_t> indices, groupSizes;
    for (size_t g = 0; g < desc.groups.size(); ++g) {
        for (const std::string& member : desc.groups[g]) {
            size_t i = 0;
            // Names win over numbers, so a bound named `3` is found before the word is tried as a
            // number.
            if (auto it = byName.find(member); it != byName.end()) {
                i = it->second;
            } else {
                Line number(member);
                // The number counts bounds as written. With no bounds the upper limit is -1, which
                // refuses any number.
                if (!number.intIn(i, 0, int64_t(desc.bounds.size()) - 1))
                    return refuse(error, at(desc.groupLines[g], "no bound " + member));
            }
            // Groups store file places, not written numbers, because second bounds have moved to
            // the end.
            indices.push_back(uint32_t(position[i]));
        }
        groupSizes.push_back(uint32_t(desc.groups[g].size()));
    }

    std::vector<Shape> shapes(desc.bounds.size());
    for (size_t i = 0; i < desc.bounds.size(); ++i) {
        const BoundDesc& b = desc.bounds[i];
        std::string why;
        if (b.isBox ? !boxShape(b, shapes[i]) : !hullShape(b, shapes[i], why)) return refuse(error, at(b.line, why));
        if (shapes[i].vertices.empty()) return refuse(error, at(b.line, "a bound needs a box or vertices"));
    }

    // The head starts as 132 zero bytes; the puts below fill fixed offsets in it, and the bound
    // counts are appended after it. Nothing before this point touches out, so a failed build
    // leaves it as it was.
    out.assign(132, 0);
    put(out, 0, 4);
    // Totals the one block holding every bound may be sized by.
    uint32_t vertices = 0, edges = 0, faces = 0, faceList = 0;
    for (const Shape& s : shapes) {
        vertices += uint32_t(s.vertices.size() / 3);
        edges += uint32_t(s.edges.size() / 2);
        faces += uint32_t(s.faceCounts.size());
        faceList += uint32_t(s.faceLists.size());
    }
    put(out, 16, vertices);
    put(out, 20, vertices);
    put(out, 24, edges);
    put(out, 28, edges);
    put(out, 32, faceList);
    put(out, 36, faces);
    put(out, 40, faces);
    put(out, 44, faceList);
    put(out, 48, faces);
    put(out, 52, edges);
    put(out, 56, faces);
    put(out, 60, faces);
    put(out, 64, uint32_t(textBlock.size()));
    put(out, 72, uint32_t(indices.size()));
    put(out, 76, uint32_t(groupSizes.size()));
    put(out, 112, desc.fixed ? 1u : 0u);
    put(out, 128, desc.oneCount ? 1u : 2u);
    putU32(out, uint32_t(firstCount));
    if (!desc.oneCount) putU32(out, uint32_t(desc.bounds.size() - firstCount));
    out.insert(out.end(), textBlock.begin(), textBlock.end());
    for (uint32_t v : indices) putU32(out, v);
    // No start is stored for a group: it begins at the sum of the sizes before it. Groups of 2 and
    // 3 members make the second start at index 2.
    for (uint32_t v : groupSizes) putU32(out, v);

    for (size_t i : order) {
        const BoundDesc& b = desc.bounds[i];
        const Shape& s = shapes[i];
        uint32_t sections = 0;
        if (!s.faceCounts.empty()) sections = (kEdgeTable | kEdgeFaces | kFaceCounts | kFaceLists | kPlanes | kMaterials);
        // `without` drops table data only; the counts below are still those of the full shape, so
        // the mask alone tells which tables follow.
        sections &= ~b.without;
        const size_t h = out.size();
        out.resize(h + 80, 0);
        put(out, h + 0, sections);
        put(out, h + 4, b.category);
        put(out, h + 8, b.touch);
        put(out, h + 12, b.block);
        put(out, h + 16, uint32_t(s.vertices.size() / 3));
        put(out, h + 20, uint32_t(s.edges.size() / 2));
        put(out, h + 24, uint32_t(s.faceCounts.size()));
        put(out, h + 28, uint32_t(s.faceLists.size()));
        put(out, h + 32, nameOffset[i]);
        put(out, h + 36, textOffset[i]);
        put(out, h + 64, b.groups);
        for (float v : s.vertices) putF32(out, v);
        // Tables follow the vertices in rising order of their section bits. A whole box record
        // takes 80 + 96 + 48 + 48 + 12 + 48 + 96 + 12 = 440 bytes.
        if (sections & kEdgeTable) put16s(out, s.edges);
        if (sections & kEdgeFaces) put16s(out, s.edgeFaces);
        if (sections & kFaceCounts) put16s(out, s.faceCounts);
        if (sections & kFaceLists) put16s(out, s.faceLists);
        if (sections & kPlanes)
            for (float p : s.planes) putF32(out, p);
        if (sections & kMaterials) put16s(out, s.materials);
    }
    return true;
}

// The path is opened only after the build succeeds, so a faulty description leaves an existing
// file alone.
bool buildCollisionMapFile(const std::string& text, const char* path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!buildCollisionMap(text, bytes, error)) return false;
    return writeFile(path, bytes, error);
}

}  // namespace levelkit
