#include "tools/levelkit/mesh_description.h"

#include <sstream>

#include "tools/levelkit/description_line.h"

namespace levelkit {
namespace {

class MeshParser {
public:
    MeshParser(MeshPackDesc& out, std::string& error) : out_(out), error_(error) {}

    bool run(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        bool started = false;
        while (std::getline(in, raw)) {
            ++lineNo_;
            Line line(raw);
            if (line.empty()) continue;
            if (!started) {
                if (!line.take("mesh")) return fail("a mesh description starts with 'mesh'");
                started = true;
                out_.levels.emplace_back();
            } else if (!statement(line)) {
                return false;
            }
            if (!line.done()) return fail("unexpected '" + line.peek() + "'");
        }
        if (!started) return fail("the description is empty");
        return true;
    }

private:
    bool fail(const std::string& what) {
        error_ = "line " + std::to_string(lineNo_) + ": " + what;
        return false;
    }
    MeshLevelDesc& level() { return out_.levels.back(); }

    bool statement(Line& line) {
        std::string k;
        line.word(k);
        if (k == "level") return levelLine(line);
        if (k == "submesh") {
            float p[3];
            if (!line.floats(p, 3)) return fail("submesh wants X Y Z");
            level().submeshes.insert(level().submeshes.end(), p, p + 3);
            if (line.take("bsp")) level().bspSubmeshes.push_back(int32_t(level().submeshes.size() / 3 - 1));
            return true;
        }
        if (k == "list") return listLine(line);
        if (k == "material" && list_) {
            std::string name;
            if (!line.word(name)) return fail("material wants a name");
            list_->materials.push_back(name);
            return true;
        }
        if (k == "call") return callLine(line);
        if (k == "v") return vertexLine(line);
        if (k == "run") {
            if (!call_) return fail("run outside a call");
            std::vector<uint32_t> run;
            uint32_t i;
            while (!line.done()) {
                if (!line.intIn(i, 0, 0xFFFFFFFFll)) return fail("run wants indices");
                run.push_back(i);
            }
            call_->runs.push_back(run);
            return true;
        }
        if (k == "edges") {
            std::string which;
            line.word(which);
            if (which == "shedges") edges_ = &level().shedges;
            else if (which == "physhedges") edges_ = &level().physhedges;
            else return fail("edges wants shedges or physhedges");
            edges_->present = true;
            return true;
        }
        if (k == "group") return groupLine(line);
        if (k == "edge") {
            if (!edges_ || edges_->groups.empty()) return fail("edge outside a group");
            for (int i = 0; i < 4; ++i) {
                int64_t v;
                if (!line.integer(v)) return fail("edge wants A B FA FB");
                edges_->groups.back().edges.push_back(uint32_t(v));
            }
            return true;
        }
        if (k == "physique") {
            level().physique.present = true;
            if (line.take("version") && !line.intIn(level().physique.version, 0, 0xFFFFFFFFll))
                return fail("version wants a number");
            return true;
        }
        if (k == "pv") return physiqueVertex(line);
        if (k == "tspace") {
            float c[4];
            if (!line.floats(c, 4)) return fail("tspace wants four numbers");
            level().hasTspace = true;
            level().tspace.insert(level().tspace.end(), c, c + 4);
            return true;
        }
        if (k == "modelinfo") return modelInfo(line);
        if (k == "entry") {
            std::string name;
            if (!line.word(name)) return fail("entry wants a name");
            std::vector<uint8_t> bytes;
            uint8_t b;
            while (!line.done()) {
                if (!line.intIn(b, 0, 255)) return fail("entry bytes are 0..255");
                bytes.push_back(b);
            }
            level().entries.emplace_back(name, bytes);
            return true;
        }
        if (k == "omit") {
            std::string name;
            if (!line.word(name)) return fail("omit wants a name");
            level().omitted.push_back(name);
            return true;
        }
        if (k == "patch") {
            MeshPatchDesc p;
            if (!line.word(p.entry) || !line.intIn(p.offset, 0, 0x7FFFFFFF) || !line.intIn(p.value, -0x80000000ll, 0xFFFFFFFFll))
                return fail("patch wants ENTRY OFFSET VALUE");
            level().patches.push_back(p);
            return true;
        }
        if (k == "materialmap") {
            MeshMapDesc m;
            if (!line.word(m.name) || !line.word(m.source) || !line.word(m.target))
                return fail("materialmap wants NAME SOURCE TARGET");
            out_.maps.push_back(m);
            return true;
        }
        if (k == "flare") {
            FlareDesc f;
            std::string error;
            if (!parseFlare(line, f, error)) return fail(error);
            level().flares.push_back(f);
            return true;
        }
        if (k == "light") {
            // The level description reads light lines; the words go there.
            std::string text = "light", w;
            while (line.word(w)) text += " " + w;
            LevelDesc level;
            std::string error;
            if (!parseLevel(text, level, error)) return fail(error.substr(error.find(':') + 2));
            out_.lights.insert(out_.lights.end(), level.lights.begin(), level.lights.end());
            return true;
        }
        return fail("'" + k + "' is not a statement of a mesh description");
    }

    bool levelLine(Line& line) {
        MeshLevelDesc next;
        if (line.take("base")) next.kind = MeshLevelDesc::kBase;
        else if (line.take("firstperson")) next.kind = MeshLevelDesc::kFirstPerson;
        else if (line.take("lod")) {
            next.kind = MeshLevelDesc::kLod;
            if (!line.intIn(next.number, 1, 999)) return fail("lod wants 1..999");
        } else {
            return fail("level wants base, lod N or firstperson");
        }
        list_ = nullptr, call_ = nullptr, edges_ = nullptr;
        if (next.kind == MeshLevelDesc::kBase) return true;  // the base level is always the first
        out_.levels.push_back(std::move(next));
        return true;
    }

    bool listLine(Line& line) {
        std::string which;
        line.word(which);
        if (which == "scalls") list_ = &level().scalls;
        else if (which == "casters") list_ = &level().casters;
        else if (which == "physcalls") list_ = &level().physcalls;
        else return fail("list wants scalls, casters or physcalls");
        list_->present = true;
        call_ = nullptr;
        while (!line.done()) {
            if (line.take("strip")) list_->strip = true;
            else if (line.take("triangles")) {
                uint32_t n;
                if (!line.intIn(n, 0, 0xFFFFFFFFll)) return fail("triangles wants a count");
                list_->triangles = n;
            } else if (line.take("head")) {
                if (!line.intIn(list_->headSize, 4, 1024)) return fail("head wants 4..1024 bytes");
            } else {
                return fail("unexpected '" + line.peek() + "'");
            }
        }
        return true;
    }

    bool callLine(Line& line) {
        if (!list_) return fail("call outside a list");
        MeshCallDesc c;
        while (!line.done()) {
            if (line.take("material")) {
                if (!line.intIn(c.material, 0, 0xFFFF)) return fail("material wants 0..65535");
            } else if (line.take("submesh")) {
                if (!line.intIn(c.submesh, -32768, 32767)) return fail("submesh wants a number");
            } else if (line.take("primitives")) {
                uint32_t n;
                if (!line.intIn(n, 0, 0xFFFFFFFFll)) return fail("primitives wants a count");
                c.primitives = n;
            } else {
                return fail("unexpected '" + line.peek() + "'");
            }
        }
        list_->calls.push_back(c);
        call_ = &list_->calls.back();
        return true;
    }

    bool vertexLine(Line& line) {
        if (!call_) return fail("v outside a call");
        MeshVertexDesc v;
        if (!line.floats(v.position, 3)) return fail("v wants X Y Z");
        auto group = [&](std::optional<std::vector<float>>& out, int n) {
            std::vector<float> f(static_cast<size_t>(n), 0.0f);
            if (!line.floats(f.data(), n)) return false;
            out = f;
            return true;
        };
        while (!line.done()) {
            if (line.take("uv")) {
                if (!group(v.uv, 2)) return fail("uv wants U V");
            } else if (line.take("n")) {
                if (!group(v.normal, 3)) return fail("n wants X Y Z");
            } else if (line.take("t")) {
                if (!group(v.tangents, 6)) return fail("t wants two vectors");
            } else if (line.take("w")) {
                uint32_t w;
                if (!line.intIn(w, 0, 0xFFFFFFFFll)) return fail("w wants a word");
                v.extra = w;
            } else {
                return fail("unexpected '" + line.peek() + "'");
            }
        }
        if (!call_->vertices.empty()) {
            const MeshVertexDesc& f = call_->vertices.front();
            if (f.uv.has_value() != v.uv.has_value() || f.normal.has_value() != v.normal.has_value() ||
                f.tangents.has_value() != v.tangents.has_value() || f.extra.has_value() != v.extra.has_value())
                return fail("the vertices of a call carry the same attributes");
        }
        call_->vertices.push_back(v);
        return true;
    }

    bool groupLine(Line& line) {
        if (!edges_) return fail("group outside edges");
        MeshEdgeGroupDesc g;
        if (!line.take("submesh") || !line.intIn(g.submesh, 0, 0xFFFFFFFFll) || !line.take("call") ||
            !line.intIn(g.call, 0, 0xFFFFFFFFll) || !line.take("vertices") ||
            !line.intIn(g.firstVertex, 0, 0xFFFFFFFFll) || !line.intIn(g.vertexEnd, 0, 0xFFFFFFFFll) ||
            !line.take("faces") || !line.intIn(g.firstFace, 0, 0xFFFFFFFFll) || !line.intIn(g.endFace, 0, 0xFFFFFFFFll))
            return fail("group wants submesh S call C vertices A B faces F G");
        edges_->groups.push_back(g);
        return true;
    }

    bool physiqueVertex(Line& line) {
        if (!level().physique.present) return fail("pv outside physique");
        std::vector<MeshInfluenceDesc> v;
        while (!line.done()) {
            MeshInfluenceDesc i;
            float f[4];
            if (!line.intIn(i.bone, 0, 0xFFFFFFFFll) || !line.floats(f, 4)) return fail("pv wants BONE X Y Z W ...");
            i.x = f[0], i.y = f[1], i.z = f[2], i.weight = f[3];
            v.push_back(i);
        }
        level().physique.vertices.push_back(v);
        return true;
    }

    bool modelInfo(Line& line) {
        MeshModelInfoDesc& m = level().info;
        m.present = true;
        while (!line.done()) {
            if (line.take("bounds")) {
                if (!line.floats(m.bounds, 6)) return fail("bounds wants six numbers");
            } else if (line.take("distance")) {
                if (!line.intIn(m.distance, -0x80000000ll, 0x7FFFFFFF)) return fail("distance wants a number");
            } else if (line.take("lighting")) {
                if (!line.intIn(m.lighting, 0, 0xFFFFFFFFll)) return fail("lighting wants a number");
            } else if (line.take("length")) {
                if (!line.intIn(m.length, 0, 1024)) return fail("length wants 0..1024");
            } else {
                return fail("unexpected '" + line.peek() + "'");
            }
        }
        return true;
    }

    MeshPackDesc& out_;
    std::string& error_;
    int lineNo_ = 0;
    MeshListDesc* list_ = nullptr;
    MeshCallDesc* call_ = nullptr;
    MeshEdgesDesc* edges_ = nullptr;
};

}  // namespace

bool isMeshDescription(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        Line line(raw);
        if (!line.empty()) return line.take("mesh");
    }
    return false;
}

bool parseMeshPack(const std::string& text, MeshPackDesc& out, std::string& error) {
    out = MeshPackDesc{};
    return MeshParser(out, error).run(text);
}

}  // namespace levelkit
