// The level as the script object "Scene": its settings as values and its
// seven methods, and the global functions and values of every script.
#include <cmath>
#include <cstdio>
#include <string_view>

#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/framework/script_answers.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"
#include "vorn2/wire_world.h"

namespace {

// The casts are unchecked, so the functions below may only be called on a level's script object.
tvx_Scene* sceneOf(v_ScriptObject* self) { return static_cast<tvx_Scene*>(static_cast<qx_Scene*>(self)); }

// Success also guarantees text that is not null, so callers use it without a further test.
bool oneString(int count, const v_ScriptValue* args) {
    return count == 1 && args && args[0].type == v_ScriptValue::String && args[0].payload.text;
}

bool oneNumber(int count, const v_ScriptValue* args) {
    return count == 1 && args && args[0].type == v_ScriptValue::Number;
}

// Arguments are ignored, and without a place for the result the call still succeeds.
bool getLevelName(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    if (v_ScriptValue* result = resultOf(thread)) result->setString(sceneOf(self)->levelTitle.c_str());
    return true;
}

// A wrong argument count or type returns false and leaves the level unchanged, as in the other
// setters.
bool setLevelName(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (!oneString(count, args)) return false;
    sceneOf(self)->levelTitle = args[0].payload.text;
    return true;
}

bool addAmbientSound(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (!oneString(count, args)) return false;
    // The name is only added to the list; nothing is played here, and a name given twice is stored
    // twice.
    sceneOf(self)->ambientSounds.emplace_back(args[0].payload.text);
    return true;
}

bool setDeadBodyMax(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (!oneNumber(count, args)) return false;
    // Lowering the limit removes nothing at once: addDeadBody trims the list when the next body
    // arrives, and treats a negative limit as 0.
    sceneOf(self)->deadBodyMax = tvx_Scene::wholeNumber(args[0].payload.number);
    return true;
}

bool getDeadBodyMax(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    // Script numbers are floats, so whole values are exact only up to 16777216.
    answerNumber(thread, float(sceneOf(self)->deadBodyMax));
    return true;
}

bool getDeadBodyExpireTime(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    answerNumber(thread, float(sceneOf(self)->deadBodyExpireTime));
    return true;
}

bool setDeadBodyExpireTime(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (!oneNumber(count, args)) return false;
    sceneOf(self)->deadBodyExpireTime = tvx_Scene::wholeNumber(args[0].payload.number);
    return true;
}

// ---- globals

bool globalFloor(int count, v_ScriptValue* args, v_ScriptThread** thread) {
    // Rounding goes toward minus infinity, so -1.5 gives -2.
    if (!oneNumber(count, args)) return false;
    answerNumber(thread, std::floor(args[0].payload.number));
    return true;
}

bool globalRandomFloat(int, v_ScriptValue*, v_ScriptThread** thread) {
    // The number comes from the shared generator, so each call also moves on the sequence for its
    // other users.
    answerNumber(thread, randomUnitFloat(qx_Random::shared()));
    return true;
}

// The text goes to the log as it is, never as a format.
bool globalSlog(int count, v_ScriptValue* args, v_ScriptThread**) {
    // A wrong argument count prints nothing yet still succeeds, unlike the functions above that
    // check their arguments; so does a value of another type, such as a handle.
    if (count != 1 || !args) return true;
    const v_ScriptValue& v = args[0];
    if (v.type == v_ScriptValue::String) {
        slog("%s", v.payload.text ? v.payload.text : "");
    } else if (v.type == v_ScriptValue::Vector) {
        slog("(%g,%g,%g)", double(v.payload.v[0]), double(v.payload.v[1]), double(v.payload.v[2]));
    } else if (v.type == v_ScriptValue::Number) {
        // %g keeps six significant digits, so 1234567 is logged as 1.23457e+06.
        slog("%g", double(v.payload.number));
    }
    return true;
}

bool globalCompareHandles(int count, v_ScriptValue* args, v_ScriptThread** thread) {
    if (count != 2 || !args) return false;
    // Handles are equal when they name the same object. Two numbers or strings answer 0 even when
    // their values match; only a wrong argument count fails the call.
    const bool same = args[0].type == v_ScriptValue::Handle && args[1].type == v_ScriptValue::Handle &&
                      args[0].object == args[1].object;
    answerNumber(thread, same ? 1.0f : 0.0f);
    return true;
}

// Without a game the script gets a default value instead of an error.
bool globalGame(v_ScriptValue* result) {
    if (!result) return true;
    if (qx_Game* game = qx_Game::getGame())
        result->setObject(static_cast<v_ScriptObject*>(game));
    else
        *result = v_ScriptValue();
    return true;
}

bool globalFrameCount(v_ScriptValue* result) {
    qx_Game* game = qx_Game::getGame();
    // The count is 0 without a game. As a float it stops telling neighbouring frames apart beyond
    // 16777216.
    if (result) result->setNumber(game ? float(wire_World_getFrameCount(game->world())) : 0.0f);
    return true;
}

bool globalPi(v_ScriptValue* result) {
    if (result) result->setNumber(3.1415927f);
    return true;
}

}  // namespace

void tvx_Scene::registerScriptFunctions() {
    // The names carry the class prefix; callScriptMethod turns a script's short name into such a
    // full one, so both sides must agree.
    v_ScriptObject_registerMethodFunction("Scene::getLevelName", getLevelName);
    v_ScriptObject_registerMethodFunction("Scene::setLevelName", setLevelName);
    v_ScriptObject_registerMethodFunction("Scene::addAmbientSound", addAmbientSound);
    v_ScriptObject_registerMethodFunction("Scene::setDeadBodyMax", setDeadBodyMax);
    v_ScriptObject_registerMethodFunction("Scene::getDeadBodyMax", getDeadBodyMax);
    v_ScriptObject_registerMethodFunction("Scene::getDeadBodyExpireTime", getDeadBodyExpireTime);
    v_ScriptObject_registerMethodFunction("Scene::setDeadBodyExpireTime", setDeadBodyExpireTime);
}

void tvx_Scene::registerScriptGlobals() {
    v_ScriptObject_registerGlobalFunction("floor", globalFloor);
    v_ScriptObject_registerGlobalFunction("random_float", globalRandomFloat);
    v_ScriptObject_registerGlobalFunction("slog", globalSlog);
    v_ScriptObject_registerGlobalFunction("compare_handles", globalCompareHandles);
    // Values differ from functions in taking no arguments: the getter only fills in the result.
    v_ScriptObject_registerGlobalGetValue("game", globalGame);
    v_ScriptObject_registerGlobalGetValue("game_frame_count", globalFrameCount);
    v_ScriptObject_registerGlobalGetValue("pi", globalPi);
}

bool tvx_Scene::callScriptMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    const char* full = sceneNames_.fullName(name);
    // A method that returns false, for example over a wrong argument, is treated like an unknown
    // name: the framework scene is then tried with the short name.
    if (full && v_ScriptKernel_callMethod(thread ? *thread : nullptr, this, full, count, args)) return true;
    return qx_Scene::callScriptMethod(name, count, args, thread);
}

bool tvx_Scene::setScriptValue(const char* name, v_ScriptValue* value) {
    if (name && value) {
        // Only strings and numbers can be level settings. Other types, and names that setSetting
        // refuses, go on to the framework scene.
        if (value->type == v_ScriptValue::String || value->type == v_ScriptValue::Number) {
            v_GODValue v{};
            // Just one member is filled, and kind tells setSetting which one to read; null text is
            // passed as an empty string.
            int32_t kind = kGodNumber;
            if (value->type == v_ScriptValue::String) {
                v.text = value->payload.text ? value->payload.text : "";
                kind = kGodString;
            } else {
                v.number = value->payload.number;
            }
            if (setSetting(name, &v, kind)) return true;
        }
    }
    return qx_Scene::setScriptValue(name, value);
}

// The match is exact and minds case. The base class is not asked, so any other class name answers
// false, as does null.
bool tvx_Scene::isKindOf(const char* className) { return className && std::string_view(className) == "Scene"; }
