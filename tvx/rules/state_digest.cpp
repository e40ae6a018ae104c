#include "tvx/rules/state_digest.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "engine/runtime/shared/md5.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/refcount_api.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/framework/world_binding.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_world.h"

namespace {

uint32_t wordAt(const char* at) {
    uint32_t v = 0;
    for (int i = 0; i < kObjectRefBytes; ++i) v |= uint32_t(uint8_t(at[i])) << (8 * i);
    return v;
}

void putWord(char* at, uint32_t v) {
    for (int i = 0; i < kObjectRefBytes; ++i) at[i] = char(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<std::string> replicatedStateImages(const wire_World& world) {
    struct Taken {
        wire_Object* object;
        std::string entry;                // type id, length, image
        std::vector<size_t> references;   // where in the entry
        std::vector<wire_Object*> named;  // what each names
    };
    wire_WorldRef* ref = world.world();
    std::vector<Taken> taken;
    std::vector<char> image;
    std::vector<char*> fixups;
    for (unsigned i = wire_World_objectsBegin(ref); i < wire_World_objectsEnd(ref); i = wire_World_objectsNext(ref, i)) {
        wire_Object* object = world.getObject(i);
        wire_Version* main = object && !object->isDead() ? object->getMainVersion() : nullptr;
        if (!main) continue;
        // The image a creation sends: the version against itself, every
        // group forced, written where the engine would not see it.
        const int length = main->serializeLength(main, ~0u), count = main->fixupCount(main, ~0u);
        if (length < 0 || count < 0) continue;
        image.assign(size_t(length), 0);
        fixups.assign(size_t(count) + 1, nullptr);
        char* cursor = image.data();
        char** fix = fixups.data();
        const bool written = main->_serializeObject(main, &cursor, &fix, main) &&
                             main->_serializeVersion(main, &cursor, &fix, main, ~0u);
        // An image that fell short of its own length counts as empty.
        const size_t filled = written && cursor == image.data() + length ? size_t(length) : 0;
        Taken t{object, std::string(8, '\0'), {}, {}};
        putWord(t.entry.data(), uint32_t(object->getTypeId()));
        putWord(t.entry.data() + 4, uint32_t(filled));
        t.entry.append(image.data(), filled);
        for (char** f = fixups.data(); filled && f < fix && f < fixups.data() + count; ++f) {
            if (*f < image.data() || *f + kObjectRefBytes > image.data() + filled) continue;
            const size_t at = 8 + size_t(*f - image.data());
            const uint32_t handle = wordAt(t.entry.data() + at);
            t.references.push_back(at);
            t.named.push_back(handle ? fromCell<wire_Object>(wire_Object_fromImageHandle(handle)) : nullptr);
            putWord(t.entry.data() + at, 0);
        }
        taken.push_back(std::move(t));
    }
    // The world's order is its own (a loaded game fills its slots anew): the
    // objects are taken in the order of their images with every reference
    // blank, and a reference is the place of the object it names in that
    // order (0 for none), not its handle, which another process or a loaded
    // game gives out anew.
    std::stable_sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) { return a.entry < b.entry; });
    std::unordered_map<const wire_Object*, uint32_t> places;
    for (size_t i = 0; i < taken.size(); ++i) places[taken[i].object] = uint32_t(i + 1);
    std::vector<std::string> images;
    for (Taken& t : taken) {
        for (size_t r = 0; r < t.references.size(); ++r) {
            const auto place = places.find(t.named[r]);
            putWord(t.entry.data() + t.references[r], place == places.end() ? 0 : place->second);
        }
        images.push_back(std::move(t.entry));
    }
    return images;
}

std::string replicatedStateDigest(const wire_World& world, unsigned& objects) {
    MD5Context md5;
    MD5Init(&md5);
    const std::vector<std::string> images = replicatedStateImages(world);
    for (const std::string& entry : images)
        MD5Update(&md5, reinterpret_cast<const uint8_t*>(entry.data()), entry.size());
    objects = unsigned(images.size());
    uint8_t digest[16];
    MD5Final(digest, &md5);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}
