#pragma once
// The saved-game writer: the header, chunks, strings, sync marks, pointers
// as save indexes, version records, and the passes of a whole save.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/wire/wire_object.h"
#include "engine/wire/wire_saved_game.h"
#include "vorn2/journal.h"

class wire_World;
class wire_WorldObserver;

// The saved image of a version: its bytes and the offsets of the 4-byte
// slots in them that hold object references (as 32-bit handles).
struct wire_SavedImage {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    const int* fixups = nullptr;
    uint32_t fixupCount = 0;
};

class wire_GameSaver : public wire_SavedGame, public wire_SaveWriter {
public:
    // The game id is the current calendar time, taken through the journal.
    explicit wire_GameSaver(wire_World* owner);
    ~wire_GameSaver() override;

    void reset() override;
    // Frees the saved images, releases the listed objects, forgets the
    // indexes.
    void finalize() override;

    void setGameId(int32_t id) { gameId = id; }
    void setClientId(int32_t id) { clientId = id; }
    void setHeaderString(const char* text) { headerString = text ? text : ""; }

    // Chooses what the save holds: every living object of the world with a
    // main version and every observer in list order. Gives them save
    // indexes, builds each object's saved image and sets the counts. False
    // when an image cannot be built. Objects are saved in the order a load
    // makes them (table order, each moved after the objects its record
    // names), since the data they add after the records can only be read
    // back in save order.
    bool chooseContents();
    // Save indexes; -1 for null or for what is not in the save.
    int32_t addObject(wire_Object* object);
    int32_t addObserver(const wire_WorldObserver* observer);
    int32_t getIndex(const wire_Object* object) const;
    int32_t getIndex(const wire_WorldObserver* observer) const;
    // The save index of the object whose handle is in a slot.
    int32_t indexOfSlot(uint32_t slotValue) const;

    // The passes, in this order, on the attached stream.
    bool saveHeader();
    bool saveObjects();
    bool saveObservers();
    bool savePost();
    // The whole save on a stream: the contents chosen, the four passes,
    // everything released again. False when an object's state or an
    // observer (one not fully synchronised) cannot be saved.
    bool saveGame(GenericIO& stream);
    // The same into a file: written beside it and renamed over it only when
    // complete.
    bool saveToFile(const char* path);

    // Chunks: id 0 is the single unnamed slot, other ids are kept by id.
    void beginChunk(int32_t id);
    void endChunk(int32_t id);
    void writeSync();
    void writeString(const char* text);
    void writePointer(const wire_Object* object) { writeSignedVarint(getIndex(object)); }
    void writePointer(const wire_WorldObserver* observer) { writeSignedVarint(getIndex(observer)); }
    // The version builds its saved image, which is written as a record and
    // freed again. False (nothing written) when the image cannot be built.
    bool writeVersion(wire_Version* version);
    // A version record of an image, written with one write; false (nothing
    // written) for an image whose slots lie outside it or overlap.
    bool writeVersionImage(const wire_SavedImage& image);
    // Appends the record bytes of an image: fixup count, offsets, length,
    // then the image with each slot replaced by the save index of its object.
    bool buildVersionRecord(const wire_SavedImage& image, std::vector<uint8_t>& out) const;

    // wire_SaveWriter
    void writeObserverPointer(wire_WorldObserver* observer) override { writePointer(observer); }
    void writeByte(uint8_t value) override { write(&value, 1); }

private:
    static wire_SavedImage imageOf(const wire_Version* version);
    // Reorders the listed objects as wire_loadOrder makes them.
    void saveInLoadOrder();

    std::unordered_map<const wire_WorldObserver*, int32_t> observerIndex_;
    std::unordered_map<const wire_Object*, int32_t> objectIndex_;
    std::unordered_map<uint32_t, int32_t> slotIndex_;
    std::vector<wire_Object*> objects_;  // counted, in save-index order
    std::vector<wire_WorldObserver*> observers_;
    int32_t unnamedChunk_ = -1;
    std::unordered_map<int32_t, int32_t> chunks_;
};
