#pragma once
// The spawn requests one creation carries: up to 63 entries of one effect
// type and one parent model (or none), and their compact bit form, in which
// an entry's orientation and joint travel only where they change and
// free-standing positions after the first as offsets from it.
#include <cstdint>
#include <vector>

#include "tvx/effects/effect_spawn_entry.h"

class qx_EffectType;

struct EffectSpawnBatch {
    static constexpr int kMaxEntries = 63;
    static constexpr std::uint8_t kSeveral = 0x10;

    EffectSpawnBatch();
    ~EffectSpawnBatch();
    EffectSpawnBatch(const EffectSpawnBatch&) = delete;
    EffectSpawnBatch& operator=(const EffectSpawnBatch&) = delete;

    std::vector<EffectSpawnEntry> entries;
    u_WeakPtr<qx_EffectType> type;
    u_WeakPtr<qx_Model> parent;
    std::uint8_t unionMask = 0;

    // The first entry sets the batch's parent; later ones of another parent,
    // and any past 63, are left out without a word.
    void add(const EffectSpawnEntry& entry);
    void clear();
    // The live type, null when none is set or it has died.
    qx_EffectType* liveType() const;
};

// The bit form alone (the union mask, the entries, padded to a whole byte),
// with the quantiser set of a type with (eighths) or without high_res_pos.
void writeSpawnBatchBits(const EffectSpawnBatch& batch, bool eighths, std::vector<std::uint8_t>& out);
// False when the data ends early, a count is 0 or a compact form names an
// orientation or joint it does not carry; the batch then holds what was
// read.
bool readSpawnBatchBits(EffectSpawnBatch& batch, bool eighths, const std::uint8_t** cursor,
                        const std::uint8_t* end);

// The creation data of a batch: the type reference, the bit form, and the
// parent reference when the union mask has the parent's bit.
int spawnBatchNetworkLength(const EffectSpawnBatch& batch);
int spawnBatchNetworkFixups(const EffectSpawnBatch& batch);
void writeSpawnBatchNetwork(const EffectSpawnBatch& batch, char** cursor, char*** fixups);
bool readSpawnBatchNetwork(EffectSpawnBatch& batch, const char** cursor, const char* end);
