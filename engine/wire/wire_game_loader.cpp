/*
 * Restores objects and observers from a saved game. loadGame attaches the stream and reads header,
 * objects, observers and post-load data in that order, stopping at the first failure and then
 * taking apart what was made. Saved indexes stand for pointers, and objects_ and observers_ turn
 * them back; both lists hold references until released. objects_ keeps the save order, made_ the
 * order of making. Sync marks between the parts show when a reader took too much or too little.
 * The chunk and version readers share one buffer, so a new read ends the life of the last data
 * returned.
 */
#include "engine/wire/wire_game_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/runtime/file_io.h"
#include "engine/wire/wire_load_order.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_world.h"
#include "engine/wire/wire_world_observer.h"
#include "platform/files.h"
#include "vorn2/runtime.h"

wire_GameLoader::wire_GameLoader(wire_World* owner)
    : wire_SavedGame(owner), factory_(owner ? owner->getObjectFactory() : nullptr) {}

wire_GameLoader::~wire_GameLoader() { wire_GameLoader::finalize(); }

void wire_GameLoader::finalize() {
    freeChunk();
    releaseObjects();
    for (wire_WorldObserver* observer : observers_)
        if (observer) observer->deref();
    observers_.clear();
}

void wire_GameLoader::reset() {
    wire_SavedGame::reset();
    dropBuffer();
    // Forgotten without seeking back, unlike in freeChunk, because loadGame and readHeader call
    // reset before they attach the stream.
    returnTo_ = -1;
    chunks_.clear();
}

bool wire_GameLoader::readWord(uint32_t& value) {
    uint8_t bytes[4];
    int32_t got = 0;
    read(bytes, 4, &got);
    if (got != 4) return false;
    value = loadU32(bytes);
    return true;
}

void wire_GameLoader::dropBuffer() {
    buffer_.reset();
    bufferSize_ = 0;
}

char* wire_GameLoader::takeBuffer(size_t size) {
    dropBuffer();
    // One byte more, so that an empty chunk still has a buffer to point at.
    buffer_.reset(new (std::nothrow) char[size + 1]);
    if (!buffer_) return nullptr;
    bufferSize_ = size;
    return buffer_.get();
}

bool wire_GameLoader::readHeader(GenericIO* stream) {
    reset();
    releaseObjects();
    attach(stream);
    bool ok = loadHeader();
    detach();
    return ok;
}

bool wire_GameLoader::loadHeader() {
    headerPosition = Tell();
    uint8_t bytes[20];
    int32_t got = 0;
    read(bytes, sizeof bytes, &got);
    if (got != int32_t(sizeof bytes)) {
        slog("Game load: the file is too short for a saved-game header.");
        return false;
    }
    for (int i = 0; i < 5; ++i) headerWords[i] = loadU32(bytes + 4 * i);
    gameId = int32_t(headerWords[1]);
    clientId = int32_t(headerWords[2]);
    observerCount = int32_t(headerWords[3]);
    objectCount = int32_t(headerWords[4]);
    return readString(headerString);
}

// Takes over one reference from the caller: none is added here, yet releaseObjects drops one for
// each entry.
void wire_GameLoader::appendObject(wire_Object* object) { objects_.push_back(object); }

wire_Object* wire_GameLoader::getObject(int32_t index) const {
    return index >= 0 && size_t(index) < objects_.size() ? objects_[size_t(index)] : nullptr;
}

// Gives what an image holds in place of a saved index: the object's handle, or 0 when the index is
// out of range or the object is not made yet. That 0 is why loadObjects resolves some records
// twice.
uint32_t wire_GameLoader::slotValueOf(int32_t index) const {
    wire_Object* object = getObject(index);
    return object ? object->handle() : 0;
}

void wire_GameLoader::releaseObjects() {
    for (wire_Object* object : objects_)
        if (object) object->deref();
    objects_.clear();
    made_.clear();
}

void wire_GameLoader::assignObserverIndex(int32_t index, wire_WorldObserver* observer) {
    // Save indexes are dense; an absurd index is refused rather than grown to.
    if (index < 0 || index > 0xFFFF) return;
    if (size_t(index) >= observers_.size()) observers_.resize(size_t(index) + 1, nullptr);
    // The new reference is taken before the old one is dropped, so assigning the same observer
    // again cannot release it in between. A null observer just empties the place.
    if (observer) observer->ref();
    if (wire_WorldObserver* previous = observers_[size_t(index)]) previous->deref();
    observers_[size_t(index)] = observer;
}

wire_WorldObserver* wire_GameLoader::getObserver(int32_t index) const {
    return index >= 0 && size_t(index) < observers_.size() ? observers_[size_t(index)] : nullptr;
}

bool wire_GameLoader::readChunk(char*& begin, const char*& end) {
    if (returnTo_ < 0) dropBuffer();
    uint32_t word = 0;
    int32_t length = readWord(word) ? int32_t(word) : -1;
    if (length < 0) return false;
    if (length > remaining()) {
        slog("Game load: a chunk of %d bytes runs past the end of the file.", length);
        return false;
    }
    char* data = takeBuffer(size_t(length));
    if (!data) return false;
    int32_t got = 0;
    if (length) read(data, length, &got);
    if (got != length) {
        dropBuffer();
        return false;
    }
    begin = data;
    end = data + length;
    // The data is already in the buffer, so the stream can go back to where seekChunk was called.
    // A failed read leaves returnTo_ set, and freeChunk goes back later.
    if (returnTo_ >= 0) {
        Seek(returnTo_, 0);
        returnTo_ = -1;
    }
    return true;
}

void wire_GameLoader::freeChunk() {
    dropBuffer();
    if (returnTo_ >= 0) {
        Seek(returnTo_, 0);
        returnTo_ = -1;
    }
}

bool wire_GameLoader::skipChunk(int32_t id) {
    // After a seekChunk, skipping only goes back to the place it was called from; nothing is
    // passed over there.
    if (returnTo_ >= 0) {
        freeChunk();
        return true;
    }
    freeChunk();
    int32_t at = Tell();
    uint32_t word = 0;
    if (!readWord(word) || int32_t(word) < 0 || int64_t(word) > remaining()) {
        slog("Game load: a chunk to skip runs past the end of the file.");
        return false;
    }
    // The position kept is that of the length word, and id 0 is not remembered. A chunk at 100
    // with 20 bytes of data is noted as 100, and the stream moves on to 124.
    if (id != 0) chunks_[id] = at;
    Seek(int32_t(word), 1);
    return true;
}

bool wire_GameLoader::seekChunk(int32_t id) {
    // Closes a seek that is still open, so that returnTo_ takes the sequential position and not
    // one inside another chunk.
    freeChunk();
    auto it = chunks_.find(id);
    if (it == chunks_.end()) return false;
    returnTo_ = Tell();
    Seek(it->second + 4, 0);
    return true;
}

// Returns the place it left so that the caller can go back. returnTo_ is not set, so neither
// readChunk nor freeChunk will do it.
int32_t wire_GameLoader::seekBookmark(int32_t id, bool readLength) {
    int32_t here = Tell();
    auto it = chunks_.find(id);
    if (it != chunks_.end()) Seek(it->second, 0);
    if (readLength) Seek(4, 1);
    return here;
}

bool wire_GameLoader::readSync() {
    int32_t position = Tell();
    uint32_t mark = 0;
    // A mark holds its own file position: the word read at 240 must be 240.
    if (!readWord(mark) || mark != uint32_t(position)) {
        std::fputs("Game load out of sync.\n", stderr);
        return false;
    }
    return true;
}

// Keeps at most size - 1 bytes and a closing zero, then skips the rest so that the next field is
// read from its right place. With size 8 and 20 stored bytes, 7 are kept and 13 skipped. A null
// buffer skips the whole string.
void wire_GameLoader::readString(char* buffer, int size) {
    uint32_t length = readVarint();
    int64_t stored = length;
    if (stored > remaining()) stored = remaining();
    int32_t keep = 0;
    if (buffer && size > 0) {
        keep = int32_t(stored < size - 1 ? stored : size - 1);
        int32_t got = 0;
        if (keep) read(buffer, keep, &got);
        keep = got;
        buffer[keep] = '\0';
    }
    if (stored > keep) Seek(int32_t(stored - keep), 1);
}

bool wire_GameLoader::readString(std::string& text) {
    uint32_t length = readVarint();
    if (int64_t(length) > remaining()) {
        slog("Game load: a string of %u bytes runs past the end of the file.", length);
        text.clear();
        return false;
    }
    std::string bytes(length, '\0');
    int32_t got = 0;
    if (length) read(bytes.data(), int32_t(length), &got);
    if (got != int32_t(length)) {
        text.clear();
        return false;
    }
    // Kept up to the first zero byte, as a C string would be.
    text.assign(bytes.c_str());
    return true;
}

// The stored form is a count, that many slot offsets, the image length and then the image, in
// which a signed varint index replaces each 4-byte slot. For length 12 and a slot at 4, bytes 0 to
// 3 are copied, the index is read, four zero bytes stay in its place and bytes 8 to 11 are copied.
bool wire_GameLoader::readRecord(SavedRecord& record) {
    auto damaged = [](const char* what) {
        slog("Game load: damaged version record (%s).", what);
        return false;
    };
    record.image.clear();
    record.slots.clear();
    uint32_t count = readVarint();
    // Every offset takes at least one byte.
    if (int64_t(count) > remaining()) return damaged("fixup count");
    std::vector<uint32_t> fixups(count);
    for (uint32_t& f : fixups) f = readVarint();
    uint32_t length = readVarint();
    // Each 4-byte slot is stored as at least one byte.
    if (int64_t(length) > remaining() + 3 * int64_t(count)) return damaged("length");
    uint64_t next = 0;
    for (uint32_t f : fixups) {
        // Slots must rise and not overlap, since copy only moves forward from filled: after a slot
        // at 4, one at 6 is refused because 6 is below 8. The 64-bit sum keeps an offset near the
        // top of the range from wrapping past the check.
        if (f < next || uint64_t(f) + 4 > length) return damaged("pointer slot");
        next = uint64_t(f) + 4;
    }
    record.image.assign(length, 0);
    record.slots.reserve(count);
    uint32_t filled = 0;
    auto copy = [&](uint32_t upTo) {
        int32_t n = int32_t(upTo - filled);
        int32_t got = 0;
        if (n) read(record.image.data() + filled, n, &got);
        filled += uint32_t(got);
        return got == n;
    };
    for (uint32_t f : fixups) {
        if (!copy(f)) return damaged("short data");
        record.slots.push_back({f, readSignedVarint()});
        filled += 4;
    }
    if (!copy(length)) return damaged("short data");
    return true;
}

// Leaves the slot list untouched, so it can run again on the same record once more objects exist.
void wire_GameLoader::resolveSlots(SavedRecord& record) const {
    for (const SavedRecord::Slot& slot : record.slots)
        storeU32(reinterpret_cast<uint8_t*>(record.image.data()) + slot.offset, slotValueOf(slot.index));
}

bool wire_GameLoader::readVersion(char*& begin, const char*& end) {
    if (returnTo_ < 0) dropBuffer();
    SavedRecord record;
    if (!readRecord(record)) return false;
    resolveSlots(record);
    char* data = takeBuffer(record.image.size());
    if (!data) {
        slog("Game load: damaged version record (size).");
        return false;
    }
    if (!record.image.empty()) std::memcpy(data, record.image.data(), record.image.size());
    begin = data;
    end = data + record.image.size();
    return true;
}

bool wire_GameLoader::readObserverPointer(wire_WorldObserver*& observer) {
    observer = nullptr;
    if (remaining() <= 0) return false;
    // An index that names no observer still counts as read: the result is true with a null
    // pointer.
    observer = getObserver(readSignedVarint());
    return true;
}

bool wire_GameLoader::readByte(uint8_t& value) {
    int32_t got = 0;
    read(&value, 1, &got);
    return got == 1;
}

bool wire_GameLoader::loadObjects() {
    if (!objects_.empty()) return false;
    // Every object takes at least a type id, three counts and a sync mark.
    if (objectCount < 0 || int64_t(objectCount) * 8 > remaining()) {
        slog("Game load: %d objects cannot fit the file.", objectCount);
        return false;
    }
    // Every record is read before any object is made, so that a record may
    // name an object saved after it.
    std::vector<SavedRecord> records(static_cast<size_t>(objectCount));
    std::vector<std::vector<int32_t>> names(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].type = int(readVarint());
        if (!readRecord(records[i])) return false;
        for (const SavedRecord::Slot& slot : records[i].slots) names[i].push_back(slot.index);
        if (!readSync()) return false;
    }
    objects_.assign(records.size(), nullptr);
    made_ = wire_loadOrder(names);
    std::vector<int32_t> madeAt(records.size());
    // madeAt is the inverse of made_: if made_ is 2, 0, 1, then object 2 has place 0, object 0 has
    // place 1 and object 1 has place 2.
    for (size_t at = 0; at < made_.size(); ++at) madeAt[size_t(made_[at])] = int32_t(at);
    // A record that names itself or an object made after it (members of a
    // cycle) is handed back to its object once the last object it names is
    // made: handBack[at] holds those whose last comes at that place.
    std::vector<std::vector<int32_t>> handBack(records.size());
    for (size_t at = 0; at < made_.size(); ++at) {
        const int32_t i = made_[at];
        SavedRecord& record = records[size_t(i)];
        int32_t last = -1;
        for (const SavedRecord::Slot& slot : record.slots)
            if (slot.index >= 0 && slot.index < objectCount) last = std::max(last, madeAt[size_t(slot.index)]);
        resolveSlots(record);
        const uint8_t* cursor = reinterpret_cast<const uint8_t*>(record.image.data());
        const uint8_t* end = cursor + record.image.size();
        wire_Object* object = factory_ ? factory_->createObject(record.type, &cursor, end, 1) : nullptr;
        // Its post-load data cannot be read without it: the load will lose
        // its sync there.
        if (!object) slog("Game load: object %d of class %d could not be made from its record.", i, record.type);
        // A new object still in its construction state hands its
        // construction count over with the first reference taken.
        if (object && std::strcmp(object->stateName(), "born") == 0) object->ref();
        objects_[size_t(i)] = object;
        // Say the object at place 0 names the one at place 1: last is 1, so it waits in
        // handBack[1], and once the second is made its slots are resolved again and relinkFromSave
        // gets the image. An object that names itself has last equal to its own place and is
        // handed back in this same round, which is why equality counts. Images not needed again
        // are freed at once.
        if (object && last >= int32_t(at))
            handBack[size_t(last)].push_back(i);
        else
            record.image = {};
        for (int32_t member : handBack[at]) {
            SavedRecord& kept = records[size_t(member)];
            resolveSlots(kept);
            cursor = reinterpret_cast<const uint8_t*>(kept.image.data());
            objects_[size_t(member)]->relinkFromSave(&cursor, cursor + kept.image.size());
            kept.image = {};
        }
        handBack[at] = {};
    }
    return true;
}

bool wire_GameLoader::loadObservers() {
    for (wire_WorldObserver* observer : observers_) {
        if (!observer) continue;
        if (!observer->load(*this)) return false;
        if (!readSync()) return false;
    }
    return true;
}

std::vector<wire_Object*> wire_GameLoader::objectsAsMade() const {
    // Objects put in through appendObject have no entry in made_, so the sizes differ and the save
    // order is used.
    if (made_.size() != objects_.size()) return objects_;
    std::vector<wire_Object*> made;
    made.reserve(made_.size());
    for (int32_t i : made_) made.push_back(objects_[size_t(i)]);
    return made;
}

bool wire_GameLoader::loadPost() {
    if (!readSync()) return false;
    // The first phase reads what each object saved, in save order (a saver
    // of ours saves in the order objects are made); the others read nothing
    // in turn and run in the order the objects were made.
    for (wire_Object* object : objects_) {
        if (object && !object->postLoad(*this, 1)) return false;
        // The mark is read even for an object that could not be made; if that object had saved
        // data, the load fails here.
        if (!readSync()) return false;
    }
    if (world && !world->_postLoad(*this, 1)) return false;
    if (!readSync()) return false;
    const std::vector<wire_Object*> made = objectsAsMade();
    for (wire_Object* object : made)
        if (object && !object->postLoad(*this, 2)) return false;
    if (world) {
        // Objects are given to the world after all of them have finished phase 2 and before the
        // world's own phase 2, which can therefore count on having them.
        for (wire_Object* object : made)
            if (object) world->giveObject(object);
        if (!world->_postLoad(*this, 2)) return false;
    }
    for (wire_Object* object : made)
        if (object && !object->postLoad(*this, 3)) return false;
    if (world && !world->_postLoad(*this, 3)) return false;
    // Isolation waits until the objects and the world have been through all three phases.
    for (wire_Object* object : made)
        if (object && object->isLocal() && object->isAutoIsolate()) object->isolate();
    return true;
}

void wire_GameLoader::abandonLoad() {
    for (wire_Object* object : objects_) {
        if (!object) continue;
        object->constructObject();
        object->destroy();
    }
    // The loader's references are dropped only after the loop, so the objects stay alive while the
    // others are being destroyed.
    releaseObjects();
    for (wire_WorldObserver* observer : observers_) {
        if (!observer) continue;
        if (observer->isDummy()) observer->disconnect();
        observer->deref();
    }
    observers_.clear();
}

bool wire_GameLoader::loadGame(GenericIO& stream) {
    reset();
    releaseObjects();
    attach(&stream);
    bool ok = loadHeader() && loadObjects() && loadObservers() && loadPost();
    // freeChunk may seek, so it must run before the stream is detached. After a successful load
    // the objects stay referenced here until the next load or finalize.
    freeChunk();
    detach();
    if (!ok) abandonLoad();
    return ok;
}

bool wire_GameLoader::loadFromFile(const char* path) {
    FileIO file(path, plat::kOpenBinary);
    if (file.Status() != 0) {
        slog("Could not open %s for reading.", path);
        return false;
    }
    // loadGame detaches the stream before it returns, so the loader does not keep a pointer to
    // this local file.
    return loadGame(file);
}
