#pragma once
// A broad-phase object for tests: its interactions mark their pair in a
// table shared by a test's objects, so a test can compare the pairs the
// broad phase holds with the boxes it placed.
#include <cstdint>
#include <vector>

#include "tvx/scene/nbody_system.h"

struct PairTable {
    explicit PairTable(int n) : n(n), live(size_t(n) * size_t(n), 0) {}
    bool has(int a, int b) const { return live[size_t(a) * size_t(n) + size_t(b)] != 0; }
    void set(int a, int b, uint8_t v) {
        live[size_t(a) * size_t(n) + size_t(b)] = v;
        live[size_t(b) * size_t(n) + size_t(a)] = v;
    }
    int n;
    std::vector<uint8_t> live;
    int count = 0;    // live interactions
    int created = 0;  // interactions ever made
};

class ProbeInteraction : public NBodyInteraction {
public:
    ProbeInteraction(PairTable* table, int a, int b) : table_(table), a_(a), b_(b) {
        table_->set(a, b, 1);
        ++table_->count;
        ++table_->created;
    }
    ~ProbeInteraction() override {
        table_->set(a_, b_, 0);
        --table_->count;
    }

private:
    PairTable* table_;
    int a_, b_;
};

class ProbeBody : public NBodyObject {
public:
    ProbeBody(PairTable* table, int index, uint32_t category = 1, uint32_t touch = 1, uint32_t block = 0)
        : NBodyObject(category, touch, block), table(table), index(index) {}
    void update() override {}
    NBodyInteraction* createInteraction(NBodyObject* first, NBodyObject* second) override {
        if (decline) return nullptr;
        return new ProbeInteraction(table, static_cast<ProbeBody*>(first)->index,
                                    static_cast<ProbeBody*>(second)->index);
    }
    void place(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1) {
        const int32_t b[6] = {x0, y0, z0, x1, y1, z1};
        setBounds(b);
    }

    PairTable* table;
    int index;
    bool decline = false;
};
