// Effect description blocks from arbitrary text, read as the game reads
// "effects.god" into one server world: every type made is resolved (no
// type may then lead back to itself), spawns a batch that is flushed, and
// its creation data reads back through the factory; then all of it goes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/effects/tests/effect_world.h"

namespace {

EffectWorld& world() {
    static EffectWorld* w = new EffectWorld(true);
    return *w;
}

void checkType(qx_EffectType* t) {
    t->forEachLinkedType([&](qx_EffectType* next) {
        if (t->leadsBackTo(next)) std::abort();
    });
    std::vector<char> bytes(size_t(t->creationLength()));
    std::vector<char*> fixups(size_t(t->creationFixups()) + 1);
    char* cursor = bytes.data();
    char** f = fixups.data();
    t->writeCreation(&cursor, &f);
    if (cursor != bytes.data() + bytes.size() || f - fixups.data() != t->creationFixups()) std::abort();
    const char* in = bytes.data();
    auto back = u_RefPtr<wire_Object>::adopt(
        qx_ObjectFactory().createObject(t->getTypeId(), &in, bytes.data() + bytes.size(), false));
    if (!back) std::abort();
    const JointPose pose(Quaternion{0, 0, 0, 1}, vec3{1.5f, -2, 3}, 0, 0, 0);
    t->spawnAt(pose, true, nullptr, false);
    t->spawnAt(pose, false, nullptr, false);
    t->flushSpawnRequests();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EffectWorld& w = world();
    w.load(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<u_RefPtr<wire_Object>> types;
    for (qx_EffectType* t : w.game->objectsOf<qx_EffectType>()) types.emplace_back(t);
    for (auto& t : types) checkType(static_cast<qx_EffectType*>(t.get()));
    for (auto& t : types) t->destroy();
    types.clear();
    w.scene->types.clear();
    for (qx_EffectCreation* c : w.game->objectsOf<qx_EffectCreation>()) c->destroy();
    w.game->commit();
    return 0;
}
