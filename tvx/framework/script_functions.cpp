#include "tvx/framework/script_functions.h"

#include <cmath>
#include <cstring>

#include "engine/runtime/shared/script_value.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tools.h"
#include "vorn2/script.h"
#include "vorn2/wire_world.h"

namespace {

using Value = v_ScriptValue;

v_ScriptValue* resultOf(v_ScriptThread** thread) {
    return thread && *thread ? v_ScriptThread_getResult(*thread) : nullptr;
}

bool isVector(const Value& v) { return v.type == Value::Vector; }
bool isNumber(const Value& v) { return v.type == Value::Number; }

double vx(const Value& v) { return v.payload.v[0]; }
double vy(const Value& v) { return v.payload.v[1]; }
double vz(const Value& v) { return v.payload.v[2]; }

bool number(v_ScriptThread** thread, double n) {
    Value* r = resultOf(thread);
    if (!r) return false;
    r->setNumber(float(n));
    return true;
}

bool vector(v_ScriptThread** thread, double x, double y, double z) {
    Value* r = resultOf(thread);
    if (!r) return false;
    r->setVector(float(x), float(y), float(z));
    return true;
}

// Exactly `count` vectors.
bool vectors(int count, const Value* args, int wanted) {
    if (count != wanted || !args) return false;
    for (int i = 0; i < count; ++i)
        if (!isVector(args[i])) return false;
    return true;
}

bool oneNumber(int count, const Value* args) { return count == 1 && args && isNumber(args[0]); }

// The numeric functions' shared rule: the argument read as degrees, the
// result given in degrees, whatever the function.
template <double (*F)(double)>
bool degrees(int count, Value* args, v_ScriptThread** thread) {
    if (!oneNumber(count, args)) return false;
    double y = double(args[0].payload.number) * double(0.0055555557f) * 3.141592653589793;
    return number(thread, 57.29577951308232 * F(y));
}

double arcTangent(double y) { return std::atan2(y, 1.0); }
double sine(double y) { return std::sin(y); }
double cosine(double y) { return std::cos(y); }
double tangent(double y) { return std::tan(y); }
double arcSine(double y) { return std::asin(y); }
double arcCosine(double y) { return std::acos(y); }
double root(double y) { return std::sqrt(y); }

bool getElapsed(int, Value*, v_ScriptThread** thread) {
    qx_Game* game = qx_Game::getGame();
    return number(thread, game && game->isBound() ? wire_World_elapsedGame(game->world()) : 0.0);
}

bool makeVec3(int count, Value* args, v_ScriptThread** thread) {
    if (count != 3 || !args) return false;
    auto c = [](const Value& v) { return isNumber(v) ? double(v.payload.number) : 0.0; };
    return vector(thread, c(args[0]), c(args[1]), c(args[2]));
}

bool dotAngle(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 2)) return false;
    vec3 a{float(vx(args[0])), float(vy(args[0])), float(vz(args[0]))};
    vec3 b{float(vx(args[1])), float(vy(args[1])), float(vz(args[1]))};
    return number(thread, double(Tools::angleInPlane(a, b, 0)) * 180.0 * 0.3183098861837907);
}

bool dot(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 2)) return false;
    return number(thread, vx(args[0]) * vx(args[1]) + vy(args[0]) * vy(args[1]) + vz(args[0]) * vz(args[1]));
}

double magnitude(const Value& a) { return std::sqrt(vx(a) * vx(a) + vy(a) * vy(a) + vz(a) * vz(a)); }

bool normalize(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 1)) return false;
    double m = magnitude(args[0]);
    if (m == 0) return vector(thread, vx(args[0]), vy(args[0]), vz(args[0]));
    double k = 1.0 / m;
    return vector(thread, vx(args[0]) * k, vy(args[0]) * k, vz(args[0]) * k);
}

bool negate(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 1)) return false;
    return vector(thread, -vx(args[0]), -vy(args[0]), -vz(args[0]));
}

bool mag(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 1)) return false;
    return number(thread, magnitude(args[0]));
}

bool cross(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 2)) return false;
    const Value &a = args[0], &b = args[1];
    return vector(thread, vy(a) * vz(b) - vz(a) * vy(b), vz(a) * vx(b) - vx(a) * vz(b),
                  vx(a) * vy(b) - vy(a) * vx(b));
}

double squaresTo(const Value& a, const Value& b) {
    double x = vx(a) - vx(b), y = vy(a) - vy(b), z = vz(a) - vz(b);
    return x * x + y * y + z * z;
}

bool distance(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 2)) return false;
    return number(thread, std::sqrt(squaresTo(args[0], args[1])));
}

bool sumOfSquaresTo(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 2)) return false;
    return number(thread, squaresTo(args[0], args[1]));
}

bool sumOfSquares(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 1)) return false;
    const Value& a = args[0];
    return number(thread, vx(a) * vx(a) + vy(a) * vy(a) + vz(a) * vz(a));
}

bool compare(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 2)) return false;
    const float *a = args[0].payload.v, *b = args[1].payload.v;
    return number(thread, a[0] == b[0] && a[1] == b[1] && a[2] == b[2] ? 1.0 : 0.0);
}

bool planeDot(int count, Value* args, v_ScriptThread** thread) {
    if (!vectors(count, args, 2)) return false;
    const Value &p = args[0], &q = args[1];
    return number(thread, vx(p) * vx(q) + vy(p) * vy(q) + vz(p) * vz(q) + double(p.payload.v[3]));
}

bool quatRotVector(int count, Value* args, v_ScriptThread** thread) {
    if (count != 2 || !args || !isVector(args[0]) || !isNumber(args[1])) return false;
    double h = double(args[1].payload.number) * double(0.0055555557f) * 3.141592653589793 * 0.5;
    double s = std::sin(h), c = std::cos(h);
    Value* r = resultOf(thread);
    if (!r) return false;
    r->setVector4(float(vx(args[0]) * s), float(vy(args[0]) * s), float(vz(args[0]) * s), float(c));
    return true;
}

bool isKindOf(int count, Value* args, v_ScriptThread** thread) {
    if (count != 2 || !args) return false;
    int object = args[0].type == Value::Handle && args[1].type == Value::String   ? 0
                 : args[1].type == Value::Handle && args[0].type == Value::String ? 1
                                                                                  : -1;
    if (object < 0) return false;
    v_ScriptObject* o = args[object].getObject();
    const char* name = args[1 - object].payload.text;
    return number(thread, o && o->table && o->table->isType(o, name ? name : "") ? 1.0 : 0.0);
}

bool getThisThread(int, Value*, v_ScriptThread** thread) {
    Value* r = resultOf(thread);
    if (!r) return false;
    r->setObject(v_ScriptThread_getThisScriptObject(*thread));
    return true;
}

struct Row {
    const char* name;
    ScriptGlobalFunction function;
};

constexpr Row kFunctions[] = {
    {"get_elapsed", getElapsed},
    {"vec3", makeVec3},
    {"vec3_dot_angle", dotAngle},
    {"vec3_dot", dot},
    {"vec3_normalize", normalize},
    {"vec3_negate", negate},
    {"vec3_mag", mag},
    {"vec3_cross", cross},
    {"vec3_distance", distance},
    {"vec3_sum_of_squares_to", sumOfSquaresTo},
    {"vec3_sum_of_squares", sumOfSquares},
    {"vec3_compare", compare},
    {"plane_dot", planeDot},
    {"quat_rot_vector", quatRotVector},
    {"acos", degrees<arcCosine>},
    {"asin", degrees<arcSine>},
    {"atan", degrees<arcTangent>},
    {"cos", degrees<cosine>},
    {"sin", degrees<sine>},
    {"tan", degrees<tangent>},
    {"sqrt", degrees<root>},
    {"is_kind_of", isKindOf},
    {"get_this_thread", getThisThread},
};

}  // namespace

void registerFrameworkScriptFunctions() {
    for (const Row& row : kFunctions) v_ScriptObject_registerGlobalFunction(row.name, row.function);
}
