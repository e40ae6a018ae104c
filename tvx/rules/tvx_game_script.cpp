// The game as the script object "Game": its seventeen methods, the game's
// own script thread and the scripts' monster spawn.
#include <cstring>
#include <string>
#include <string_view>

#include "tvx/framework/script_answers.h"
#include "tvx/framework/tools.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/server/level_progress.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"
#include "vorn2/sound.h"

namespace {

// Names and parameter texts scripts hand over are cut to this.
constexpr size_t kMaxScriptText = 255;

// Script calls enter at scriptCall, which puts "Game::" before the method name and hands the call
// to the script kernel, where registerScriptFunctions has entered the functions of this file under
// those names. A function gets the game back from the script object, checks its arguments, acts on
// the game or its rules and gives any result to the calling thread. They share the player list,
// whose entries may be dead, and the game thread, which setGameThread replaces and the message
// functions post to.
tvx_Game& gameOf(v_ScriptObject* self) { return *static_cast<tvx_Game*>(static_cast<qx_Game*>(self)); }

// The type tag alone is not enough: a string value with a null text counts as no string, so
// callers may read the text once this holds.
bool isString(const v_ScriptValue& v) { return v.type == v_ScriptValue::String && v.payload.text; }

// Reading stops at the limit, so a longer text is cut, not refused: 300 characters come back as
// the first 255. Anything but a string gives an empty text.
std::string boundedText(const v_ScriptValue& v) {
    return isString(v) ? std::string(v.payload.text, strnlen(v.payload.text, kMaxScriptText)) : std::string();
}

// On a client its own player: the one whose private half it received.
tvx_Player* localPlayer(tvx_Game& game) {
    // A server has no player of its own, so the script methods built on this answer with a null
    // object there.
    if (game.isServer()) return nullptr;
    // The list is walked as it stands, without dropping dead entries, so each one is tested before
    // its private half is asked for.
    for (const u_WeakPtr<wire_Object>& p : game.players())
        if (auto* player = dynamic_cast<tvx_Player*>(p.get()); player && !p.isDead() && player->livePrivatePlayer())
            return player;
    return nullptr;
}

namespace methods {

// The first argument is a joint's name or a joint object, and up to three texts follow. A name
// goes to the game, which finds the joint; an object goes straight to the rules.
bool spawnMonster(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    tvx_Game& game = gameOf(self);
    // Four is the most the texts array can take: arguments 1 to 3 fill its places 0 to 2, and a
    // fifth argument would write past its end.
    if (count < 1 || count > 4 || !args) return false;
    std::string texts[3];
    // Arguments left out, or given as something other than a string, stay empty texts.
    for (int i = 1; i < count; ++i) texts[i - 1] = boundedText(args[i]);
    tvx_Player* made = nullptr;
    if (isString(args[0])) {
        const std::string joint = boundedText(args[0]);
        if (count == 1) texts[0] = "player";
        made = game.spawnMonsterAtJoint(joint.c_str(), texts[0].c_str(), texts[1].c_str(), texts[2].c_str());
    } else if (auto* joint = dynamic_cast<qx_MonsterStartJoint*>(qx_Joint::fromScript(args[0].getObject()))) {
        tvx_Rules* rules = game.getRules();
        // This leaves before answerObject, so without rules the thread is given no object.
        if (!rules) return count != 1;
        // A joint given alone describes its own monster: the type comes from the joint, the script
        // and the name from its start text. With further arguments the joint's own settings are
        // not read.
        if (count == 1) {
            const char* own = joint->spawnTypeName().c_str();
            if (!own || !*own) {
                texts[0] = "player";
            } else {
                char script[kMaxScriptText + 1] = {}, name[kMaxScriptText + 1] = {};
                const char* params = joint->startText().c_str() ? joint->startText().c_str() : "";
                Tools::getTextParam(script, sizeof script, params, "script");
                Tools::getTextParam(name, sizeof name, params, "name");
                // Both values end at the first semicolon; what follows it is not part of the
                // script or the name.
                if (char* cut = std::strchr(script, ';')) *cut = 0;
                if (char* cut = std::strchr(name, ';')) *cut = 0;
                texts[0] = own;
                texts[2] = name;
                // The joint's script wins. Without one, a named monster uses its type name as the
                // script, and an unnamed one gets none: type "a" with name "b" gives the texts
                // "a", "a", "b", and type "a" alone gives "a", "", "".
                texts[1] = *script ? script : (*name ? own : "");
            }
        }
        made = rules->spawnMonsterAt(joint, texts[0].c_str(), texts[1].c_str(), texts[2].c_str());
    } else {
        return false;
    }
    // A spawn that made nothing still counts as a handled call; the script sees it as a null
    // object.
    answerObject(thread, made ? made->scriptObject() : nullptr);
    return true;
}

// A number picks a place in the player list, and no arguments at all mean the local player. Other
// arguments answer null.
bool getPlayer(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    tvx_Game& game = gameOf(self);
    tvx_Player* player = nullptr;
    if (count >= 1 && args && args[0].type == v_ScriptValue::Number) {
        const float index = args[0].payload.number;
        auto& list = game.players();
        // The range is tested on the float, before the cast: a negative, NaN or too large index
        // would have no valid size_t. A fraction is cut, so 1.9 picks place 1. A dead entry keeps
        // its place and answers null.
        if (index >= 0.0f && index < float(list.size()) && !list[size_t(index)].isDead())
            player = dynamic_cast<tvx_Player*>(list[size_t(index)].get());
    } else if (count == 0) {
        player = localPlayer(game);
    }
    answerObject(thread, player ? player->scriptObject() : nullptr);
    return true;
}

bool getPlayerController(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    tvx_Player* player = localPlayer(gameOf(self));
    tvx_PlayerController* c = player ? player->liveController() : nullptr;
    answerObject(thread, c ? c->scriptObject() : nullptr);
    return true;
}

bool getPrivatePlayer(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    tvx_Player* player = localPlayer(gameOf(self));
    tvx_PrivatePlayer* pp = player ? player->livePrivatePlayer() : nullptr;
    answerObject(thread, pp ? pp->scriptObject() : nullptr);
    return true;
}

bool postGameMessage(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    tvx_Game& game = gameOf(self);
    v_ScriptThread* target = game.gameThread();
    // The thread is tested before the arguments, so with no live game thread even a malformed call
    // returns true and the message is dropped.
    if (!target || u_Refcount_isDead(target)) return true;
    if (count < 1 || count > 3 || !args) return false;
    // An id that is not a number is sent as 0.
    const int id = args[0].type == v_ScriptValue::Number ? int(args[0].payload.number) : 0;
    const v_ScriptValue none;
    // Parameters left out are passed as an empty value, not as a null pointer.
    v_ScriptThread_postMessage(target, id, count > 1 ? &args[1] : &none, count > 2 ? &args[2] : &none);
    return true;
}

bool numPlayers(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    tvx_Game& game = gameOf(self);
    // Dead entries go before the count is taken. This also moves later players down, so an index
    // used with getPlayer before this call may mean another player after it.
    game.dropDeadPlayers();
    answerNumber(thread, float(game.players().size()));
    return true;
}

bool setGameThread(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    // No argument names the thread: the one that makes the call becomes the game's thread, and the
    // one before it is ended.
    gameOf(self).setGameThread(thread ? *thread : nullptr);
    return true;
}

// A level is named, never given as a path.
bool map(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (count < 1 || !args || !isString(args[0])) return false;
    const std::string level = boundedText(args[0]);
    // The test is made on the cut text, the same one that is passed on, so a long name cannot pass
    // in one form and be used in another.
    if (!tvx_Game::isLevelName(level)) {
        slog("^1No level \"%s\": a level is named, not given as a path", level.c_str());
        // The call itself was well formed, so it counts as handled; the refusal shows only in the
        // log.
        return true;
    }
    gameOf(self).setCommandText("map", level.c_str());
    return true;
}

bool restart(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread**) {
    // Without rules this does nothing and still reports the call as handled.
    if (tvx_Rules* rules = gameOf(self).getRules()) rules->startMap();
    return true;
}

bool getScene(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    qx_Scene* scene = gameOf(self).getScene();
    answerObject(thread, scene ? static_cast<v_ScriptObject*>(scene) : nullptr);
    return true;
}

bool isServer(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    answerNumber(thread, gameOf(self).isServer() ? 1.0f : 0.0f);
    return true;
}

bool isClient(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    answerNumber(thread, gameOf(self).isClient() ? 1.0f : 0.0f);
    return true;
}

// One string, and a second value whose falseness picks the other operation.
template <bool (tvx_Game::*On)(const char*), bool (tvx_Game::*Off)(const char*)>
bool itemSwitch(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (count < 1 || !args || !isString(args[0])) return false;
    tvx_Game& game = gameOf(self);
    const std::string name = boundedText(args[0]);
    // With the name alone the item is switched on; only a second value that is false switches it
    // off. Whether the item operation succeeded is not passed to the script.
    if (count < 2 || args[1].isTrue())
        (game.*On)(name.c_str());
    else
        (game.*Off)(name.c_str());
    return true;
}

bool exitGame(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread**) {
    gameOf(self).requestQuit();
    return true;
}

bool givePlaySound(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    if (count < 1 || !args || !isString(args[0])) return false;
    qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
    const std::string name = boundedText(args[0]);
    // The sound system and the sound are both handles to a pointer, and either level can be null,
    // so both are tested before use.
    qx_SoundRef** sound = system && *system ? qx_SoundSystem_getSound_pchar(*system, name.c_str()) : nullptr;
    bool made = false;
    if (sound && *sound) {
        // A vector as the second argument is the place to play at. Any other second argument is
        // ignored, and the sound goes out as a game message.
        if (count >= 2 && args[1].type == v_ScriptValue::Vector) {
            made = qx_SoundSystem_givePlay_qxsnd_rp3(*system, *sound, args[1].payload.v) != nullptr;
        } else {
            gameOf(self).playSoundMessage(*sound);
            // Here the answer 1 means only that the message was handed on, while at a place it
            // means that a playing sound was made.
            made = true;
        }
    }
    answerNumber(thread, made ? 1.0f : 0.0f);
    return true;
}

bool unlockMission(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (count < 1 || !args || !isString(args[0])) return false;
    const std::string level = boundedText(args[0]);
    if (!tvx_Game::isLevelName(level)) {
        slog("^1Level \"%s\" not unlocked: a level is named, not given as a path", level.c_str());
        return true;
    }
    // The result is dropped: the call is made for its effect alone, and only while the game has
    // rules.
    if (gameOf(self).getRules()) levelProgressFile(level.c_str());
    return true;
}

}  // namespace methods

}  // namespace

// The prefix must match the one scriptCall builds, or a method is not found under its name.
void tvx_Game::registerScriptFunctions() {
    v_ScriptObject_registerMethodFunction("Game::spawnMonster", methods::spawnMonster);
    v_ScriptObject_registerMethodFunction("Game::getPlayer", methods::getPlayer);
    v_ScriptObject_registerMethodFunction("Game::getPlayerController", methods::getPlayerController);
    v_ScriptObject_registerMethodFunction("Game::postGameMessage", methods::postGameMessage);
    v_ScriptObject_registerMethodFunction("Game::numPlayers", methods::numPlayers);
    v_ScriptObject_registerMethodFunction("Game::setGameThread", methods::setGameThread);
    v_ScriptObject_registerMethodFunction("Game::map", methods::map);
    v_ScriptObject_registerMethodFunction("Game::restart", methods::restart);
    v_ScriptObject_registerMethodFunction("Game::getScene", methods::getScene);
    v_ScriptObject_registerMethodFunction("Game::isServer", methods::isServer);
    v_ScriptObject_registerMethodFunction("Game::isClient", methods::isClient);
    v_ScriptObject_registerMethodFunction("Game::getPrivatePlayer", methods::getPrivatePlayer);
    // "enable" and "show" share one function template and differ only in the pair of game methods
    // it calls.
    v_ScriptObject_registerMethodFunction(
        "Game::enable", methods::itemSwitch<&tvx_Game::attachInterfaceItem, &tvx_Game::detachInterfaceItem>);
    v_ScriptObject_registerMethodFunction(
        "Game::show", methods::itemSwitch<&tvx_Game::showInterfaceItem, &tvx_Game::hideInterfaceItem>);
    v_ScriptObject_registerMethodFunction("Game::exit", methods::exitGame);
    v_ScriptObject_registerMethodFunction("Game::givePlaySound", methods::givePlaySound);
    v_ScriptObject_registerMethodFunction("Game::unlockMission", methods::unlockMission);
}

bool tvx_Game::scriptCall(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    // The six characters taken off leave room for the prefix: a method name of at most 248
    // characters makes a full name of at most 254.
    if (method && std::strlen(method) < kMaxScriptText - 6) {
        const std::string full = std::string("Game::") + method;
        if (v_ScriptKernel_callMethod(thread ? *thread : nullptr, this, full.c_str(), count, args)) return true;
    }
    // A name that is null, too long or not handled by the kernel goes to the base class as it
    // came, without the prefix.
    return qx_Game::scriptCall(method, count, args, thread);
}

bool tvx_Game::scriptGetValue(const char* name, v_ScriptValue* result) {
    if (name && std::string_view(name) == "scene") {
        // The result may be null; the return value then still tells that the property exists.
        if (result) {
            if (qx_Scene* scene = getScene())
                result->setObject(static_cast<v_ScriptObject*>(scene));
            else
                *result = v_ScriptValue();
        }
        return true;
    }
    return qx_Game::scriptGetValue(name, result);
}

bool tvx_Game::scriptIsKindOf(const char* className) {
    // The null test must come first, since a string_view cannot be built from a null pointer.
    return (className && std::string_view(className) == "Game") || qx_Game::scriptIsKindOf(className);
}

void tvx_Game::runGameFunction(const char* name) {
    v_ScriptThread** thread = v_ScriptKernel_newThread();
    if (!thread) return;
    scriptCall(name, 0, nullptr, thread);
    // This drops only the reference held here. A script that made itself the game thread lives on,
    // because setGameThread took a reference of its own.
    u_Refcount_deref(*thread);
}

void tvx_Game::postScriptMessage(int32_t id, const v_ScriptValue& first, const v_ScriptValue& second) {
    // Without a live game thread the message is dropped, not kept for a later one.
    if (gameThread_ && !u_Refcount_isDead(gameThread_)) v_ScriptThread_postMessage(gameThread_, id, &first, &second);
}

void tvx_Game::setGameThread(v_ScriptThread* thread) {
    // Without this, a script that names itself the game thread a second time would be terminated
    // by its own call.
    if (thread == gameThread_) return;
    v_ScriptThread* old = gameThread_;
    if (old && !u_Refcount_isDead(old)) {
        const int s = v_ScriptThread_getState(old);
        // A thread that has finished or broken has nothing left to stop, so it is only released
        // below.
        if (s != V_SCRIPT_THREAD_FINISHED && s != V_SCRIPT_THREAD_BROKEN) v_ScriptThread_terminate(old, 3);
    }
    // The new thread is referenced and stored before the old one is released, so the member never
    // points to a thread whose reference has been given up. Null is allowed and leaves the game
    // without a thread.
    if (thread) u_Refcount_ref(thread);
    gameThread_ = thread;
    if (old) u_Refcount_deref(old);
}
