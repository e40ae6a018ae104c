#include "tvx/rules/state_digest.h"

#include <cstdio>
#include <vector>

#include "engine/runtime/shared/md5.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/world_binding.h"
#include "vorn2/wire_world.h"

namespace {

void addWord(MD5Context& md5, uint32_t v) {
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    MD5Update(&md5, bytes, 4);
}

}  // namespace

std::string replicatedStateDigest(const wire_World& world, unsigned& objects) {
    MD5Context md5;
    MD5Init(&md5);
    objects = 0;
    std::vector<char> image;
    std::vector<char*> fixups;
    wire_WorldRef* ref = world.world();
    for (unsigned i = wire_World_objectsBegin(ref); i < wire_World_objectsEnd(ref); i = wire_World_objectsNext(ref, i)) {
        wire_Object* object = world.getObject(i);
        if (!object || object->isDead()) continue;
        wire_Version* main = object->getMainVersion();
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
        addWord(md5, uint32_t(object->getTypeId()));
        // An image that fell short of its own length counts as empty.
        const size_t filled = written && cursor == image.data() + length ? size_t(length) : 0;
        addWord(md5, uint32_t(filled));
        MD5Update(&md5, image.data(), filled);
        ++objects;
    }
    uint8_t digest[16];
    MD5Final(digest, &md5);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}
