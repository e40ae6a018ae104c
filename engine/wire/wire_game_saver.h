#pragma once
// The saved-game writer: the header, chunks, strings, sync marks, pointers
// as save indexes and version records.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/wire/wire_saved_game.h"

class wire_Object;
class wire_Observer;

// The saved image of a version: its bytes and the offsets of the 4-byte
// slots in them that hold object references (as 32-bit handles).
struct wire_SavedImage {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    const uint32_t* fixups = nullptr;
    uint32_t fixupCount = 0;
};

// The little-endian 32-bit value held in a 4-byte slot of an image.
inline uint32_t wire_slotValue(const uint8_t* slot) { return loadU32(slot); }

class wire_GameSaver : public wire_SavedGame {
public:
    // The game id is the current calendar time, taken through the journal.
    explicit wire_GameSaver(wire_World* owner);
    ~wire_GameSaver() override;

    void reset() override;

    void setGameId(int32_t id) { gameId = id; }
    void setClientId(int32_t id) { clientId = id; }
    void setHeaderString(const char* text) { headerString = text ? text : ""; }

    // Save indexes. An object is also known by the handle value that its
    // references hold inside version images.
    int32_t addObject(const wire_Object* object, uint32_t slotValue);
    int32_t addObserver(const wire_Observer* observer);
    int32_t getIndex(const wire_Object* object) const;
    int32_t getIndex(const wire_Observer* observer) const;
    // The save index of the object whose handle is in a slot; -1 for none.
    int32_t indexOfSlot(uint32_t slotValue) const;

    // The header at the current position: five u32 and the header string.
    bool saveHeader();

    // Chunks: id 0 is the single unnamed slot, other ids are kept by id.
    void beginChunk(int32_t id);
    void endChunk(int32_t id);
    void writeSync();
    void writeString(const char* text);
    void writePointer(const wire_Object* object) { writeSignedVarint(getIndex(object)); }
    void writePointer(const wire_Observer* observer) { writeSignedVarint(getIndex(observer)); }
    // A version record of the image, written with one write; false (and
    // nothing written) for an image whose slots lie outside it or overlap.
    bool writeVersionImage(const wire_SavedImage& image);

    // The record bytes of an image: fixup count, offsets, length, then the
    // image with each slot replaced by the save index of its object.
    bool buildVersionRecord(const wire_SavedImage& image, std::vector<uint8_t>& out) const;

private:
    std::unordered_map<const wire_Observer*, int32_t> observerIndex_;
    std::unordered_map<const wire_Object*, int32_t> objectIndex_;
    std::unordered_map<uint32_t, int32_t> slotIndex_;
    int32_t objects_ = 0;
    int32_t unnamedChunk_ = -1;
    std::unordered_map<int32_t, int32_t> chunks_;
};

// The journal tag of the calendar time taken for a saver's game id.
constexpr int kJournalTagSaveTime = 20;
