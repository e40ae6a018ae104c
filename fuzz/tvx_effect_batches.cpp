// Creation batches from arbitrary bytes: the bit form on either grid, the
// creation data and the saved record of a creation. Whatever reads is
// written again and must read back to the same entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/effects/effect_creation.h"
#include "tvx/effects/effect_spawn_batch.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/refcount_api.h"

namespace {

bool same(float a, float b) { return a == b || (a != a && b != b); }

void bitForm(const uint8_t* data, size_t size, bool eighths) {
    EffectSpawnBatch batch;
    const uint8_t* cursor = data;
    if (!readSpawnBatchBits(batch, eighths, &cursor, data + size)) return;
    if (cursor > data + size || batch.entries.size() > size_t(EffectSpawnBatch::kMaxEntries)) std::abort();
    // Written again, the entries read back with their joints, and their
    // positions where they do not travel as offsets from the first.
    EffectSpawnBatch rebuilt;
    for (const EffectSpawnEntry& e : batch.entries) rebuilt.add(e);
    if (rebuilt.entries.size() != batch.entries.size()) std::abort();
    std::vector<uint8_t> again;
    writeSpawnBatchBits(rebuilt, eighths, again);
    EffectSpawnBatch back;
    const uint8_t* c = again.data();
    if (!readSpawnBatchBits(back, eighths, &c, again.data() + again.size())) std::abort();
    if (back.entries.size() != rebuilt.entries.size()) std::abort();
    const bool attached = rebuilt.unionMask & EffectSpawnEntry::kParent;
    for (size_t i = 0; i < back.entries.size(); ++i) {
        const EffectSpawnEntry &x = back.entries[i], &y = rebuilt.entries[i];
        if (x.joint != y.joint) std::abort();
        if ((attached || i == 0) &&
            !(same(x.position.x, y.position.x) && same(x.position.y, y.position.y) && same(x.position.z, y.position.z)))
            std::abort();
    }
}

void creation(const uint8_t* data, size_t size, bool fromSave) {
    const char* cursor = reinterpret_cast<const char*>(data);
    wire_Object* made = createEffectCreationObject(&cursor, cursor + size, fromSave);
    auto held = u_RefPtr<wire_Object>::adopt(made);
    auto* c = dynamic_cast<qx_EffectCreation*>(made);
    if (!c) return;
    if (c->batch().entries.size() > size_t(EffectSpawnBatch::kMaxEntries)) std::abort();
    // Its saved record is as long as it says.
    std::vector<char> bytes(size_t(c->_saveSerializeLength()));
    std::vector<char*> fixups(size_t(c->_saveFixupCount()) + 1);
    char* out = bytes.data();
    char** f = fixups.data();
    if (!c->_saveSerialize(&out, &f) || out != bytes.data() + bytes.size()) std::abort();
    if (f - fixups.data() != c->_saveFixupCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bitForm(data, size, false);
    bitForm(data, size, true);
    creation(data, size, false);
    creation(data, size, true);
    return 0;
}
