#pragma once
// Animations by name, sorted without regard to case. The game's list owns
// its animations; a model type's table only refers into that list.
#include <cstdint>
#include <vector>

#include "engine/runtime/shared/ref_string.h"
#include "tvx/models/animation.h"
#include "vorn2/streams.h"

class AnimTable {
public:
    explicit AnimTable(bool owning) : owning_(owning) {}
    ~AnimTable() { clear(); }
    AnimTable(const AnimTable&) = delete;
    AnimTable& operator=(const AnimTable&) = delete;

    struct Entry {
        RefString name;
        Animation* animation;
    };

    // Reads the animation file (the path as given, else with the extension
    // "dan") and enters it under the path: sorted, at its place (replacing
    // an entry of that name), else appended. Sorted and already present:
    // nothing. A missing file logs "Couldn't find anim"; a damaged one is
    // logged by the reader and not entered.
    void load(const char* path, const char* name, bool sorted);
    // Loads every "*.dan" file under the folder and its sub-folders, each
    // under its file name with extension.
    void loadFolder(const char* folder);
    // "ANIMS.TXT": "A B" names the source's animation A as B, one word the
    // animation of that name as itself. The number of lines read.
    int32_t readAliases(GenericIORef* stream, const AnimTable& source);

    // Binary search without case: the index found; else -1 when exact, or
    // the index where the name belongs.
    int32_t find(const char* name, bool exact) const;
    Animation* get(int32_t index) const;
    const RefString& nameAt(int32_t index) const;
    int32_t count() const { return int32_t(entries_.size()); }

    void append(const char* name, Animation* animation);
    // At the sorted place; an entry of the same name is replaced (its
    // animation deleted when the table owns it).
    void insert(const char* name, Animation* animation);
    void sort();
    void clear();

private:
    std::vector<Entry> entries_;
    bool owning_;
};
