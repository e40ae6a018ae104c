/*
 * Builds a model archive from a line-based text description. FolderParser fills a FolderDesc,
 * jointsBytes turns its joint tree and links into binary, and buildModelFolder gathers named byte
 * blocks in a list, applies the overrides and cuts, and writes what is not omitted. Mesh, light
 * and hit mesh text is kept unparsed and passed to the other builders, whose results come back as
 * entry bytes. The string table is shared: parsing and joint writing both look strings up in it
 * and may append, so it is serialised after them.
 */
#include "tools/levelkit/model_folder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "tools/levelkit/byte_writer.h"
#include "tools/levelkit/collision_map_file.h"
#include "tools/levelkit/description_line.h"
#include "tools/levelkit/file_output.h"
#include "tools/levelkit/level_archive.h"
#include "tools/levelkit/mesh_pack.h"

namespace levelkit {
namespace {

constexpr int kWriteMode = 2;
constexpr uint32_t kDefaultRotationCode = 0xB181;

struct JointDesc {
    std::string name;
    // An index into FolderDesc::joints, not a position in the written file; the two differ once
    // the tree is reordered.
    int32_t parent = -1;  // description order
    int16_t kind = -1;
    uint32_t flags = 0, rotation = kDefaultRotationCode;
    uint16_t value = 0;
    // Three rows of an identity rotation, then a zero position.
    float base[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<uint32_t> data;
    // When set, these replace the computed numbers in the record. They change only what is written
    // in the field, not the children, data or strings themselves.
    std::optional<int64_t> children, size, nameIndex, textIndex;
    std::string text;
    std::vector<int32_t> kids;
};

struct LinkLine {
    std::vector<std::string> words;  // the joint, then its targets
    // Kept because joint names in links are resolved after parsing, when the parser's own line
    // counter can no longer serve the message.
    int line;
};

// An optional section that is present but empty differs from one that is absent: an empty `anims`
// section still makes an entry.
struct FolderDesc {
    std::vector<std::string> strings;
    std::vector<JointDesc> joints;
    bool hasLinks = false;
    uint32_t linkFlag = 1;
    std::optional<uint32_t> linkCount;
    std::vector<LinkLine> links;
    std::optional<std::string> anims, materials, load, mesh, hitmesh;
    std::string lights;  // light lines, as a level's
    std::optional<std::string> hitmeshFile;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    std::vector<std::string> omitted;
    std::vector<std::pair<std::string, uint32_t>> cuts;
};

// Finds or appends, so equal strings share one index and earlier indices never move. Empty text
// gives -1 and is not added.
int32_t stringIndex(std::vector<std::string>& strings, const std::string& text) {
    if (text.empty()) return -1;
    for (size_t i = 0; i < strings.size(); ++i)
        if (strings[i] == text) return int32_t(i);
    strings.push_back(text);
    return int32_t(strings.size() - 1);
}

class FolderParser {
public:
    FolderParser(FolderDesc& out, std::string& error) : out_(out), error_(error) {}

    bool run(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        bool started = false;
        // Points at the section being collected, or is null between sections.
        std::optional<std::string>* block = nullptr;
        while (std::getline(in, raw)) {
            ++number_;
            // Inside a section lines are copied as they stand, comments and blank lines included,
            // until a line holding only `end`. No keyword is recognised there.
            if (block) {
                Line closing(raw);
                if (closing.take("end") && closing.done()) {
                    block = nullptr;
                    continue;
                }
                **block += raw + "\n";
                continue;
            }
            Line line(raw);
            if (line.empty()) continue;
            if (!started) {
                if (!line.take("modelfolder")) return fail("a model folder starts with `modelfolder`");
                started = true;
                if (!line.done()) return fail("`modelfolder` takes nothing");
                continue;
            }
            std::string keyword;
            line.word(keyword);
            if (keyword == "strings") {
                std::string w;
                while (line.word(w)) stringIndex(out_.strings, w);
            } else if (keyword == "joint") {
                if (!joint(line, raw)) return false;
            } else if (keyword == "links") {
                if (!links(line)) return false;
            } else if (keyword == "link") {
                LinkLine l{{}, number_};
                std::string w;
                if (!line.word(w) || !line.take(":")) return fail("link JOINT : TARGET ...");
                l.words.push_back(w);
                while (line.word(w)) l.words.push_back(w);
                out_.links.push_back(l);
            } else if (keyword == "anims" || keyword == "materials" || keyword == "load" || keyword == "mesh" ||
                       (keyword == "hitmesh" && line.done())) {
                if (!line.done()) return fail("`" + keyword + "` takes nothing on its line");
                std::optional<std::string>& b = keyword == "anims"       ? out_.anims
                                                : keyword == "materials" ? out_.materials
                                                : keyword == "load"      ? out_.load
                                                : keyword == "mesh"      ? out_.mesh
                                                                         : out_.hitmesh;
                if (b) return fail("a second `" + keyword + "` section");
                b = std::string();
                block = &b;
            } else if (keyword == "light") {
                // The keyword stays on the line because the collected text is later parsed as
                // level statements. Without a '#', find returns npos and substr keeps the whole
                // line.
                out_.lights += raw.substr(0, raw.find('#')) + "\n";
            } else if (keyword == "hitmesh") {
                std::string file;
                if (out_.hitmesh || out_.hitmeshFile) return fail("a second hit mesh");
                if (!line.word(file) || !line.done()) return fail("hitmesh [FILE]");
                out_.hitmeshFile = file;
            } else if (keyword == "entry") {
                std::string name;
                if (!line.word(name)) return fail("entry NAME [BYTE ...]");
                std::vector<uint8_t> bytes;
                while (!line.done()) {
                    uint8_t b;
                    if (!line.intIn(b, 0, 255)) return fail("an entry's bytes are numbers 0 to 255");
                    bytes.push_back(b);
                }
                out_.entries.emplace_back(name, bytes);
            } else if (keyword == "omit") {
                std::string name;
                if (!line.word(name) || !line.done()) return fail("omit NAME");
                out_.omitted.push_back(name);
            } else if (keyword == "cut") {
                std::string name;
                uint32_t length;
                if (!line.word(name) || !line.intIn(length, 0, INT32_MAX) || !line.done()) return fail("cut NAME LENGTH");
                out_.cuts.emplace_back(name, length);
            } else {
                return fail("'" + keyword + "' is not a model folder statement");
            }
        }
        if (!started) return fail("no `modelfolder` statement");
        if (block) return fail("a section has no `end`");
        return true;
    }

private:
    // Returns false so that a caller can report and leave in one statement.
    bool fail(const std::string& what) {
        error_ = "line " + std::to_string(number_) + ": " + what;
        return false;
    }

    // Only finished joints are in the list, so a parent must stand above its child and no joint
    // can be its own parent. This keeps the tree free of cycles, which preorder relies on. Of two
    // equal names the first wins.
    int32_t findJoint(const std::string& name) const {
        for (size_t i = 0; i < out_.joints.size(); ++i)
            if (out_.joints[i].name == name) return int32_t(i);
        return -1;
    }

    bool joint(Line& line, const std::string& raw) {
        JointDesc j;
        if (!line.name(j.name)) return fail("joint NAME ...");
        // A joint without `under` hangs on the first joint. The first one cannot name a parent, as
        // none exists yet, so it is the single root from which all the others are reached.
        if (!out_.joints.empty()) j.parent = 0;
        while (!line.done()) {
            std::string item;
            line.word(item);
            if (item == "under") {
                std::string parent;
                if (!line.name(parent)) return fail("under PARENT");
                j.parent = findJoint(parent);
                if (j.parent < 0) return fail("no joint '" + parent + "' above");
            } else if (item == "kind") {
                if (!line.intIn(j.kind, INT16_MIN, INT16_MAX)) return fail("kind takes a 16-bit number");
            } else if (item == "flags") {
                if (!line.intIn(j.flags, 0, UINT32_MAX)) return fail("flags takes a 32-bit number");
            } else if (item == "value") {
                if (!line.intIn(j.value, 0, UINT16_MAX)) return fail("value takes a 16-bit number");
            } else if (item == "rotation") {
                if (!line.intIn(j.rotation, 0, UINT32_MAX)) return fail("rotation takes a 32-bit code");
            } else if (item == "base") {
                if (!line.floats(j.base, 12)) return fail("base takes nine rotation numbers and three of position");
            } else if (item == "at") {
                // Overwrites only the position part of base, so a `base` later on the same line
                // replaces it again.
                if (!line.floats(j.base + 9, 3)) return fail("at X Y Z");
            } else if (item == "data") {
                while (!line.done()) {
                    const std::string w = line.peek();
                    if (w.rfind("s:", 0) == 0 || w.rfind("s1:", 0) == 0) {
                        // `s:TEXT` stores the string's index and `s1:TEXT` the index plus one: for
                        // the second string that is 1 or 2. With empty text they give 0xFFFFFFFF
                        // and 0.
                        const bool plusOne = w[1] == '1';
                        j.data.push_back(uint32_t(stringIndex(out_.strings, w.substr(plusOne ? 3 : 2)) + (plusOne ? 1 : 0)));
                        std::string skip;
                        line.word(skip);
                        continue;
                    }
                    int64_t v;
                    // A word that is no number ends the data and goes back to the item loop as the
                    // next item.
                    if (!line.integer(v)) break;
                    // Signed and unsigned spellings are both accepted: -1 and 4294967295 store the
                    // same word.
                    if (v < INT32_MIN || v > UINT32_MAX) return fail("a data word takes 32 bits");
                    j.data.push_back(uint32_t(v));
                }
            } else if (item == "children" || item == "size" || item == "nameindex" || item == "textindex") {
                int64_t v;
                if (!line.integer(v)) return fail(item + " takes a number");
                (item == "children" ? j.children : item == "size" ? j.size : item == "nameindex" ? j.nameIndex : j.textIndex) = v;
            } else if (item == "text") {
                // The text is cut from the raw line, up to a '#', so that its inner spaces
                // survive. It takes the rest of the line and must be the last item; trailing
                // spaces and a carriage return are dropped.
                const std::string body = raw.substr(0, raw.find('#'));
                const size_t at = body.find(" text ");
                if (at == std::string::npos) return fail("text TEXT");
                j.text = body.substr(at + 6);
                while (!j.text.empty() && (j.text.back() == ' ' || j.text.back() == '\r')) j.text.pop_back();
                break;
            } else {
                return fail("'" + item + "' is not a joint item");
            }
        }
        // Registering here fixes the string order by the description: strings used in a joint's
        // data come before its name, and the name before its text. An earlier `strings` line can
        // set another order.
        stringIndex(out_.strings, j.name);
        if (!j.text.empty()) stringIndex(out_.strings, j.text);
        out_.joints.push_back(j);
        // The parent is reached by index after the push, because push_back may move the joints.
        if (j.parent >= 0) out_.joints[size_t(j.parent)].kids.push_back(int32_t(out_.joints.size() - 1));
        return true;
    }

    bool links(Line& line) {
        out_.hasLinks = true;
        while (!line.done()) {
            std::string item;
            line.word(item);
            if (item == "flag") {
                if (!line.intIn(out_.linkFlag, 0, UINT32_MAX)) return fail("flag takes a 32-bit number");
            } else if (item == "count") {
                uint32_t n;
                if (!line.intIn(n, 0, UINT32_MAX)) return fail("count takes a 32-bit number");
                out_.linkCount = n;
            } else {
                return fail("'" + item + "' is not a links item");
            }
        }
        return true;
    }

    FolderDesc& out_;
    std::string& error_;
    int number_ = 0;
};

std::vector<uint8_t> textBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> stringsBytes(const std::vector<std::string>& strings) {
    std::vector<uint8_t> out;
    putU32(out, uint32_t(strings.size()));
    for (const std::string& s : strings) {
        putU32(out, uint32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// A parent comes before its children, and children keep their description order.
void preorder(const FolderDesc& f, int32_t joint, std::vector<int32_t>& order) {
    order.push_back(joint);
    for (int32_t kid : f.joints[size_t(joint)].kids) preorder(f, kid, order);
}

// Records hold no parent index; the order and the child counts carry the tree. Links follow the
// records, with joint names turned into written positions.
bool jointsBytes(FolderDesc& f, std::vector<uint8_t>& out, std::string& error) {
    std::vector<int32_t> order;
    if (!f.joints.empty()) preorder(f, 0, order);
    // Maps description index to written position. For A, B under A, C under A and D under B, the
    // order is A B D C, so C moves from 2 to 3 and D from 3 to 2.
    std::vector<int32_t> position(f.joints.size(), -1);
    for (size_t i = 0; i < order.size(); ++i) position[size_t(order[i])] = int32_t(i);
    for (int32_t j : order) {
        const JointDesc& d = f.joints[size_t(j)];
        // The fixed fields take 80 bytes, 48 of them the base, so a joint with 3 data words has
        // size 92. Adding a field means changing this number.
        const uint32_t size = uint32_t(80 + 4 * d.data.size());
        putU32(out, d.size ? uint32_t(*d.size) : size);
        putU32(out, 0);
        putU16(out, uint16_t(d.children ? *d.children : int64_t(d.kids.size())));
        putU16(out, uint16_t(d.kind));
        putU32(out, d.flags);
        putU16(out, d.value);
        putU16(out, 0);
        putU16(out, uint16_t(d.nameIndex ? *d.nameIndex : stringIndex(f.strings, d.name)));
        // A joint without text gets -1 here, stored as 0xFFFF.
        putU16(out, uint16_t(d.textIndex ? *d.textIndex : stringIndex(f.strings, d.text)));
        putU32(out, d.rotation);
        for (float v : d.base) putF32(out, v);
        putU32(out, 0);
        for (uint32_t w : d.data) putU32(out, w);
    }
    // Without a `links` statement the block is left out, `link` lines included.
    if (!f.hasLinks) return true;
    // Names are tried before numbers, so a joint called "3" wins over the number 3. Base 0 lets
    // strtol take hexadecimal and octal as well; a number is written as given and not mapped
    // through position.
    auto number = [&](const std::string& w, int line, int32_t& n) {
        for (size_t i = 0; i < f.joints.size(); ++i)
            if (f.joints[i].name == w) {
                n = position[i];
                return true;
            }
        char* end = nullptr;
        const long v = std::strtol(w.c_str(), &end, 0);
        if (end == w.c_str() || *end) {
            error = "line " + std::to_string(line) + ": no joint '" + w + "'";
            return false;
        }
        n = int32_t(v);
        return true;
    };
    putU32(out, f.linkFlag);
    putU32(out, f.linkCount ? *f.linkCount : uint32_t(f.links.size()));
    for (const LinkLine& l : f.links) {
        int32_t n;
        if (!number(l.words[0], l.line, n)) return false;
        putU32(out, uint32_t(n));
        putU32(out, uint32_t(l.words.size() - 1));
        for (size_t i = 1; i < l.words.size(); ++i) {
            if (!number(l.words[i], l.line, n)) return false;
            putU32(out, uint32_t(n));
        }
    }
    return true;
}

std::vector<uint8_t> readAll(GenericIO& entry) {
    std::vector<uint8_t> out;
    uint8_t block[4096];
    for (;;) {
        // Reset before each read, so a call that leaves it unset ends the loop.
        int32_t got = 0;
        entry.read(block, int32_t(sizeof block), &got);
        if (got <= 0) break;
        out.insert(out.end(), block, block + got);
    }
    return out;
}

// The entries of a mesh pack built from the section's statements.
bool meshEntries(const std::string& text, std::vector<std::pair<std::string, std::vector<uint8_t>>>& out,
                 std::string& error) {
    std::vector<uint8_t> pack;
    // The section omits its opening statement, which is added here. The pack is then reopened in
    // memory to split it into entries; nested level archives come out as single blocks of bytes.
    if (!buildMeshPack("mesh\n" + text, pack, error)) {
        error = "in the mesh section, " + error;
        return false;
    }
    ArrayIO bytes;
    bytes.write(pack.data(), int32_t(pack.size()));
    bytes.Seek(0, 0);
    MultiFile archive;
    if (!archive.open(&bytes, 0)) {
        error = "the mesh section's pack does not read back";
        return false;
    }
    for (int32_t i = 0; i < archive.numEntries(); ++i) {
        const std::string name = archive.entryName(i);
        GenericIO* entry = archive.openEntry(name.c_str());
        if (!entry) continue;
        out.emplace_back(name, readAll(*entry));
        archive.closeEntry(entry);
    }
    archive.closeArchive();
    return true;
}

bool lightEntry(const std::string& lines, std::vector<uint8_t>& out, std::string& error) {
    LevelDesc level;
    if (!parseLevel(lines, level, error)) {
        error = "in the light lines, " + error;
        return false;
    }
    ArrayIO bytes;
    MultiFile archive;
    if (!archive.open(&bytes, kWriteMode) || !writeLights(level.lights, archive, error)) return false;
    archive.closeArchive();
    bytes.Seek(0, 0);
    MultiFile back;
    GenericIO* entry = back.open(&bytes, 0) ? back.openEntry("LIGHTS2.BIN") : nullptr;
    if (!entry) {
        error = "the lights do not read back";
        return false;
    }
    out = readAll(*entry);
    back.closeEntry(entry);
    back.closeArchive();
    return true;
}

// A replaced entry keeps its place in the list and a new one goes to the end, so overriding does
// not change the archive order.
void setEntry(std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries, const std::string& name,
              std::vector<uint8_t> bytes) {
    for (auto& e : entries)
        if (e.first == name) {
            e.second = std::move(bytes);
            return;
        }
    entries.emplace_back(name, std::move(bytes));
}

}  // namespace

// The first line that is not empty decides; text with no such line gives false.
bool isModelFolderDescription(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        Line line(raw);
        if (!line.empty()) return line.take("modelfolder");
    }
    return false;
}

bool buildModelFolder(const std::string& text, const std::string& folder, std::vector<uint8_t>& out,
                      std::string& error) {
    FolderDesc f;
    if (!FolderParser(f, error).run(text)) return false;
    std::vector<uint8_t> joints;
    // Runs even without joints, since it also checks the names in links, and runs before the
    // string table is written because a lookup may append to it.
    if (!jointsBytes(f, joints, error)) return false;

    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    if (!f.strings.empty()) entries.emplace_back("STRINGS.BIN", stringsBytes(f.strings));
    if (f.anims) entries.emplace_back("ANIMS.TXT", textBytes(*f.anims));
    if (f.hitmesh) {
        std::vector<uint8_t> map;
        if (!buildCollisionMap("collision\n" + *f.hitmesh, map, error)) {
            error = "in the hit mesh, " + error;
            return false;
        }
        entries.emplace_back("HITMESH.CM", map);
    } else if (f.hitmeshFile) {
        // A path starting with '/' is used as it is; others are taken relative to the given
        // folder.
        const std::string path = (*f.hitmeshFile)[0] == '/' ? *f.hitmeshFile : folder + "/" + *f.hitmeshFile;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot read the hit mesh " + path;
            return false;
        }
        entries.emplace_back("HITMESH.CM", std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    if (!f.joints.empty()) entries.emplace_back("JOINTS2.BIN", joints);
    if (f.materials) entries.emplace_back("COLLISION.MAT", textBytes(*f.materials));
    std::vector<std::pair<std::string, std::vector<uint8_t>>> mesh;
    if (f.mesh && !meshEntries(*f.mesh, mesh, error)) return false;
    std::string loadText;
    // The mesh section may produce this entry from its material maps. Its text goes first and the
    // `load` section is appended, giving one merged entry.
    for (auto& [name, bytes] : mesh)
        if (name == "VORN_LOAD.GOD") loadText.assign(bytes.begin(), bytes.end());
    if (f.load) loadText += *f.load;
    if (!loadText.empty()) entries.emplace_back("VORN_LOAD.GOD", textBytes(loadText));
    if (!f.lights.empty()) {
        // Lights may come from one source only; without this check the mesh section's entry would
        // silently replace the one made here.
        for (auto& [name, bytes] : mesh)
            if (name == "LIGHTS2.BIN") {
                error = "lights both in the mesh section and outside it";
                return false;
            }
        std::vector<uint8_t> lights;
        if (!lightEntry(f.lights, lights, error)) return false;
        entries.emplace_back("LIGHTS2.BIN", lights);
    }
    for (auto& [name, bytes] : mesh)
        if (name != "VORN_LOAD.GOD") setEntry(entries, name, std::move(bytes));
    // Explicit entries come after all generated ones and so override them. Of several with one
    // name the last wins.
    for (auto& [name, bytes] : f.entries) setEntry(entries, name, bytes);
    for (const auto& [name, length] : f.cuts) {
        bool found = false;
        for (auto& e : entries)
            if (e.first == name) {
                found = true;
                // A cut only shortens: length 10 leaves 10 of 24 bytes, while a 6-byte entry stays
                // whole. It acts on the final bytes, overrides included.
                if (e.second.size() > length) e.second.resize(length);
            }
        if (!found) {
            error = "cut " + name + ": no such entry";
            return false;
        }
    }

    ArrayIO bytes;
    MultiFile archive;
    if (!archive.open(&bytes, kWriteMode)) {
        error = "cannot start the archive";
        return false;
    }
    for (const auto& [name, data] : entries) {
        bool omitted = false;
        // Omission is applied last, so a cut may still name an omitted entry, and an omitted name
        // that matches nothing has no effect.
        for (const std::string& o : f.omitted) omitted = omitted || o == name;
        if (omitted) continue;
        GenericIO* entry = archive.writeEntry(name.c_str(), 0);
        if (!entry) {
            error = "cannot write the entry " + name;
            return false;
        }
        if (!data.empty()) entry->write(data.data(), int32_t(data.size()));
        archive.closeEntry(entry);
    }
    archive.closeArchive();
    // Assigned only on success; every earlier return leaves the caller's bytes unchanged.
    out.assign(bytes.buffer(), bytes.buffer() + bytes.Size());
    return true;
}

bool buildModelFolderFile(const std::string& text, const char* descriptionPath, const char* path,
                          std::string& error) {
    std::string folder = descriptionPath;
    const size_t slash = folder.find_last_of('/');
    // "a/b/c.txt" gives "a/b" and "c.txt" gives ".". For "/c.txt" the folder is empty, and joining
    // with '/' still leads to the root.
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    std::vector<uint8_t> bytes;
    if (!buildModelFolder(text, folder, bytes, error)) return false;
    // The target is written only once the whole archive is built, so a bad description does not
    // touch an existing file.
    return writeFile(path, bytes, error);
}

}  // namespace levelkit
