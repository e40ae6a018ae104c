#pragma once
// The saved-game reader: the header, chunks (read, skipped, visited later),
// strings, sync marks, pointers and version records. Every length, count
// and offset read from the file is checked against what the file holds.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/wire/wire_object.h"
#include "engine/wire/wire_saved_game.h"

class wire_ObjectFactory;
class wire_WorldObserver;

class wire_GameLoader : public wire_SavedGame, public wire_SaveReader {
public:
    explicit wire_GameLoader(wire_World* owner);
    ~wire_GameLoader() override;

    void reset() override;
    // Frees the read buffer and releases every loaded object and observer.
    void finalize() override;

    // The factory that makes the loaded objects (not owned); the world's by
    // default.
    void setObjectFactory(wire_ObjectFactory* factory) { factory_ = factory; }

    // `reset`, attach, `loadHeader`, detach.
    bool readHeader(GenericIO* stream);
    // Five u32 and the header string at the current position; false for a
    // file too short to hold them.
    bool loadHeader();
    const char* getHeaderString() const { return headerString.c_str(); }
    uint32_t fileFormatVersion() const { return headerWords[0]; }

    // The passes after the header, in this order; then, after a failure,
    // `abandonLoad`. `loadObjects` reads every record before it makes the
    // objects, each after the objects its record names (wire_loadOrder), so
    // that references to objects saved later resolve too; the record of an
    // object in a cycle goes back to it (`relinkFromSave`) once every object
    // it names is made. `loadPost` runs
    // the first phase in save order, as its data are stored, and the later
    // phases in the order the objects were made.
    bool loadObjects();
    bool loadObservers();
    bool loadPost();
    void abandonLoad();
    // The whole load from a stream, the game having assigned its observers;
    // abandoned after a failure.
    bool loadGame(GenericIO& stream);
    bool loadFromFile(const char* path);

    // The loaded objects by save index (counted; the loader takes over the
    // reference it is given). A resolved reference in a version image holds
    // the object's handle.
    void appendObject(wire_Object* object);
    wire_Object* getObject(int32_t index) const;
    uint32_t slotValueOf(int32_t index) const;
    size_t objectTableSize() const { return objects_.size(); }
    void releaseObjects();
    // Stores the observer (counted) under the index, growing the table.
    void assignObserverIndex(int32_t index, wire_WorldObserver* observer);
    wire_WorldObserver* getObserver(int32_t index) const;

    // The next chunk into the read buffer. False for a negative length, one
    // beyond the end of the file, or a short read.
    bool readChunk(char*& begin, const char*& end);
    void freeChunk();
    bool skipChunk(int32_t id);
    bool seekChunk(int32_t id);
    int32_t seekBookmark(int32_t id, bool readLength);

    // False, with "Game load out of sync." on the error stream, when the
    // mark does not hold its own position.
    bool readSync();
    // At most size - 1 bytes of the stored string, terminated; the rest of
    // it is skipped.
    void readString(char* buffer, int size);
    // The whole stored string; false when it runs past the end of the file.
    bool readString(std::string& text);
    wire_Object* readObjectPointer() { return getObject(readSignedVarint()); }
    wire_WorldObserver* readObserverPointer() { return getObserver(readSignedVarint()); }

    // A version record into the read buffer, each pointer slot holding the
    // handle value of the loaded object it names (0 for none). False for a
    // record that does not fit the file or whose slots do not fit the image.
    bool readVersion(char*& begin, const char*& end);
    void freeVersion() { freeChunk(); }

    // wire_SaveReader: false only when the file ends first.
    bool readObserverPointer(wire_WorldObserver*& observer) override;
    bool readByte(uint8_t& value) override;

private:
    // A version record as stored: the image with its slots still naming
    // save indexes, and (for an object's record) the object's type id.
    struct SavedRecord {
        struct Slot {
            uint32_t offset;
            int32_t index;
        };
        int type = 0;
        std::vector<char> image;
        std::vector<Slot> slots;
    };
    bool readRecord(SavedRecord& record);
    // Each slot takes the handle value of the object loaded under its
    // index so far (0 for none).
    void resolveSlots(SavedRecord& record) const;
    bool readWord(uint32_t& value);
    void dropBuffer();
    char* takeBuffer(size_t size);

    // The loaded objects in the order they were made (every one once; by
    // save index when they were appended).
    std::vector<wire_Object*> objectsAsMade() const;

    std::vector<wire_Object*> objects_;
    std::vector<int32_t> made_;  // save indexes in the order loadObjects made them
    std::vector<wire_WorldObserver*> observers_;
    wire_ObjectFactory* factory_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    size_t bufferSize_ = 0;
    std::unordered_map<int32_t, int32_t> chunks_;
    int32_t returnTo_ = -1;
};
