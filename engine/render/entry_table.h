#pragma once
// The renderer entry table: the core's operations in numbered slots, filled
// by name through SE_Binder when the library loads. Render kits, flares,
// shader calls and materials call the core through it.

constexpr int kEntryTableSlots = 66;

struct r_EntryTable {
    void* slots[kEntryTableSlots];
};

// The table (filled at load); the engine object hands it out while the
// renderer is initialised.
r_EntryTable& entryTable();
// The entry name bound into a slot, null for the slots left empty.
const char* entryTableName(int slot);
