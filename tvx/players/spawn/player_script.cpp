// Players as the script objects "Player" and "PrivatePlayer": the table
// every such object carries (scripts hold them weakly) and the natives
// level and AI scripts call.
#include <cmath>
#include <string>
#include <string_view>

#include "tvx/framework/script_answers.h"
#include "tvx/framework/script_dispatch.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/server/rules_ai.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace {

// Names scripts give are cut to this, without control characters.
constexpr size_t kMaxScriptName = 32;

// Neither cast checks anything: a native relies on being registered under the class whose objects
// it is called on.
tvx_Player* playerOf(v_ScriptObject* self) { return static_cast<tvx_Player*>(self); }
tvx_PrivatePlayer* privateOf(v_ScriptObject* self) { return static_cast<tvx_PrivatePlayer*>(self); }

// Built on first use and shared by all later calls.
ScriptMethodNames& privateNames() {
    static ScriptMethodNames names("PrivatePlayer");
    return names;
}

// When the thread has no place for a result, the answer is dropped.
void answerVector(v_ScriptThread** thread, const vec3& v) {
    if (v_ScriptValue* r = resultOf(thread)) r->setVector(v.x, v.y, v.z);
}

namespace methods {

// A player without a model answers the zero vector, which a script cannot tell from a player
// standing at the origin.
bool getOrigin(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    qx_Model* model = playerOf(self)->liveModel();
    answerVector(thread, model && model->state() ? model->state()->position : vec3{0, 0, 0});
    return true;
}

bool getCamPos(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    // This default is the answer when there is no controller or it has no camera joint.
    vec3 at{0, 0, 80};
    if (tvx_PlayerController* c = playerOf(self)->liveController(); c && c->cameraJoint) c->getCamPos(at);
    answerVector(thread, at);
    return true;
}

// Takes a value of any type by its truth, but exactly one; any other count is refused.
bool respawnOnDeath(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (count != 1 || !args) return false;
    playerOf(self)->respawnOnDeath = args[0].isTrue() ? 1 : 0;
    return true;
}

// The call counts as handled even where die() does nothing, as for a player without a model or one
// that is not local.
bool killPlayer(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread**) {
    playerOf(self)->die();
    return true;
}

// The first argument holds the cheat bits, the optional second one switches them on or off.
bool setCheat(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (count < 1 || count > 2 || !args || args[0].type != v_ScriptValue::Number) return false;
    // Goes through a signed integer so that negative numbers work as masks: -1 becomes all 32
    // bits.
    const auto bits = uint32_t(int32_t(args[0].payload.number));
    // The mode stays -1 when the script gives none, which setCheat can tell apart from 0 for off
    // and 1 for on.
    int mode = -1;
    if (count == 2)
        mode = args[1].type == v_ScriptValue::Number ? (args[1].payload.number != 0.0f ? 1 : 0)
                                                     : (args[1].isTrue() ? 1 : 0);
    playerOf(self)->setCheat(bits, mode);
    return true;
}

// One matching bit is enough: with cheats 4, a mask of 6 answers 1 and a mask of 3 answers 0.
// Without a number as the sole argument the mask is all bits, so the question becomes whether any
// cheat is on.
bool cheatEnabled(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    tvx_PlayerVersion* v = playerOf(self)->state();
    const uint32_t cheats = v ? v->cheats : 0;
    const bool asked = count == 1 && args && args[0].type == v_ScriptValue::Number;
    const uint32_t mask = asked ? uint32_t(int32_t(args[0].payload.number)) : ~0u;
    answerNumber(thread, (cheats & mask) ? 1.0f : 0.0f);
    return true;
}

// Answers with the name in the controller's state. Without a controller no result is set, yet the
// call still counts as handled.
bool name(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    tvx_PlayerController* c = playerOf(self)->liveController();
    if (c && c->state())
        if (v_ScriptValue* r = resultOf(thread)) r->setString(c->state()->playerName.c_str());
    return true;
}

bool setName(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (count != 1 || !args || args[0].type != v_ScriptValue::String || !args[0].payload.text) return false;
    // The limit counts the characters kept, so skipped control characters don't use it up. The
    // unsigned cast matters where char is signed: bytes from 0x80 up would otherwise be negative
    // and be dropped as control characters.
    std::string text;
    for (const char* p = args[0].payload.text; *p && text.size() < kMaxScriptName; ++p)
        if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) text += *p;
    if (tvx_PlayerVersion* v = playerOf(self)->state()) v->name = text;
    return true;
}

// Infinity and NaN are refused because converting them to an integer is undefined. A fraction is
// cut towards zero, so 1.9 sets team 1.
bool setTeam(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (count != 1 || !args || args[0].type != v_ScriptValue::Number || !std::isfinite(args[0].payload.number))
        return false;
    if (tvx_PlayerVersion* v = playerOf(self)->state()) v->team = int32_t(args[0].payload.number);
    return true;
}

// Needs a live controller as well as the player's state; otherwise the result is left unset.
bool team(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    tvx_Player* p = playerOf(self);
    if (p->liveController() && p->state()) answerNumber(thread, float(p->state()->team));
    return true;
}

// A dead AI, or one that rulesAIOf does not recognise, answers a null object.
bool getAI(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    tvx_Player* p = playerOf(self);
    tvx_RulesAI* brain = p->ai.isDead() ? nullptr : rulesAIOf(p->ai.get());
    answerObject(thread, brain ? brain->scriptObject() : nullptr);
    return true;
}

// The answer is a null object once the private half is gone, so scripts have to test it.
bool getPrivatePlayer(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    tvx_PrivatePlayer* pp = playerOf(self)->livePrivatePlayer();
    answerObject(thread, pp ? pp->scriptObject() : nullptr);
    return true;
}

bool getPlayerController(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    tvx_PlayerController* c = playerOf(self)->liveController();
    answerObject(thread, c ? c->scriptObject() : nullptr);
    return true;
}

// Called without an argument it relaxes the hold; only a single false argument ends it.
bool setRelaxedHold(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    playerOf(self)->setRelaxedHold(count == 1 && args ? args[0].isTrue() : true);
    return true;
}

// Over the controller's type's spans; without a controller the values
// the private half holds.
bool getHealth(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    // The range r is passed on only when a live controller has filled it; otherwise null asks for
    // the value without a range. A missing state answers 0.
    tvx_PrivatePlayer* pp = privateOf(self);
    auto* c = dynamic_cast<tvx_PlayerController*>(pp->controller.get());
    tvx_PackRange r{};
    const bool ranged = c && !c->isDead() && c->healthRange(r);
    answerNumber(thread, pp->state() ? pp->state()->getHealth(ranged ? &r : nullptr) : 0.0f);
    return true;
}

// Follows the same steps as getHealth, with the stamina range in place of the health range.
bool getStamina(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    tvx_PrivatePlayer* pp = privateOf(self);
    auto* c = dynamic_cast<tvx_PlayerController*>(pp->controller.get());
    tvx_PackRange r{};
    const bool ranged = c && !c->isDead() && c->staminaRange(r);
    answerNumber(thread, pp->state() ? pp->state()->getStamina(ranged ? &r : nullptr) : 0.0f);
    return true;
}

}  // namespace methods

// The table every "PrivatePlayer" carries: weak references, the class's
// natives by name, then the global functions.
void refPrivate(v_ScriptObject* self) { u_Refcount_weakRef(privateOf(self)->engine); }
void derefPrivate(v_ScriptObject* self) { u_Refcount_weakDeref(privateOf(self)->engine); }
// Asks the reference record rather than the object, matching the weak references that refPrivate
// takes.
bool privateDead(v_ScriptObject* self) { return u_Refcount_isDead(privateOf(self)->engine); }
bool callPrivate(v_ScriptObject* self, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    return callScriptMethod(privateNames(), self, method, count, args, thread);
}
// Ignores the object: the name is looked up among the global functions.
bool getPrivateValue(v_ScriptObject*, v_ScriptValue* result, const char* name) {
    return v_ScriptObject__sGlobalGetValue(result, name);
}
// Every write from a script is refused.
bool setPrivateValue(v_ScriptObject*, const char*, v_ScriptValue*) { return false; }
bool isPrivate(v_ScriptObject*, const char* name) { return name && std::string_view(name) == "PrivatePlayer"; }

}  // namespace

// Filled by position, so the order must be that of the fields in v_ScriptObjectTable.
const v_ScriptObjectTable tvx_PrivatePlayer::kScriptTable = {refPrivate,      derefPrivate,    privateDead, callPrivate,
                                                            getPrivateValue, setPrivateValue, isPrivate};

// Each name is the script class, two colons and the method. A new native needs a line here besides
// its function, and it must stand under the class its cast expects.
void tvx_Player::registerScriptFunctions() {
    v_ScriptObject_registerMethodFunction("Player::getOrigin", methods::getOrigin);
    v_ScriptObject_registerMethodFunction("Player::getCamPos", methods::getCamPos);
    v_ScriptObject_registerMethodFunction("Player::respawnOnDeath", methods::respawnOnDeath);
    v_ScriptObject_registerMethodFunction("Player::killPlayer", methods::killPlayer);
    v_ScriptObject_registerMethodFunction("Player::setCheat", methods::setCheat);
    v_ScriptObject_registerMethodFunction("Player::cheatEnabled", methods::cheatEnabled);
    v_ScriptObject_registerMethodFunction("Player::name", methods::name);
    v_ScriptObject_registerMethodFunction("Player::setName", methods::setName);
    v_ScriptObject_registerMethodFunction("Player::setTeam", methods::setTeam);
    v_ScriptObject_registerMethodFunction("Player::team", methods::team);
    v_ScriptObject_registerMethodFunction("Player::getAI", methods::getAI);
    v_ScriptObject_registerMethodFunction("Player::getPrivatePlayer", methods::getPrivatePlayer);
    v_ScriptObject_registerMethodFunction("Player::getPlayerController", methods::getPlayerController);
    v_ScriptObject_registerMethodFunction("Player::setRelaxedHold", methods::setRelaxedHold);
}

// These natives cast self to tvx_PrivatePlayer, so they must not be registered under "Player".
void tvx_PrivatePlayer::registerScriptFunctions() {
    v_ScriptObject_registerMethodFunction("PrivatePlayer::getHealth", methods::getHealth);
    v_ScriptObject_registerMethodFunction("PrivatePlayer::getStamina", methods::getStamina);
}

// Takes the same route as a call from a script, through the object's own table, and returns false
// when there is none.
bool tvx_Player::callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    return table && table->callMethod(this, method, count, args, thread);
}
