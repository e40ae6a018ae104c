#pragma once
// The sound system as the game holds it, its save operations, and the
// replication of a sound reference field: a weak reference to a sound of the
// system's table, on the wire the sound's index as a varint (0 for none).
// Sounds are shared with the sound thread, so their references are the
// thread-safe ones.
#include "vorn2/sound.h"

class wire_SavedGame;

class qx_SoundSystem {
public:
    qx_SoundSystem();
    qx_SoundSystemRef* handle() const { return system_; }

    void postSave(wire_SavedGame* saver) const;
    bool postLoad(wire_SavedGame* loader, int phase) const;
    void writeSound(wire_SavedGame* saver, qx_SoundInstanceRef* instance) const;
    // The instance read, or null.
    qx_SoundInstanceRef* readSound(wire_SavedGame* loader) const;

private:
    qx_SoundSystemRef* system_;
};

// A version's reference to a sound; it keeps the sound's memory, not the
// sound, and is released with its owner.
class SoundRef {
public:
    SoundRef() = default;
    explicit SoundRef(qx_SoundRef* sound) { set(sound); }
    SoundRef(const SoundRef& other) { set(other.sound_); }
    SoundRef& operator=(const SoundRef& other) {
        set(other.sound_);
        return *this;
    }
    ~SoundRef() { set(nullptr); }

    qx_SoundRef* get() const { return sound_; }
    void set(qx_SoundRef* sound);

private:
    qx_SoundRef* sound_ = nullptr;
};

inline int soundRefFixupCount() { return 0; }
int soundRefSerializeLength(const SoundRef& field);
void soundRefSerialize(const SoundRef& field, char** cursor);
// False when the index does not read within the end; an index the table
// does not hold reads as no sound.
bool soundRefUnserialize(SoundRef& field, const char** cursor, const char* end);
double soundRefDiff(const SoundRef& field, const SoundRef& other);
