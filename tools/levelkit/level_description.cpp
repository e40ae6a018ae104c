#include "tools/levelkit/level_description.h"

#include <sstream>

#include "tools/levelkit/byte_writer.h"
#include "tools/levelkit/description_line.h"

namespace levelkit {
namespace {

class Parser {
public:
    Parser(LevelDesc& out, std::string& error) : out_(out), error_(error) {}

    bool run(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            ++lineNo_;
            Line line(raw);
            if (out_.world.capturing) {
                captureWorldLine(raw, out_.world);
                continue;
            }
            if (calls_) {
                if (line.take("end") && line.done()) {
                    calls_ = nullptr;
                } else {
                    calls_->body += raw + "\n";
                }
                continue;
            }
            if (line.empty()) continue;
            if (!statement(line)) return false;
            if (!line.done()) return fail("unexpected '" + line.peek() + "'");
        }
        if (bsp_) return fail("bsp " + std::to_string(bsp_->number) + " lacks its end");
        if (casters_ || groups_ || calls_) return fail("a casters, groups or calls section lacks its end");
        if (out_.world.capturing) return fail("meshpack " + out_.world.capturing->entry + " lacks its end");
        return true;
    }

private:
    bool fail(const std::string& what) {
        error_ = "line " + std::to_string(lineNo_) + ": " + what;
        return false;
    }

    bool statement(Line& line) {
        std::string keyword;
        line.word(keyword);
        if (bsp_) {
            if (keyword == "end") {
                bsp_ = nullptr;
                return true;
            }
            if (keyword == "plane") return plane(line);
            if (keyword == "node") return node(line);
            if (keyword == "hull") return hull(line);
            if (keyword == "vislist") return visList(line);
            if (keyword == "visentry") return visEntry(line);
            if (keyword == "counts") return counts(line);
            return fail("'" + keyword + "' is not a statement of a bsp section");
        }
        if (casters_ || groups_) return sceneStatement(keyword, line);
        if (keyword == "room") return room(line);
        if (keyword == "portal") return portal(line);
        if (keyword == "bsp") return bsp(line);
        if (keyword == "light") return light(line);
        if (keyword == "casters") return casters(line);
        if (keyword == "calls") return calls(line);
        if (keyword == "groups") return groups(line);
        if (keyword == "flare") {
            FlareDesc f;
            std::string error;
            if (!parseFlare(line, f, error)) return fail(error);
            out_.flares.push_back(f);
            return true;
        }
        std::string what;
        if (isWorldStatement(keyword)) return worldStatement(keyword, line, out_.world, what) || fail(what);
        return fail("'" + keyword + "' is not a statement");
    }

    bool light(Line& line) {
        LightDesc l;
        if (!line.word(l.name)) return fail("light needs a name");
        if (l.name.size() > 48) return fail("light name longer than 48 characters");
        while (!line.done()) {
            float at[3];
            if (line.take("at")) {
                if (!line.floats(at, 3)) return fail("at needs three numbers");
                for (int i = 0; i < 3; ++i) {
                    l.forward[9 + i] = at[i];
                    l.reverse[9 + i] = -at[i];
                }
            } else if (line.take("transforms")) {
                if (!line.floats(l.forward, 12) || !line.floats(l.reverse, 12))
                    return fail("transforms need 24 numbers");
            } else if (line.take("colour")) {
                if (!line.floats(l.colour, 4)) return fail("colour needs four numbers");
            } else if (line.take("intensity")) {
                if (!line.floats(&l.intensity, 1)) return fail("intensity needs a number");
            } else if (line.take("cone")) {
                if (!line.floats(&l.coneAngle, 1)) return fail("cone needs a number");
            } else if (line.take("extra")) {
                if (!line.floats(&l.extra, 1)) return fail("extra needs a number");
            } else if (line.take("radius")) {
                if (!line.floats(&l.radius, 1)) return fail("radius needs a number");
            } else if (line.take("period")) {
                if (!line.floats(&l.period, 1)) return fail("period needs a number");
            } else if (line.take("phase")) {
                if (!line.floats(&l.phase, 1)) return fail("phase needs a number");
            } else if (line.take("flicker")) {
                if (!line.floats(&l.flicker, 1)) return fail("flicker needs a number");
            } else if (line.take("flags")) {
                if (!line.intIn(l.flags, 0, 0xFFFFFFFF)) return fail("flags need a number of 32 bits");
            } else if (line.take("attenuation")) {
                if (!line.intIn(l.attenuation, 0, 255)) return fail("attenuation needs a byte");
            } else if (line.take("waveform")) {
                if (!line.intIn(l.waveform, 0, 255)) return fail("waveform needs a byte");
            } else if (line.take("absolute")) {
                l.absoluteTime = 1;
            } else {
                return fail("'" + line.peek() + "' is not a light item");
            }
        }
        out_.lights.push_back(l);
        return true;
    }

    bool room(Line& line) {
        RoomDesc r;
        if (!line.word(r.name)) return fail("room needs a name");
        if (r.name.size() > 32) return fail("room name longer than 32 characters");
        bool box = false;
        while (!line.done()) {
            if (line.take("submesh")) {
                if (!line.intIn(r.submesh, INT32_MIN, INT32_MAX)) return fail("submesh needs a number");
            } else if (line.take("flags")) {
                if (!line.intIn(r.flags, 0, 0xFFFF)) return fail("flags need a number of 16 bits");
            } else if (line.take("box")) {
                if (!line.floats(r.box, 6)) return fail("box needs six numbers");
                box = true;
            } else {
                return fail("unexpected '" + line.peek() + "' in a room");
            }
        }
        if (!box) return fail("room needs a box");
        out_.rooms.push_back(r);
        out_.hasRooms = true;
        return true;
    }

    bool portal(Line& line) {
        if (out_.rooms.empty()) return fail("portal before any room");
        PortalDesc p;
        if (!line.intIn(p.target, INT32_MIN, INT32_MAX)) return fail("portal needs a target room number");
        if (line.take("kind") && !line.intIn(p.kind, 0, 255)) return fail("kind needs a number of 8 bits");
        if (!line.take(":")) return fail("portal vertices follow a ':'");
        while (!line.done()) {
            float v[3];
            if (!line.floats(v, 3)) return fail("portal vertices need three numbers each");
            p.vertices.insert(p.vertices.end(), v, v + 3);
        }
        if (p.vertices.size() / 3 > 0xFFFF) return fail("too many portal vertices");
        out_.rooms.back().portals.push_back(p);
        return true;
    }

    bool bsp(Line& line) {
        BspDesc b;
        if (!line.intIn(b.number, 0, 999)) return fail("bsp needs an entry number 0..999");
        for (const BspDesc& other : out_.bsps)
            if (other.number == b.number) return fail("bsp " + std::to_string(b.number) + " given twice");
        // Sections do not nest, so no other push can move this one.
        out_.bsps.push_back(b);
        bsp_ = &out_.bsps.back();
        return true;
    }

    bool plane(Line& line) {
        double v[4];
        for (double& x : v)
            if (!line.number(x)) return fail("plane needs four numbers");
        bsp_->planes.insert(bsp_->planes.end(), v, v + 4);
        return true;
    }

    void link(uint16_t objectKind, uint16_t linkKind, uint32_t object, std::vector<uint8_t> data) {
        bsp_->links.push_back({objectKind, linkKind, object, std::move(data)});
    }

    bool node(Line& line) {
        uint32_t index;
        if (!line.intIn(index, 0, INT32_MAX)) return fail("node needs its number");
        if (int64_t(index) + 1 > bsp_->nodeCount) bsp_->nodeCount = int32_t(index + 1);
        while (!line.done()) {
            if (line.take("plane")) {
                uint32_t ref;
                if (!line.intIn(ref, 0, INT32_MAX)) return fail("plane needs a plane number");
                if (line.take("flip")) ref |= 0x80000000u;
                std::vector<uint8_t> data;
                putU32(data, ref);
                link(1, 13, index, data);
                continue;
            }
            const bool front = line.take("front");
            if (!front && !line.take("back")) return fail("unexpected '" + line.peek() + "' in a node");
            const bool toNode = line.take("node");
            if (!toNode && !line.take("hull")) return fail("front and back take 'node N' or 'hull N'");
            int32_t child;
            if (!line.intIn(child, INT32_MIN, INT32_MAX)) return fail("child needs a number");
            // Children named here exist, so the counts cover them.
            int32_t& count = toNode ? bsp_->nodeCount : bsp_->hullCount;
            if (child >= 0 && child + int64_t(1) > count) count = child + 1;
            std::vector<uint8_t> data;
            putU32(data, uint32_t(child));
            const uint16_t kind = toNode ? (front ? 2 : 1) : (front ? 3 : 4);
            link(1, kind, index, data);
        }
        return true;
    }

    bool hull(Line& line) {
        uint32_t index;
        if (!line.intIn(index, 0, INT32_MAX)) return fail("hull needs its number");
        if (int64_t(index) + 1 > bsp_->hullCount) bsp_->hullCount = int32_t(index + 1);
        while (!line.done()) {
            std::vector<uint8_t> data;
            if (line.take("box")) {
                float box[6];
                if (!line.floats(box, 6)) return fail("box needs six numbers");
                for (float f : box) putF32(data, f);
                link(5, 20, index, data);
            } else if (line.take("plane")) {
                float p[4];
                if (!line.floats(p, 4)) return fail("plane needs four numbers");
                for (float f : p) putF32(data, f);
                link(5, 24, index, data);
            } else if (line.take("flags")) {
                uint32_t flags;
                if (!line.intIn(flags, 0, 0xFF)) return fail("hull flags are one byte");
                putU32(data, flags);
                link(5, 22, index, data);
            } else {
                return fail("unexpected '" + line.peek() + "' in a hull");
            }
        }
        return true;
    }

    bool visList(Line& line) {
        VisListDesc v;
        while (!line.done()) {
            if (line.take("values")) {
                uint16_t x;
                while (!line.done() && line.peek() != "bytes") {
                    if (!line.intIn(x, 0, 0xFFFF)) return fail("vis values are 16-bit numbers");
                    v.values.push_back(x);
                }
            } else if (line.take("bytes")) {
                uint8_t x;
                while (!line.done() && line.peek() != "values") {
                    if (!line.intIn(x, 0, 0xFF)) return fail("vis bytes are 8-bit numbers");
                    v.bytes.push_back(x);
                }
            } else {
                return fail("unexpected '" + line.peek() + "' in a vislist");
            }
        }
        bsp_->visLists.push_back(v);
        return true;
    }

    bool visEntry(Line& line) {
        VisEntryDesc e;
        if (!line.intIn(e.hull, 0, 0xFFFF) || !line.intIn(e.list, 0, 0xFFFE) ||
            !line.intIn(e.value, 0, UINT32_MAX))
            return fail("visentry needs a hull, a list and a value");
        bsp_->visEntries.push_back(e);
        return true;
    }

    bool counts(Line& line) {
        int32_t a, b;
        while (!line.done()) {
            if (line.take("planes")) {
                if (!line.intIn(a, INT32_MIN, INT32_MAX)) return fail("planes needs a count");
                bsp_->planeCountGiven = a;
            } else if (line.take("nodes")) {
                if (!line.intIn(a, INT32_MIN, INT32_MAX) || !line.intIn(b, INT32_MIN, INT32_MAX))
                    return fail("nodes needs two counts");
                bsp_->nodesAGiven = a;
                bsp_->nodesBGiven = b;
            } else if (line.take("hulls")) {
                if (!line.intIn(a, INT32_MIN, INT32_MAX)) return fail("hulls needs a count");
                bsp_->hullCountGiven = a;
            } else {
                return fail("unexpected '" + line.peek() + "' in counts");
            }
        }
        return true;
    }

    bool casters(Line& line) {
        CasterEntryDesc c;
        if (!line.intIn(c.number, 0, 999)) return fail("casters needs an entry number 0..999");
        for (const CasterEntryDesc& other : out_.casterEntries)
            if (other.number == c.number) return fail("casters " + std::to_string(c.number) + " given twice");
        out_.casterEntries.push_back(c);
        casters_ = &out_.casterEntries.back();
        return true;
    }

    bool calls(Line& line) {
        CallListEntryDesc c;
        std::string kind;
        if (!line.intIn(c.number, 0, 999) || !line.word(kind) || (kind != "scs" && kind != "ssc"))
            return fail("calls needs an entry number 0..999 and scs or ssc");
        c.shadow = kind == "ssc";
        c.listLine = "list scalls";
        for (std::string w; line.word(w);) c.listLine += " " + w;
        for (const CallListEntryDesc& other : out_.callLists)
            if (other.number == c.number && other.shadow == c.shadow)
                return fail("calls " + std::to_string(c.number) + " " + kind + " given twice");
        out_.callLists.push_back(c);
        calls_ = &out_.callLists.back();
        return true;
    }

    bool groups(Line& line) {
        GroupSetDesc g;
        if (!line.intIn(g.submesh, 0, UINT32_MAX)) return fail("groups needs a submesh number");
        out_.groupSets.push_back(g);
        groups_ = &out_.groupSets.back();
        return true;
    }

    bool face(Line& line, std::vector<FaceDesc>& out) {
        FaceDesc f;
        if (!line.floats(f.plane, 4)) return fail("face needs a plane of four numbers");
        if (!line.take("first") || !line.intIn(f.firstRun, 0, UINT32_MAX) || !line.take("runs") ||
            !line.intIn(f.runCount, 0, UINT32_MAX))
            return fail("face needs 'first F runs R'");
        out.push_back(f);
        return true;
    }

    bool sceneStatement(const std::string& keyword, Line& line) {
        if (keyword == "end") {
            casters_ = nullptr;
            groups_ = nullptr;
            return true;
        }
        if (casters_) {
            if (keyword == "caster") {
                CasterDesc c;
                if (!line.take("box") || !line.floats(c.box, 6)) return fail("caster needs a box");
                if (!line.take("vertices") || !line.intIn(c.vertexCount, 0, UINT32_MAX))
                    return fail("caster needs a vertex count");
                casters_->casters.push_back(c);
                return true;
            }
            if (casters_->casters.empty()) return fail("'" + keyword + "' before any caster");
            CasterDesc& c = casters_->casters.back();
            if (keyword == "face") return face(line, c.faces);
            if (keyword == "edge") {
                for (int i = 0; i < 4; ++i) {
                    int64_t v;
                    if (!line.intIn(v, -1, UINT32_MAX)) return fail("edge needs two vertices and two faces");
                    c.edges.push_back(v);
                }
                return true;
            }
            return fail("'" + keyword + "' is not a statement of a casters section");
        }
        if (keyword == "face") return face(line, groups_->faces);
        if (keyword == "group") {
            GroupDesc g;
            if (!line.intIn(g.tag, 0, UINT32_MAX) || !line.take("box") || !line.floats(g.box, 6))
                return fail("group needs a tag and a box");
            groups_->groups.push_back(g);
            return true;
        }
        if (keyword == "entry") {
            if (groups_->groups.empty()) return fail("entry before any group");
            for (int i = 0; i < 3; ++i) {
                uint32_t v;
                if (!line.intIn(v, 0, UINT32_MAX)) return fail("entry needs a call, a first face and a count");
                groups_->groups.back().entries.push_back(v);
            }
            return true;
        }
        return fail("'" + keyword + "' is not a statement of a groups section");
    }

    LevelDesc& out_;
    std::string& error_;
    BspDesc* bsp_ = nullptr;
    CasterEntryDesc* casters_ = nullptr;
    CallListEntryDesc* calls_ = nullptr;
    GroupSetDesc* groups_ = nullptr;
    int lineNo_ = 0;
};

}  // namespace

bool parseLevel(const std::string& text, LevelDesc& out, std::string& error) {
    out = LevelDesc{};
    return Parser(out, error).run(text);
}

}  // namespace levelkit
