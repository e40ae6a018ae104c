// Player types as the players' description files, a peer and a saved game
// give them: "Player" blocks with every nested block read from any text
// (on a server, and again as a client's replica reads its file), creation
// records, saved records and post-save data from any bytes. No read leaves
// its data; every type built writes a creation record and a saved record
// of exactly the length it announces, and both build the type again.
//
// Input: the first byte chooses the reader (0 description text, 1
// creation record, 2 saved record, 3 post-save data); the rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/framework/tests/probe_class.h"
#include "tvx/framework/tests/role_game.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/refcount.h"

namespace {

class Effect : public wire_Object {
public:
    explicit Effect(const char* name) : name_(name) { u_Refcount_createUnlock(engine); }
    int getTypeId() override { return 97; }
    const char* getName() override { return name_.c_str(); }

private:
    std::string name_;
};

// A server's game, whose objects go to the run's world: a type's weapon
// and armour overrides are given to it.
class ServerGame : public RoleGame {
public:
    ServerGame() : RoleGame(true) {}
    void giveObject(u_RefPtr<wire_Object> object) override { runWorld<TestWorld>()->giveObject(object); }
};

struct Level {
    Level() : game(u_RefPtr<ServerGame>::adopt(new ServerGame)), scene(u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(nullptr, "fuzz", false))) {
        effects.push_back(u_RefPtr<Effect>::adopt(new Effect("spark")));
        scene->registerEffectType(effects.back().get());
        pistol = u_RefPtr<wire_Object>::adopt(new tvx_WeaponModelType("Pistol", scene.get(), true));
    }
    u_RefPtr<ServerGame> game;
    u_RefPtr<tvx_Scene> scene;
    std::vector<u_RefPtr<Effect>> effects;
    u_RefPtr<wire_Object> pistol;
};

Level& level() {
    static Level* l = new Level;
    return *l;
}

std::vector<u_RefPtr<wire_Object>> made;

u_RefPtr<wire_Object> keep(wire_Object* o) {
    return std::strcmp(u_Refcount_stateName(o->engine), "born") == 0 ? u_RefPtr<wire_Object>::adopt(o)
                                                                      : u_RefPtr<wire_Object>(o);
}

struct Sections : v_GODFileObject {
    v_GODFileObject* createChild(const char* type, const char* label) override {
        if (!type || std::strcmp(type, "Player") != 0) return nullptr;
        auto* t = new tvx_PlayerModelType(label, level().scene.get(), true);
        made.push_back(keep(t));
        return t;
    }
};

void roundTrip(wire_Object* type, bool fromSave) {
    const ObjectRecord r = recordOf(type, fromSave);
    if (!r.whole || !r.slotsFilled) std::abort();
    const char* cursor = r.bytes.data();
    auto back = u_RefPtr<wire_Object>::adopt(
        tvx_ObjectFactory().createObject(type->getTypeId(), &cursor, r.bytes.data() + r.bytes.size(), fromSave));
    if (!back) std::abort();
    made.push_back(back);
}

void check(wire_Object* object) {
    auto* type = dynamic_cast<tvx_PlayerModelType*>(object);
    if (!type) return;
    roundTrip(type, false);
    roundTrip(type, true);
    MemoryChunks post;
    post.objects = {level().effects[0].get()};
    type->savePost(post);
    post.rewind();
    if (!type->loadPost(post)) std::abort();
    // An act's index names it, unless an earlier act has its name (a name
    // holding a zero byte is found by what comes before it).
    for (int32_t i = 0; tvx_PlayerAct* a = type->getAct(i); ++i)
        if (a->name.find('\0') == std::string::npos && type->findAct(a->name.c_str()) > i) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 16)) return 0;
    TestWorld* w = runWorld<TestWorld>();
    level();
    const int mode = data[0] % 4;
    std::vector<char> bytes(data + 1, data + size);
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    if (mode == 0) {
        Sections sections;
        GodFileReader().readBuffer(&sections, begin, int32_t(bytes.size()));
    } else if (mode == 3) {
        auto* type = new tvx_PlayerModelType("fuzz", level().scene.get(), true);
        made.push_back(keep(type));
        type->staminaRanges.emplace_back("s");
        MemoryChunks in(reinterpret_cast<const uint8_t*>(begin), bytes.size());
        in.objects = {level().effects[0].get()};
        type->loadPost(in);
    } else {
        const char* cursor = begin;
        auto type = u_RefPtr<wire_Object>::adopt(
            tvx_ObjectFactory().createObject(tvx_PlayerModelType::kClassId, &cursor, end, mode == 2));
        if (cursor < begin || cursor > end) std::abort();
        if (type) made.push_back(type);
    }
    const std::vector<u_RefPtr<wire_Object>> built = made;
    for (const auto& t : built) check(t.get());
    for (auto& t : made) t->destroy();
    made.clear();
    // The overrides the types gave to the world go too.
    wire_World_commitAddDel(w->world());
    std::vector<u_RefPtr<wire_Object>> given;
    for (unsigned i = wire_World_objectsBegin(w->world()); i < wire_World_objectsEnd(w->world());
         i = wire_World_objectsNext(w->world(), i)) {
        wire_Object* o = w->getObject(i);
        if (o && o != level().pistol.get() &&
            (dynamic_cast<tvx_WeaponModelType*>(o) || dynamic_cast<tvx_ArmourModelType*>(o)))
            given.emplace_back(o);
    }
    for (auto& o : given) o->destroy();
    given.clear();
    wire_World_delDeadObjects(w->world());
    wire_World_commitAddDel(w->world());
    return 0;
}
