#include "engine/wire/wire_game_saver.h"

#include <cstring>

#include "platform/wall_time.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

namespace {

uint32_t journaledCalendarTime() {
    uint32_t now = 0;
    if (jmode != kJournalPlayback) now = plat::secondsSince1970();
    if (jmode == kJournalRecord) {
        jwriteType(kJournalTagSaveTime);
        journal::writeU32(now);
    } else if (jmode == kJournalPlayback) {
        jreadType();
        now = journal::readU32();
    }
    return now;
}

void putVarint(std::vector<uint8_t>& out, uint32_t value) {
    while (value >= 0x80) {
        out.push_back(uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(uint8_t(value));
}

void putSignedVarint(std::vector<uint8_t>& out, int32_t value) {
    uint32_t u = uint32_t(value) << 1;
    putVarint(out, value < 0 ? ~u : u);
}

}  // namespace

wire_GameSaver::wire_GameSaver(wire_World* owner) : wire_SavedGame(owner) {
    gameId = int32_t(journaledCalendarTime());
    clientId = -1;
}

wire_GameSaver::~wire_GameSaver() = default;

void wire_GameSaver::reset() {
    wire_SavedGame::reset();
    unnamedChunk_ = -1;
    chunks_.clear();
}

int32_t wire_GameSaver::addObject(const wire_Object* object, uint32_t slotValue) {
    auto [it, added] = objectIndex_.emplace(object, objects_);
    if (added) {
        slotIndex_.emplace(slotValue, objects_);
        ++objects_;
    }
    return it->second;
}

int32_t wire_GameSaver::addObserver(const wire_Observer* observer) {
    auto [it, added] = observerIndex_.emplace(observer, int32_t(observerIndex_.size()));
    (void)added;
    return it->second;
}

int32_t wire_GameSaver::getIndex(const wire_Object* object) const {
    if (!object) return -1;
    auto it = objectIndex_.find(object);
    return it == objectIndex_.end() ? -1 : it->second;
}

int32_t wire_GameSaver::getIndex(const wire_Observer* observer) const {
    if (!observer) return -1;
    auto it = observerIndex_.find(observer);
    return it == observerIndex_.end() ? -1 : it->second;
}

int32_t wire_GameSaver::indexOfSlot(uint32_t slotValue) const {
    if (slotValue == 0) return -1;
    auto it = slotIndex_.find(slotValue);
    return it == slotIndex_.end() ? -1 : it->second;
}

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
    storeU32(length, uint32_t(end - start - 4));
    Seek(start, 0);
    write(length, 4);
    Seek(end, 0);
}

void wire_GameSaver::writeSync() {
    uint8_t mark[4];
    storeU32(mark, uint32_t(Tell()));
    write(mark, 4);
}

void wire_GameSaver::writeString(const char* text) {
    size_t length = text ? std::strlen(text) : 0;
    if (length > 0x7FFFFFFF) length = 0x7FFFFFFF;
    writeVarint(uint32_t(length));
    if (length) write(text, int32_t(length));
}

bool wire_GameSaver::buildVersionRecord(const wire_SavedImage& image,
                                        std::vector<uint8_t>& out) const {
    out.clear();
    if (image.length && !image.data) return false;
    // Slots must lie inside the image in ascending order without overlap.
    uint64_t next = 0;
    for (uint32_t i = 0; i < image.fixupCount; ++i) {
        uint64_t at = image.fixups[i];
        if (at < next || at + 4 > image.length) {
            slog("Saved game: version image of %u bytes has a bad pointer slot at %u.",
                 image.length, image.fixups[i]);
            return false;
        }
        next = at + 4;
    }
    putVarint(out, image.fixupCount);
    for (uint32_t i = 0; i < image.fixupCount; ++i) putVarint(out, image.fixups[i]);
    putVarint(out, image.length);
    uint32_t copied = 0;
    for (uint32_t i = 0; i < image.fixupCount; ++i) {
        uint32_t at = image.fixups[i];
        out.insert(out.end(), image.data + copied, image.data + at);
        putSignedVarint(out, indexOfSlot(wire_slotValue(image.data + at)));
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
