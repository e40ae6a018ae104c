// The "Player" script object of a player: weak references, the class's
// natives by name, then the global functions.
#include <string_view>

#include "tvx/framework/script_dispatch.h"
#include "tvx/players/tvx_player.h"
#include "vorn2/refcount.h"

namespace {

// Goes down through tvx_PlayerScript so that each cast can adjust the pointer. Nothing is checked
// here, so self must be a player's script object.
tvx_Player* playerOf(v_ScriptObject* self) { return static_cast<tvx_Player*>(static_cast<tvx_PlayerScript*>(self)); }

ScriptMethodNames& playerNames() {
    static ScriptMethodNames names("Player");
    return names;
}

// A weak reference does not keep the player alive, which is why the table also offers playerDead.
void refPlayer(v_ScriptObject* self) {
    if (tvx_Player* p = playerOf(self); p->engine) u_Refcount_weakRef(p->engine);
}
void derefPlayer(v_ScriptObject* self) {
    if (tvx_Player* p = playerOf(self); p->engine) u_Refcount_weakDeref(p->engine);
}
bool playerDead(v_ScriptObject* self) { return playerOf(self)->isDead(); }
bool callPlayer(v_ScriptObject* self, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    return callScriptMethod(playerNames(), self, method, count, args, thread);
}
bool getPlayerValue(v_ScriptObject*, v_ScriptValue* result, const char* name) {
    return v_ScriptObject__sGlobalGetValue(result, name);
}
// Scripts cannot set values on a player; every write is refused.
bool setPlayerValue(v_ScriptObject*, const char*, v_ScriptValue*) { return false; }
bool isPlayer(v_ScriptObject*, const char* typeName) { return typeName && std::string_view(typeName) == "Player"; }

}  // namespace

// The entries are matched by position, so their order must follow the fields of
// v_ScriptObjectTable.
const v_ScriptObjectTable tvx_PlayerScript::kTable = {refPlayer,      derefPlayer,    playerDead, callPlayer,
                                                      getPlayerValue, setPlayerValue, isPlayer};

tvx_PlayerScript::tvx_PlayerScript() { table = &kTable; }

// The table's address serves as the type tag: an object with another table, or null, gives null
// and never reaches the unchecked cast.
tvx_Player* tvx_Player::fromScriptObject(v_ScriptObject* object) {
    return object && object->table == &tvx_PlayerScript::kTable ? playerOf(object) : nullptr;
}
