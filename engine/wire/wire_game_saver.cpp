/*
 * Writes the objects and observers of a world as a saved game. A save first chooses its contents,
 * which numbers the objects, builds their images and settles their order. The header, object,
 * observer and post passes then walk those same lists, so the order chosen there is the order in
 * the file. References leave as save indexes, looked up by object, observer or handle in maps that
 * must match the lists. Listed objects stay counted, with their images built, until finalize lets
 * go of both.
 */
#include "engine/wire/wire_game_saver.h"

#include <cstring>

#include "engine/wire/shared/varint.h"
#include "engine/wire/wire_load_order.h"
#include "engine/wire/wire_version.h"
#include "engine/wire/wire_world.h"
#include "platform/wall_time.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

namespace {

// The clock is read only while the journal is live. Otherwise 0 is handed in, and the result is
// whatever the journal returns.
uint32_t journaledCalendarTime() {
    return journal::u32(kJournalTagSaveTime, journal::live() ? plat::secondsSince1970() : 0);
}

void putVarint(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[kVarint32MaxBytes];
    uint8_t* cursor = bytes;
    writeVarint32(&cursor, value);
    out.insert(out.end(), bytes, cursor);
}

// References not in the save are -1, which a plain cast would turn into 0xFFFFFFFF; folding comes
// first because putVarint takes unsigned values.
void putSignedVarint(std::vector<uint8_t>& out, int32_t value) {
    putVarint(out, foldSigned32(value));
}

}  // namespace

wire_GameSaver::wire_GameSaver(wire_World* owner) : wire_SavedGame(owner) {
    gameId = int32_t(journaledCalendarTime());
    clientId = -1;
}

// The qualified call names this class's own finalize, as virtual dispatch reaches no further down
// during destruction. It releases whatever a choice without a finished save still holds.
wire_GameSaver::~wire_GameSaver() { wire_GameSaver::finalize(); }

// Drops the chunk starts, which are positions in the previous stream. The object lists and index
// maps are left to finalize.
void wire_GameSaver::reset() {
    wire_SavedGame::reset();
    unnamedChunk_ = -1;
    chunks_.clear();
}

// The image is cleaned up before the deref, since that may drop the last reference and take the
// object and its version with it. Observers are not counted, so forgetting them is enough.
void wire_GameSaver::finalize() {
    for (wire_Object* object : objects_) {
        if (wire_Version* main = object->getMainVersion()) main->cleanup();
        object->deref();
    }
    objects_.clear();
    observers_.clear();
    objectIndex_.clear();
    observerIndex_.clear();
    slotIndex_.clear();
}

// After a failure the images built so far and the references taken stay until finalize, which
// saveGame calls on either outcome. The call at the start drops an earlier choice, so indexes
// begin at 0 again.
bool wire_GameSaver::chooseContents() {
    finalize();
    if (!world) return false;
    for (uint32_t i = world->objectsBegin(); i < world->objectsEnd(); i = world->objectsNext(i)) {
        wire_Object* object = world->getObject(i);
        if (object && !object->isDead() && object->getMainVersion()) addObject(object);
    }
    for (wire_WorldObserver* observer : world->observers()) addObserver(observer);
    for (wire_Object* object : objects_) {
        if (!object->getMainVersion()->buildSaveImage()) {
            slog("Saved game: the state of a %s could not be saved.", object->getTypeName());
            return false;
        }
    }
    // Needs every object listed and every image built: the references are read out of the images
    // and matched by handle.
    saveInLoadOrder();
    objectCount = int32_t(objects_.size());
    observerCount = int32_t(observers_.size());
    return true;
}

// Renumbers the objects so that named ones come first. If object 0 names object 1, names is {{1},
// {}}, the order comes back as 1, 0, and the two swap indexes. This has to happen before any
// record is written, as records contain these indexes.
void wire_GameSaver::saveInLoadOrder() {
    std::vector<std::vector<int32_t>> names(objects_.size());
    for (size_t i = 0; i < objects_.size(); ++i) {
        const wire_SavedImage image = imageOf(objects_[i]->getMainVersion());
        for (uint32_t k = 0; k < image.fixupCount; ++k) {
            const int offset = image.fixups[k];
            // Slots outside the image are passed over here and refused later by
            // buildVersionRecord. The offset is known to be non-negative, so the unsigned sum
            // cannot wrap.
            if (offset >= 0 && uint32_t(offset) + 4 <= image.length)
                names[i].push_back(indexOfSlot(loadU32(image.data + offset)));
        }
    }
    const std::vector<int32_t> order = wire_loadOrder(names);
    std::vector<wire_Object*> listed;
    listed.reserve(objects_.size());
    for (int32_t i : order) listed.push_back(objects_[size_t(i)]);
    objects_ = std::move(listed);
    // The same objects are listed as before, so each old map entry is overwritten and no stale
    // index remains.
    for (size_t i = 0; i < objects_.size(); ++i) {
        objectIndex_[objects_[i]] = int32_t(i);
        slotIndex_[objects_[i]->handle()] = int32_t(i);
    }
}

// The current list size is offered as the index, and emplace keeps an existing one. An object
// added twice is therefore counted once, matching the single deref in finalize.
int32_t wire_GameSaver::addObject(wire_Object* object) {
    if (!object) return -1;
    auto [it, added] = objectIndex_.emplace(object, int32_t(objects_.size()));
    if (added) {
        object->ref();
        slotIndex_.emplace(object->handle(), it->second);
        objects_.push_back(object);
    }
    return it->second;
}

int32_t wire_GameSaver::addObserver(const wire_WorldObserver* observer) {
    if (!observer) return -1;
    auto [it, added] = observerIndex_.emplace(observer, int32_t(observers_.size()));
    if (added) observers_.push_back(const_cast<wire_WorldObserver*>(observer));
    return it->second;
}

int32_t wire_GameSaver::getIndex(const wire_Object* object) const {
    if (!object) return -1;
    auto it = objectIndex_.find(object);
    return it == objectIndex_.end() ? -1 : it->second;
}

int32_t wire_GameSaver::getIndex(const wire_WorldObserver* observer) const {
    if (!observer) return -1;
    auto it = observerIndex_.find(observer);
    return it == observerIndex_.end() ? -1 : it->second;
}

// A handle whose object was left out of the save, such as a dead one, gives -1 just like an empty
// slot.
int32_t wire_GameSaver::indexOfSlot(uint32_t slotValue) const {
    if (slotValue == 0) return -1;
    auto it = slotIndex_.find(slotValue);
    return it == slotIndex_.end() ? -1 : it->second;
}

// The counts must already be set by chooseContents. The five words take 4 bytes each, 20 in all,
// and the header string follows them.
bool wire_GameSaver::saveHeader() {
    headerPosition = Tell();
    headerWords[0] = kSavedGameFormatVersion;
    headerWords[1] = uint32_t(gameId);
    headerWords[2] = uint32_t(clientId);
    headerWords[3] = uint32_t(observerCount);
    headerWords[4] = uint32_t(objectCount);
    uint8_t bytes[20];
    for (int i = 0; i < 5; ++i) storeU32(bytes + 4 * i, headerWords[i]);
    write(bytes, sizeof bytes);
    writeString(headerString.c_str());
    return true;
}

// The fixup table starts with its own count: {2, 8, 20} means two slots, at 8 and 20. A negative
// count is taken as 0. The result borrows the version's pointers, so it must not be used after
// cleanup.
wire_SavedImage wire_GameSaver::imageOf(const wire_Version* version) {
    wire_SavedImage image;
    image.data = version->getImage();
    image.length = version->getImageLength();
    if (const int* fixups = version->getFixups()) {
        image.fixupCount = fixups[0] > 0 ? uint32_t(fixups[0]) : 0;
        image.fixups = fixups + 1;
    }
    return image;
}

// Each record is assembled whole before it is written, so a refused image puts nothing of its
// object on the stream, though earlier objects are already there. The sync mark after each one
// lets a reader notice a misread at that object.
bool wire_GameSaver::saveObjects() {
    std::vector<uint8_t> record;
    for (wire_Object* object : objects_) {
        record.clear();
        putVarint(record, uint32_t(object->getType()));
        std::vector<uint8_t> version;
        if (!buildVersionRecord(imageOf(object->getMainVersion()), version)) return false;
        record.insert(record.end(), version.begin(), version.end());
        write(record.data(), int32_t(record.size()));
        writeSync();
    }
    return true;
}

bool wire_GameSaver::saveObservers() {
    for (wire_WorldObserver* observer : observers_) {
        if (!observer->save(*this)) return false;
        writeSync();
    }
    return true;
}

// Writes one mark before the objects, one after each and one after the world's data, so n objects
// give n + 2 marks, with or without a world.
bool wire_GameSaver::savePost() {
    writeSync();
    for (wire_Object* object : objects_) {
        object->postSave(*this);
        writeSync();
    }
    if (world) world->_postSave(*this);
    writeSync();
    return true;
}

// When choosing fails the stream is left untouched. Finalize runs in either case, since the images
// and references must not outlive the save.
bool wire_GameSaver::saveGame(GenericIO& stream) {
    bool ok = chooseContents();
    if (ok) {
        attach(&stream);
        ok = saveHeader() && saveObjects() && saveObservers() && savePost();
        detach();
        if (!ok) slog("Saved game: an observer of the world could not be saved.");
    }
    finalize();
    return ok;
}

bool wire_GameSaver::saveToFile(const char* path) {
    return wire_writeFileReplacing(path, [this](GenericIO& file) { return saveGame(file); });
}

// Remembers where the length word belongs and steps over its 4 bytes; endChunk fills it in. Chunks
// with different nonzero ids can nest, but a second unnamed one would overwrite the start of the
// first.
void wire_GameSaver::beginChunk(int32_t id) {
    if (id == 0)
        unnamedChunk_ = Tell();
    else
        chunks_[id] = Tell();
    Seek(4, 1);
}

void wire_GameSaver::endChunk(int32_t id) {
    int32_t start;
    if (id == 0) {
        start = unnamedChunk_;
        unnamedChunk_ = -1;
    } else {
        auto it = chunks_.find(id);
        start = it == chunks_.end() ? -1 : it->second;
    }
    if (start < 0) {
        slog("Saved game: chunk %d ended without being begun.", id);
        return;
    }
    int32_t end = Tell();
    uint8_t length[4];
    // The length leaves out its own word: a chunk begun at 100 and ended at 160 stores 56.
    storeU32(length, uint32_t(end - start - 4));
    Seek(start, 0);
    write(length, 4);
    // Without going back to the end, the next write would land on the chunk's contents.
    Seek(end, 0);
}

void wire_GameSaver::writeSync() {
    uint8_t mark[4];
    storeU32(mark, uint32_t(Tell()));
    write(mark, 4);
}

// Null is stored as an empty string. No terminator is written, and the length is capped because
// write takes a signed 32-bit size.
void wire_GameSaver::writeString(const char* text) {
    size_t length = text ? std::strlen(text) : 0;
    if (length > 0x7FFFFFFF) length = 0x7FFFFFFF;
    writeVarint(uint32_t(length));
    if (length) write(text, int32_t(length));
}

// All slots are checked before the first byte is appended, so a refusal leaves the output as it
// was.
bool wire_GameSaver::buildVersionRecord(const wire_SavedImage& image,
                                        std::vector<uint8_t>& out) const {
    if (image.length && !image.data) return false;
    // Slots must lie inside the image in ascending order without overlap.
    int64_t next = 0;
    // With slots at 4 and 6, the first moves next to 8 and the second is refused because 6 is
    // below it. The 64-bit sums keep an offset near the integer limit from overflowing.
    for (uint32_t i = 0; i < image.fixupCount; ++i) {
        int64_t at = image.fixups[i];
        if (at < next || at + 4 > int64_t(image.length)) {
            slog("Saved game: version image of %u bytes has a bad pointer slot at %d.",
                 image.length, image.fixups[i]);
            return false;
        }
        next = at + 4;
    }
    putVarint(out, image.fixupCount);
    for (uint32_t i = 0; i < image.fixupCount; ++i) putVarint(out, uint32_t(image.fixups[i]));
    putVarint(out, image.length);
    // Copies the bytes between slots and puts an index in place of each slot. For a 16-byte image
    // with a slot at 4, that is bytes 0 to 3, the index, then bytes 8 to 15. The length stored
    // before them is still 16, the size of the image in memory.
    uint32_t copied = 0;
    for (uint32_t i = 0; i < image.fixupCount; ++i) {
        uint32_t at = uint32_t(image.fixups[i]);
        out.insert(out.end(), image.data + copied, image.data + at);
        putSignedVarint(out, indexOfSlot(loadU32(image.data + at)));
        copied = at + 4;
    }
    out.insert(out.end(), image.data + copied, image.data + image.length);
    return true;
}

bool wire_GameSaver::writeVersionImage(const wire_SavedImage& image) {
    std::vector<uint8_t> record;
    if (!buildVersionRecord(image, record)) return false;
    write(record.data(), int32_t(record.size()));
    return true;
}

// The image is freed even when its record is refused.
bool wire_GameSaver::writeVersion(wire_Version* version) {
    if (!version || !version->buildSaveImage()) return false;
    bool ok = writeVersionImage(imageOf(version));
    version->cleanup();
    return ok;
}
