// Weapon and armour types as the game's description files, a peer and a
// saved game give them: "Weapon" blocks with their "Mode" blocks and
// "Armour" blocks read from any text, creation records, saved records and
// post-save data from any bytes. No read leaves its data; every type built
// writes a creation record and a saved record of exactly the length it
// announces, and both build the type again.
//
// Input: the first byte chooses the reader (0 description text, 1 weapon
// and 2 armour creation record, 3 weapon and 4 armour saved record, 5
// weapon post-save data); the rest is the data.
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
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/framework/tests/probe_class.h"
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

struct Level {
    Level() : scene(u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(nullptr, "fuzz", false))) {
        for (const char* name : {"spark", "smoke"}) {
            effects.push_back(u_RefPtr<Effect>::adopt(new Effect(name)));
            scene->registerEffectType(effects.back().get());
        }
    }
    u_RefPtr<tvx_Scene> scene;
    std::vector<u_RefPtr<Effect>> effects;
};

Level& level() {
    static Level* l = new Level;
    return *l;
}

std::vector<u_RefPtr<wire_Object>> made;

struct Sections : v_GODFileObject {
    v_GODFileObject* createChild(const char* type, const char* label) override {
        const std::string t = type ? type : "";
        qx_CharacterModelType* m = nullptr;
        if (t == "Weapon") m = new tvx_WeaponModelType(label, level().scene.get(), true);
        if (t == "Armour") m = new tvx_ArmourModelType(label, level().scene.get(), true);
        if (!m) return nullptr;
        made.push_back(std::strcmp(u_Refcount_stateName(m->engine), "born") == 0 ? u_RefPtr<wire_Object>::adopt(m)
                                                                                : u_RefPtr<wire_Object>(m));
        return m;
    }
};

// A record that reads builds the type again, written to its exact length.
void roundTrip(wire_Object* type, bool fromSave) {
    const ObjectRecord r = recordOf(type, fromSave);
    if (!r.whole || !r.slotsFilled) std::abort();
    const char* cursor = r.bytes.data();
    auto back = u_RefPtr<wire_Object>::adopt(
        tvx_ObjectFactory().createObject(type->getTypeId(), &cursor, r.bytes.data() + r.bytes.size(), fromSave));
    if (!back) std::abort();
    made.push_back(back);
}

void check(wire_Object* type) {
    roundTrip(type, false);
    roundTrip(type, true);
    MemoryChunks post;
    if (auto* w = dynamic_cast<tvx_WeaponModelType*>(type)) {
        w->savePost(post);
        post.rewind();
        w->loadPost(post);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 16)) return 0;
    TestWorld* w = runWorld<TestWorld>();
    level();
    const int mode = data[0] % 6;
    // A copy of exactly the data, so that a read past its end is caught.
    std::vector<char> bytes(data + 1, data + size);
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    if (mode == 0) {
        Sections sections;
        GodFileReader().readBuffer(&sections, begin, int32_t(bytes.size()));
        for (auto& t : made) static_cast<qx_ModelType*>(t.get())->resolveReferences();
    } else if (mode == 5) {
        auto* weapon = new tvx_WeaponModelType("fuzz", level().scene.get(), true);
        made.push_back(u_RefPtr<wire_Object>(weapon));
        for (tvx_fireMode* m : {&weapon->primaryMode, &weapon->secondaryMode}) {
            *m = tvx_fireMode(weapon, m == &weapon->primaryMode ? 0 : 1);
            m->modeFlags |= tvx_fireMode::kDefined;
        }
        MemoryChunks in(reinterpret_cast<const uint8_t*>(begin), bytes.size());
        in.objects = {level().effects[0].get(), weapon};
        weapon->loadPost(in);
    } else {
        const bool fromSave = mode >= 3;
        const int32_t classId = mode % 2 == 1 ? tvx_WeaponModelType::kClassId : tvx_ArmourModelType::kClassId;
        const char* cursor = begin;
        auto type = u_RefPtr<wire_Object>::adopt(tvx_ObjectFactory().createObject(classId, &cursor, end, fromSave));
        if (cursor < begin || cursor > end) std::abort();
        if (type) made.push_back(type);
    }
    const std::vector<u_RefPtr<wire_Object>> built = made;
    for (const auto& t : built) check(t.get());
    for (auto& t : made) t->destroy();
    made.clear();
    wire_World_delDeadObjects(w->world());
    wire_World_commitAddDel(w->world());
    return 0;
}
