#include "engine/wire/wire_version.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/wire/shared/varint.h"
#include "engine/wire/wire_object.h"
#include "vorn2/runtime.h"

void wire_writeObjectRef(uint8_t** cursor, wire_FixupCursor* fixups, const wire_Object* object) {
    uint8_t* p = *cursor;
    *(*fixups)++ = p;
    uint32_t h = object ? object->handle() : 0;
    p[0] = uint8_t(h);
    p[1] = uint8_t(h >> 8);
    p[2] = uint8_t(h >> 16);
    p[3] = uint8_t(h >> 24);
    *cursor = p + 4;
}

bool wire_readObjectRef(const uint8_t** cursor, const uint8_t* end, wire_Object*& object) {
    const uint8_t* p = *cursor;
    if (end - p < 4) return false;
    uint32_t h = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    object = wire_Object::fromHandle(h);
    *cursor = p + 4;
    return true;
}

wire_Version::wire_Version(wire_Object* o) : object(o) {
    if (!o) return;
    // The construction count becomes the object's reference.
    ref();
    wire_Version* previous = o->mainVersion;
    o->mainVersion = this;
    if (previous) previous->deref();
}

wire_Version::wire_Version(wire_Object* o, const u_Time&) : wire_Version(o) { groups = kAllGroups; }

wire_Version::wire_Version(const wire_Version& other) : u_Refcount(), object(other.object) {}

wire_Version::~wire_Version() {
    wire_Version::cleanup();
    setBase(nullptr);
}

void wire_Version::finalize() { object = nullptr; }

float wire_Version::diff(wire_Version*) {
    groups = 0;
    return 0.0f;
}

bool wire_Version::_serializeVersion(wire_Version*, uint8_t**, wire_FixupCursor*, wire_Version*,
                                     uint32_t) {
    return true;
}

int wire_Version::fixupCount(wire_Version*, uint32_t) { return 0; }

int wire_Version::serializeLength(wire_Version*, uint32_t extra) {
    if (isMain()) return 0;
    if (object && object->hasGroups()) return varint32Size(groups | extra);
    return 0;
}

bool wire_Version::_serializeObject(wire_Version*, uint8_t**, wire_FixupCursor*, wire_Version*) {
    return true;
}

void wire_Version::cleanup() {
    freeImage();
    extendedImage = false;
    difference = -1.0f;
    setBase(nullptr);
}

void wire_Version::ageTo(const u_Time&) {}

bool wire_Version::unserialize(int, const uint8_t** cursor, const uint8_t* end, uint32_t) {
    if (object && object->hasGroups()) {
        uint32_t mask;
        if (!readVarint32(cursor, end, mask)) return false;
        groups = mask;
    } else {
        groups = kAllGroups;
    }
    return true;
}

bool wire_Version::_saveSerialize(uint8_t**, wire_FixupCursor*) { return true; }

wire_World* wire_Version::getWorld() const { return object ? object->getWorld() : nullptr; }
bool wire_Version::isLocal() const { return object && object->isLocal(); }
bool wire_Version::isRemote() const { return object && object->isRemote(); }
bool wire_Version::isMain() const { return object && object->mainVersion == this; }

void wire_Version::computeDifference() {
    wire_Version* main = object ? object->mainVersion : nullptr;
    if (main == this) {
        groups = kAllGroups;
        difference = 0.0f;
        return;
    }
    difference = main ? std::min(diff(main), kMaxDifference) : 0.0f;
}

void wire_Version::freeImage() {
    if (image != smallImage_) delete[] image;
    image = nullptr;
    imageLength = 0;
    if (fixups != smallFixups_) delete[] fixups;
    fixups = nullptr;
}

void wire_Version::setBase(wire_Version* v) {
    // The main version's own image has itself as base; counting that
    // reference would keep the version alive for good.
    if (v && v != this) v->ref();
    wire_Version* previous = base;
    base = v;
    if (previous && previous != this) previous->deref();
}

template <class Write>
bool wire_Version::buildImage(int length, int fixupCount, const char* what, Write write) {
    if (length < 0 || length > kMaxImageLength || fixupCount < 0 || fixupCount > length / 4) {
        slog("^1wire_Version: %s image of %d bytes with %d references refused (at most %d bytes)",
             what, length, fixupCount, kMaxImageLength);
        return false;
    }
    // Never null, so that a cached empty image is reused too.
    if (length <= kSmallImage) {
        image = smallImage_;
        std::memset(image, 0, size_t(kSmallImage));
    } else {
        image = new uint8_t[size_t(length)]();
    }
    imageLength = uint16_t(length);
    // Positions of the references while the image is written; most images
    // hold a few, so they stay on the stack.
    uint8_t* local[16];
    std::vector<uint8_t*> heap;
    uint8_t** positions = local;
    if (fixupCount > 16) {
        heap.resize(size_t(fixupCount));
        positions = heap.data();
    }
    uint8_t* cursor = image;
    wire_FixupCursor fix = positions;
    bool ok = write(&cursor, &fix);
    long written = cursor - image;
    long refs = fix - positions;
    if (written > length || refs > fixupCount) {
        // A version class that writes more than it announced has already
        // overrun the image; say so loudly rather than send it.
        slog("^1wire_Version: %s image overran: %ld of %d bytes, %ld of %d references", what,
             written, length, refs, fixupCount);
        ok = false;
    }
    if (!ok) {
        freeImage();
        return false;
    }
    if (refs > 0) {
        fixups = refs < kSmallFixups ? smallFixups_ : new int[size_t(refs) + 1];
        fixups[0] = int(refs);
        for (long i = 0; i < refs; ++i) fixups[i + 1] = int(positions[i] - image);
    }
    return true;
}

bool wire_Version::serialize(wire_Version* reference, uint32_t requested) {
    uint32_t extra = requested & ~groups;
    if (image) {
        if (extra == 0 && !extendedImage) return true;
        freeImage();
    }
    extendedImage = extra != 0;
    int count = fixupCount(reference, extra);
    int length = serializeLength(reference, extra);
    wire_Version* main = object ? object->mainVersion : nullptr;
    setBase(main);
    return buildImage(length, count, "peer", [&](uint8_t** cursor, wire_FixupCursor* fix) {
        bool ok = true;
        if (main == this) {
            ok = _serializeObject(reference, cursor, fix, main);
        } else if (object && object->hasGroups()) {
            writeVarint32(cursor, groups | extra);
        }
        return ok && _serializeVersion(reference, cursor, fix, main, extra);
    });
}

bool wire_Version::buildSaveImage() {
    freeImage();
    groups = kAllGroups;
    bool main = isMain();
    int count = _saveFixupCount() + (main ? object->_saveFixupCount() : 0);
    int length = _saveSerializeLength() + (main ? object->_saveSerializeLength() : 0);
    extendedImage = true;
    return buildImage(length, count, "saved", [&](uint8_t** cursor, wire_FixupCursor* fix) {
        bool ok = !main || object->_saveSerialize(cursor, fix);
        return ok && _saveSerialize(cursor, fix);
    });
}
