#pragma once
// The saved-game writer and reader as the game holds them: one field, the
// engine's saver or loader. One that the engine passes to the game during a
// save or load arrives as a view of the same shape.
#include <cstdint>
#include <string>

#include "tvx/framework/refcount_api.h"
#include "vorn2/streams.h"
#include "vorn2/wire_saved_game.h"

class wire_Object;
class wire_Observer;
class wire_Version;
class wire_World;

class wire_SavedGame {
public:
    explicit wire_SavedGame(wire_SavedGameRef* saved = nullptr) : saved_(saved) {}
    // The view of a saver or loader cell that the engine hands over.
    static wire_SavedGame viewOf(void* cell) {
        return wire_SavedGame(cell ? *static_cast<wire_SavedGameRef**>(cell) : nullptr);
    }

    wire_SavedGameRef* saved() const { return saved_; }
    wire_World* getWorld() const;
    // The saved game as a stream for the GenericOI_* functions.
    GenericIORef* operatorGenericIO() const { return wire_SavedGame_operatorGenericIO(saved_); }
    bool read(void* buffer, int size, int* got) const {
        return wire_SavedGame_read_pv_int_pint(saved_, buffer, size, got);
    }
    void write(const void* buffer, int size) const { wire_SavedGame_write_pv_int(saved_, buffer, size); }

protected:
    wire_SavedGameRef* saved_;
};

// A saver or loader the game makes holds the engine's one reference and
// drops it when it goes.
class wire_GameSaver : public wire_SavedGame {
public:
    explicit wire_GameSaver(wire_World* world);
    explicit wire_GameSaver(const wire_SavedGame& view) : wire_SavedGame(view.saved()), owned_(false) {}
    ~wire_GameSaver();
    wire_GameSaver(const wire_GameSaver&) = delete;
    wire_GameSaver& operator=(const wire_GameSaver&) = delete;

    int getIndex(wire_Object* object) const;
    int getIndex(wire_Observer* observer) const;
    void writePointer(wire_Object* object) const;
    void writePointer(wire_Observer* observer) const;
    void writeVersion(wire_Version* version) const;

private:
    bool owned_ = true;
};

// A count of saved entries, each of which takes at least leastEntryBytes
// bytes of the file (1 when given 0), as an unsigned varint. A count that
// the rest of the file cannot hold is damaged: it gives 0 and false, with a
// log line. The signed form reads a zigzag varint, and a negative count is
// damaged too.
bool readSavedCount(wire_SavedGame* saved, uint32_t leastEntryBytes, uint32_t& count);
bool readSavedSignedCount(wire_SavedGame* saved, uint32_t leastEntryBytes, uint32_t& count);

class wire_GameLoader : public wire_SavedGame {
public:
    explicit wire_GameLoader(wire_World* world);
    explicit wire_GameLoader(const wire_SavedGame& view) : wire_SavedGame(view.saved()), owned_(false) {}
    ~wire_GameLoader();
    wire_GameLoader(const wire_GameLoader&) = delete;
    wire_GameLoader& operator=(const wire_GameLoader&) = delete;

    bool readHeader(GenericIORef* stream) const { return wire_GameLoader_readHeader(saved_, stream); }
    u_RefPtr<wire_Object> getObject(int index) const;
    u_RefPtr<wire_Observer> getObserver(int index) const;
    // Empty for -1 or an index nothing was loaded under.
    u_RefPtr<wire_Object> readObjectPointer() const;
    u_RefPtr<wire_Observer> readObserverPointer() const;
    // At most 1023 characters are kept; the rest of a longer text is skipped.
    void readString(std::string& text) const;

private:
    bool owned_ = true;
};
