// The description reader: the receiver calls that a description text makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/parse.h"
#include "vorn2/streams.h"

namespace {

std::string describe(const v_GODValue& value, int32_t kind) {
    char number[64];
    if (kind == 1) {
        std::snprintf(number, sizeof number, "%g", double(value.number));
        return number;
    }
    if (kind >= 2 && kind <= 4) return std::string("'") + value.text + "'";
    return "?";
}

// Writes every call it receives into a shared transcript; refuses children
// whose type name is listed.
class Recorder final : public v_GODFileObject {
public:
    Recorder(std::string name, std::vector<std::string>& log, std::vector<std::unique_ptr<Recorder>>& pool,
             const std::vector<std::string>& refused)
        : name_(std::move(name)), log_(log), pool_(pool), refused_(refused) {}

    void begin() override { log_.push_back(name_ + ".begin"); }
    void end() override { log_.push_back(name_ + ".end"); }
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override {
        log_.push_back(name_ + ".set " + name + " " + describe(*value, kind) + " " + std::to_string(kind));
    }
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override {
        std::string line = name_ + ".call " + name + " " + std::to_string(count);
        for (int32_t i = 0; i < count; ++i)
            line.append(" ").append(describe(values[i], kinds[i])).append(":").append(std::to_string(kinds[i]));
        log_.push_back(line);
    }
    v_GODFileObject* createChild(const char* type, const char* label) override {
        log_.push_back(name_ + ".create " + type + " '" + label + "'");
        for (const std::string& r : refused_)
            if (r == type) return nullptr;
        pool_.push_back(std::make_unique<Recorder>(type, log_, pool_, refused_));
        return pool_.back().get();
    }
    void addChild(v_GODFileObject* child) override {
        log_.push_back(name_ + ".add " + static_cast<Recorder*>(child)->name_);
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::vector<std::unique_ptr<Recorder>>& pool_;
    const std::vector<std::string>& refused_;
};

class Symbols : public v_GODFileSymbolTable {
public:
    bool lookup(int32_t* kind, v_GODValue* value, const char* name) override {
        auto n = numbers.find(name);
        if (n != numbers.end()) {
            *kind = 1;
            value->number = n->second;
            return true;
        }
        auto t = texts.find(name);
        if (t == texts.end()) return false;
        *kind = t->second.first;
        value->text = t->second.second.c_str();
        return true;
    }
    std::map<std::string, float> numbers;
    std::map<std::string, std::pair<int32_t, std::string>> texts;
};

struct Reading {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Recorder>> pool;
    std::vector<std::string> refused;
    Recorder root{"root", log, pool, refused};
};

std::vector<std::string> read(const std::string& text, int32_t mode = 0, std::vector<std::string> refused = {}) {
    Reading r;
    r.refused = std::move(refused);
    GodFileReader reader;
    reader.mode = mode;
    reader.sourceName = "test.god";
    testing::internal::CaptureStdout();
    reader.readBuffer(&r.root, text.data(), int32_t(text.size()));
    testing::internal::GetCapturedStdout();
    return r.log;
}

using Log = std::vector<std::string>;

class GodReader : public testing::Test {
protected:
    void SetUp() override { parseClearScriptHeaders(); }
    void TearDown() override { GodFileReader::setCurrentSymbolTable(nullptr); }
};

TEST_F(GodReader, PropertiesAndCalls) {
    EXPECT_EQ(read("a = 1\nb = \"x\""), (Log{"root.begin", "root.set a 1 1", "root.set b 'x' 4", "root.end"}));
    EXPECT_EQ(read("f(1, name, \"s\")\ng()"),
              (Log{"root.begin", "root.call f 3 1:1 'name':2 's':4", "root.call g 0", "root.end"}));
    EXPECT_EQ(read("v = -2.5 w = flag"), (Log{"root.begin", "root.set v -2.5 1", "root.set w 'flag' 2", "root.end"}));
    EXPECT_EQ(read(""), (Log{"root.begin", "root.end"}));
}

TEST_F(GodReader, NestedObjects) {
    EXPECT_EQ(read("@Layer \"base\" { p = 1 }"),
              (Log{"root.begin", "root.create Layer 'base'", "Layer.begin", "Layer.set p 1 1", "Layer.end",
                   "root.add Layer", "root.end"}));
    EXPECT_EQ(read("@Layer { }"),
              (Log{"root.begin", "root.create Layer ''", "Layer.begin", "Layer.end", "root.add Layer", "root.end"}));
    // A refused child is skipped with everything inside it.
    EXPECT_EQ(read("@Skip { a = 1 @In { b = 2 } @In2 \"l\" { f(1) } c = 3 }\nafter = 4", 0, {"Skip"}),
              (Log{"root.begin", "root.create Skip ''", "root.set after 4 1", "root.end"}));
}

TEST_F(GodReader, ARecordFile) {
    EXPECT_EQ(read("*MESH 3 {\n *VERTS 1, 2 x\n *EMPTY\n}\n*TOP", 1),
              (Log{"root.begin", "root.create MESH '3'", "MESH.begin", "MESH.call VERTS 3 1:1 2:1 'x':2",
                   "MESH.call EMPTY 0", "MESH.end", "root.add MESH", "root.call TOP 0", "root.end"}));
}

TEST_F(GodReader, SymbolTable) {
    Symbols symbols;
    symbols.numbers["RED"] = 0.5f;
    symbols.texts["NAME"] = {4, "from table"};
    symbols.texts["KIND"] = {3, "Light"};
    symbols.texts["ODD"] = {9, "ignored"};
    GodFileReader::setCurrentSymbolTable(&symbols);
    EXPECT_EQ(read("color = RED\nlabel = NAME\nt = KIND\no = ODD\nu = unknown\nf(RED, NAME)"),
              (Log{"root.begin", "root.set color 0.5 1", "root.set label 'from table' 4", "root.set t 'Light' 3",
                   "root.set o ? 9", "root.set u 'unknown' 2", "root.call f 2 0.5:1 'from table':4", "root.end"}));
    // Names are identifiers too.
    EXPECT_EQ(read("NAME = 1"), (Log{"root.begin", "root.set from table 1 1", "root.end"}));
    // A reader keeps the table that was current when it was made.
    GodFileReader before;
    GodFileReader::setCurrentSymbolTable(nullptr);
    Reading r;
    std::string text = "c = RED";
    before.readBuffer(&r.root, text.data(), int32_t(text.size()));
    EXPECT_EQ(r.log, (Log{"root.begin", "root.set c 0.5 1", "root.end"}));
}

TEST_F(GodReader, NothingIsDeliveredForABadText) {
    EXPECT_EQ(read("a = 1\n@Bad{}"), Log{});
    Reading r;
    GodFileReader reader;
    testing::internal::CaptureStdout();
    reader.readFile(&r.root, "/nonexistent/vorn/x.god", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r.log, Log{});
}

TEST_F(GodReader, FilesAndStreams) {
    ScratchFolder scratch("god");
    std::string name = scratch.file("x.god");
    std::ofstream(name, std::ios::binary) << "skipped\n@A { x = 1 }\n";
    Reading r;
    GodFileReader reader;
    reader.readFile(&r.root, name.c_str(), 8);
    EXPECT_EQ(r.log, (Log{"root.begin", "root.create A ''", "A.begin", "A.set x 1 1", "A.end", "root.add A",
                          "root.end"}));

    GenericIORef* stream = new_ArrayIO(true, 64);
    std::string text = "ignored y = 2";
    GenericOI_write(stream, text.data(), int32_t(text.size()));
    GenericOI_Seek(stream, 8, 0);
    Reading s;
    reader.readStream(&s.root, stream);
    EXPECT_EQ(s.log, (Log{"root.begin", "root.set y 2 1", "root.end"}));
    delete_GenericIO(stream);
}

TEST_F(GodReader, AFullDescription) {
    Symbols symbols;
    symbols.numbers["HALF"] = 0.5f;
    symbols.texts["DEFAULT_SKIN"] = {4, "skins/base.tga"};
    GodFileReader::setCurrentSymbolTable(&symbols);
    const char* text = R"(// a model type
name = "soldier"
health = 100
@Model "body" {
    mesh = "soldier.mesh"
    scale(1, 1, HALF)
    @Skin { texture = DEFAULT_SKIN }
    @Editor { hidden = true @Note { text = "x" } }
    @Joint "head" { offset(0, 1.5, 0) }
}
@Sound "step" { file = "step.wav" volume = HALF }
tags(enemy, "loud", 3)
)";
    EXPECT_EQ(read(text, 0, {"Editor", "Sound"}),
              (Log{"root.begin",
                   "root.set name 'soldier' 4",
                   "root.set health 100 1",
                   "root.create Model 'body'",
                   "Model.begin",
                   "Model.set mesh 'soldier.mesh' 4",
                   "Model.call scale 3 1:1 1:1 0.5:1",
                   "Model.create Skin ''",
                   "Skin.begin",
                   "Skin.set texture 'skins/base.tga' 4",
                   "Skin.end",
                   "Model.add Skin",
                   "Model.create Editor ''",
                   "Model.create Joint 'head'",
                   "Joint.begin",
                   "Joint.call offset 3 0:1 1.5:1 0:1",
                   "Joint.end",
                   "Model.add Joint",
                   "Model.end",
                   "root.add Model",
                   "root.create Sound 'step'",
                   "root.call tags 3 'enemy':2 'loud':4 3:1",
                   "root.end"}));
}

struct Walk {
    Reading r;
    std::string log;
};

Walk walk(const std::string& tokens) {
    Walk w;
    GodFileReader reader;
    reader.sourceName = "damaged";
    testing::internal::CaptureStdout();
    reader.deliver(&w.r.root, reinterpret_cast<const uint8_t*>(tokens.data()), tokens.size());
    w.log = testing::internal::GetCapturedStdout();
    return w;
}

TEST_F(GodReader, DamagedStreamsStopTheWalk) {
    std::string longText(600, 'x');
    struct Case {
        std::string tokens;
        Log calls;
        bool logged;
    } cases[] = {
        {std::string("\x40\x02" "a\0\x01" "2", 6), {"root.begin", "root.end"}, true},
        {std::string("\x40\x02", 2) + longText + std::string(1, '\0') + std::string("\x01" "1\0", 3),
         {"root.begin", "root.end"},
         true},
        {std::string("\x40\x02", 2) + std::string(300, 'n') + std::string("\0\x01" "1\0", 4),
         {"root.begin", "root.end"},
         true},
        // Unknown kinds are dropped; a structural kind where a value belongs
        // is delivered with its kind.
        {std::string("\x7f\x40\x02p\0\x42", 6), {"root.begin", "root.set p ? 66", "root.end"}, false},
        {std::string("\x43\x02l\0\x41\x01" "5\0", 8), {"root.begin", "root.call l 2 ?:65 5:1", "root.end"}, false},
    };
    for (const Case& c : cases) {
        Walk w = walk(c.tokens);
        EXPECT_EQ(w.r.log, c.calls);
        EXPECT_EQ(!w.log.empty(), c.logged) << w.log;
    }
    // Objects nested beyond the reader's depth stop it; every child still
    // gets its end and is handed over.
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += std::string("\x41\x03" "o\0", 4);
    Walk w = walk(deep);
    EXPECT_EQ(w.r.log.size(), 2u + 4u * GodFileReader::kMaxDepth);
    EXPECT_EQ(w.log, "Error: objects nested too deep in the description damaged\n");
}

}  // namespace
