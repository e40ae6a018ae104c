// Game scripts on the framework's game object: files compiled and their
// functions registered, "BaseGame::" calls falling back to the global
// functions, the compiled-record walk over damaged output, and the global
// script functions with their conventions.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/script_value.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/compiled_records.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/script_functions.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace {

class ScriptGame : public qx_Game {
public:
    bool createDisplay(int, int, int) override { return false; }
};

// A kernel, the framework's functions, a game object and one thread.
struct ScriptScope {
    ScriptScope() {
        v_ScriptKernel_initialize();
        registerFrameworkScriptFunctions();
        game = u_RefPtr<qx_Game>::adopt(new ScriptGame);
        cell = v_ScriptKernel_newThread();
    }
    ~ScriptScope() {
        if (cell) u_Refcount_deref(*cell);
        game.reset();
        v_ScriptKernel_shutdown();
    }
    v_ScriptValue* result() { return v_ScriptThread_getResult(*cell); }
    // A thread runs one script call: the next takes a new one.
    void freshThread() {
        u_Refcount_deref(*cell);
        cell = v_ScriptKernel_newThread();
    }
    bool call(const char* name, std::vector<v_ScriptValue> args) {
        return v_ScriptObject__sGlobalCall(name, int(args.size()), args.data(), *cell);
    }

    u_RefPtr<qx_Game> game;
    v_ScriptThread** cell = nullptr;
};

v_ScriptValue num(float n) {
    v_ScriptValue v;
    v.setNumber(n);
    return v;
}
v_ScriptValue vec(float x, float y, float z, float w = 1) {
    v_ScriptValue v;
    v.setVector4(x, y, z, w);
    return v;
}
v_ScriptValue str(const char* s) {
    v_ScriptValue v;
    v.setString(s);
    return v;
}

std::string record(const std::string& body, size_t start) {
    std::string r(1, 'F');
    uint32_t end = uint32_t(start + 5 + body.size());
    for (int i = 0; i < 4; ++i) r += char(end >> (8 * i));
    return r + body;
}

}  // namespace

TEST(GameScripts, FileFunctionsAreRegisteredAndBaseGameCallsFallBackToGlobals) {
    ScriptScope s;
    ScratchFolder scratch("game-scripts");
    std::string path = scratch.path() + "/game.scr";
    std::ofstream(path) << "float BaseGame::twice(float x) {\n    return x * 2;\n}\n";
    EXPECT_TRUE(s.game->compileScriptFile(path.c_str()));
    EXPECT_TRUE(s.game->compileScriptFile(path.c_str()));  // again: replaces, one function

    v_ScriptValue arg = num(21);
    ASSERT_TRUE(s.game->scriptCall("twice", 1, &arg, s.cell));
    EXPECT_FLOAT_EQ(s.result()->payload.number, 42);
    // No "BaseGame::sin": the global sin answers.
    v_ScriptValue degrees = num(90);
    ASSERT_TRUE(s.game->scriptCall("sin", 1, &degrees, s.cell));
    EXPECT_NEAR(s.result()->payload.number, 57.29578f, 1e-4);

    EXPECT_FALSE(s.game->compileScriptFile((scratch.path() + "/missing.scr").c_str()));
    EXPECT_FALSE(s.game->compileScriptFile(""));
    std::ofstream(scratch.path() + "/bad.scr") << "float BaseGame::broken( {\n";
    EXPECT_FALSE(s.game->compileScriptFile((scratch.path() + "/bad.scr").c_str()));
    const char text[] = "float BaseGame::thrice(float x) { return x * 3; }";
    EXPECT_TRUE(s.game->compileScript(text, int(sizeof text - 1), "inline"));
    s.freshThread();
    ASSERT_TRUE(s.game->scriptCall("thrice", 1, &arg, s.cell));
    EXPECT_FLOAT_EQ(s.result()->payload.number, 63);
    EXPECT_FALSE(s.game->compileScript("", 0, nullptr));
    s.freshThread();
    EXPECT_FALSE(s.game->scriptCall("noSuchFunction", 0, nullptr, s.cell));
    EXPECT_FALSE(s.game->scriptSetValue("x", &arg));
    EXPECT_TRUE(s.game->scriptIsKindOf("BaseGame"));
    EXPECT_FALSE(s.game->scriptIsKindOf("basegame"));
}

// Each record must end after its header and inside the output.
TEST(GameScripts, CompiledRecordWalkStopsAtADamagedRecord) {
    std::string two = record("abc", 0);
    two += record("de", two.size());
    std::vector<CompiledRecord> records;
    ASSERT_TRUE(splitCompiledRecords(two.data(), two.size(), records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::string(records[0].body, records[0].length), "abc");
    EXPECT_EQ(std::string(records[1].body, records[1].length), "de");

    struct Case {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"cut inside the header", two.substr(0, 11)},
        {"end past the output", two.substr(0, two.size() - 1)},
        {"end before its header", std::string("F\x02\0\0\0xx", 7)},
        {"end at its own start", std::string("F\0\0\0\0", 5)},
        {"end far past", std::string("F\xff\xff\xff\xff", 5)},
    };
    for (const Case& c : damaged) {
        EXPECT_FALSE(splitCompiledRecords(c.bytes.data(), c.bytes.size(), records)) << c.what;
        EXPECT_TRUE(records.empty()) << c.what;
    }
    EXPECT_TRUE(splitCompiledRecords(nullptr, 0, records));
    EXPECT_TRUE(records.empty());
}

// The functions' cases, one row each: the arguments and the number or
// vector expected (or a refusal, which leaves the result as it was).
TEST(GlobalScriptFunctions, Cases) {
    ScriptScope s;
    struct Case {
        const char* name;
        std::vector<v_ScriptValue> args;
        bool ok;
        std::vector<float> expect;  // one number, or x y z w
    };
    const float nan = std::nanf("");
    std::vector<Case> cases;
    cases.push_back({"vec3", {num(1), str("x"), num(3)}, true, {1, 0, 3, 1}});
    cases.push_back({"vec3", {num(1), num(2)}, false, {}});
    cases.push_back({"vec3_normalize", {vec(0, 0, 0, 5)}, true, {0, 0, 0, 1}});
    cases.push_back({"vec3_normalize", {vec(3, 0, 4, 0)}, true, {0.6f, 0, 0.8f, 1}});
    cases.push_back({"vec3_normalize", {num(3)}, false, {}});
    cases.push_back({"vec3_cross", {vec(1, 0, 0), vec(0, 1, 0)}, true, {0, 0, 1, 1}});
    cases.push_back({"vec3_negate", {vec(1, -2, 3, 9)}, true, {-1, 2, -3, 1}});
    cases.push_back({"vec3_dot", {vec(1, 2, 3), vec(4, 5, 6)}, true, {32}});
    cases.push_back({"vec3_mag", {vec(3, 4, 0)}, true, {5}});
    cases.push_back({"vec3_distance", {vec(1, 1, 1), vec(4, 5, 1)}, true, {5}});
    cases.push_back({"vec3_sum_of_squares_to", {vec(1, 1, 1), vec(4, 5, 1)}, true, {25}});
    cases.push_back({"vec3_sum_of_squares", {vec(1, 2, 2)}, true, {9}});
    cases.push_back({"vec3_compare", {vec(1, 2, 3, 0), vec(1, 2, 3, 7)}, true, {1}});
    cases.push_back({"vec3_compare", {vec(1, 2, nan), vec(1, 2, nan)}, true, {0}});
    cases.push_back({"plane_dot", {vec(0, 0, 1, -2), vec(5, 5, 7, 9)}, true, {5}});
    cases.push_back({"quat_rot_vector", {vec(0, 0, 2), num(180)}, true, {0, 0, 2, 0}});
    cases.push_back({"quat_rot_vector", {num(180), vec(0, 0, 2)}, false, {}});
    cases.push_back({"vec3_dot_angle", {vec(0, 1, 0), vec(0, 0, 1)}, true, {90}});
    cases.push_back({"vec3_dot_angle", {vec(5, 1, 0), vec(-3, 1, 0)}, true, {0}});
    // Degrees in and degrees out, the square root included.
    cases.push_back({"sin", {num(90)}, true, {57.29578f}});
    cases.push_back({"cos", {num(0)}, true, {57.29578f}});
    cases.push_back({"tan", {num(45)}, true, {57.29578f}});
    cases.push_back({"atan", {num(1)}, true, {0.99990f}});
    cases.push_back({"asin", {num(1)}, true, {1.00005f}});
    cases.push_back({"acos", {num(1)}, true, {88.99995f}});
    cases.push_back({"sqrt", {num(4)}, true, {15.13879f}});
    cases.push_back({"sqrt", {num(-4)}, true, {nan}});
    cases.push_back({"sin", {str("90")}, false, {}});
    cases.push_back({"sin", {num(1), num(2)}, false, {}});
    cases.push_back({"is_kind_of", {str("a"), str("b")}, false, {}});
    for (Case& c : cases) {
        s.result()->setNumber(-777);
        EXPECT_EQ(s.call(c.name, c.args), c.ok) << c.name;
        v_ScriptValue* r = s.result();
        if (!c.ok) {
            EXPECT_EQ(r->type, v_ScriptValue::Number) << c.name;
            EXPECT_EQ(r->payload.number, -777) << c.name << ": a refusal writes nothing";
        } else if (c.expect.size() == 1) {
            ASSERT_EQ(r->type, v_ScriptValue::Number) << c.name;
            if (std::isnan(c.expect[0]))
                EXPECT_TRUE(std::isnan(r->payload.number)) << c.name;
            else
                EXPECT_NEAR(r->payload.number, c.expect[0], 1e-4) << c.name;
        } else {
            ASSERT_EQ(r->type, v_ScriptValue::Vector) << c.name;
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(r->payload.v[i], c.expect[size_t(i)], 1e-5) << c.name << " " << i;
        }
    }
}

// The game object is a script object: is_kind_of asks it in either order;
// an object value without an object gives 0.
TEST(GlobalScriptFunctions, KindOfAsksTheObjectInEitherOrder) {
    ScriptScope s;
    v_ScriptValue game;
    game.setObject(s.game.get());
    EXPECT_TRUE(s.call("is_kind_of", {game, str("BaseGame")}));
    EXPECT_EQ(s.result()->payload.number, 1);
    EXPECT_TRUE(s.call("is_kind_of", {str("BaseGame"), game}));
    EXPECT_EQ(s.result()->payload.number, 1);
    EXPECT_TRUE(s.call("is_kind_of", {game, str("Model")}));
    EXPECT_EQ(s.result()->payload.number, 0);
    v_ScriptValue none;
    none.type = v_ScriptValue::Handle;
    EXPECT_TRUE(s.call("is_kind_of", {none, str("BaseGame")}));
    EXPECT_EQ(s.result()->payload.number, 0);
}
