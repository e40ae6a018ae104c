#pragma once
// The saved-game reader: the header, chunks (read, skipped, visited later),
// strings, sync marks, pointers and version records. Every length, count
// and offset read from the file is checked against what the file holds.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/wire/wire_saved_game.h"

class wire_Object;
class wire_Observer;

class wire_GameLoader : public wire_SavedGame {
public:
    explicit wire_GameLoader(wire_World* owner);
    ~wire_GameLoader() override;

    void reset() override;

    // `reset`, attach, `loadHeader`, detach.
    bool readHeader(GenericIO* stream);
    // Five u32 and the header string at the current position; false for a
    // file too short to hold them.
    bool loadHeader();
    const char* getHeaderString() const { return headerString.c_str(); }
    uint32_t fileFormatVersion() const { return headerWords[0]; }

    // The loaded objects by save index, with the handle value that a
    // resolved reference to each holds in a version image.
    void appendObject(wire_Object* object, uint32_t slotValue);
    wire_Object* getObject(int32_t index) const;
    uint32_t slotValueOf(int32_t index) const;
    size_t objectTableSize() const { return objects_.size(); }
    void clearObjects() { objects_.clear(); }
    void assignObserverIndex(int32_t index, wire_Observer* observer);
    wire_Observer* getObserver(int32_t index) const;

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
    wire_Observer* readObserverPointer() { return getObserver(readSignedVarint()); }

    // A version record into the read buffer, each pointer slot holding the
    // handle value of the loaded object it names (0 for none). False for a
    // record that does not fit the file or whose slots do not fit the image.
    bool readVersion(char*& begin, const char*& end);
    void freeVersion() { freeChunk(); }

private:
    bool readWord(uint32_t& value);
    void dropBuffer();
    char* takeBuffer(size_t size);

    struct Loaded {
        wire_Object* object;
        uint32_t slotValue;
    };
    std::vector<Loaded> objects_;
    std::vector<wire_Observer*> observers_;
    std::unique_ptr<char[]> buffer_;
    size_t bufferSize_ = 0;
    std::unordered_map<int32_t, int32_t> chunks_;
    int32_t returnTo_ = -1;
};
