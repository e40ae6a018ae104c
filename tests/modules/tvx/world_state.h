#pragma once
// The replicated state of a test game's world as text, one line per living
// object of this side, sorted: its class, a model's position, and the bytes
// a peer that meets the object gets (its creation data and main version),
// each reference to another object written as that object's class. Two
// worlds whose texts are equal hold the same replicated state, whatever
// their object keys and handles.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_world.h"

namespace world_state {

inline std::string objectLine(wire_Object* object) {
    std::string line = object->getTypeName();
    if (auto* model = dynamic_cast<qx_Model*>(object); model && model->state()) {
        const vec3 p = model->state()->position;
        char at[96];
        std::snprintf(at, sizeof at, " at %.2f,%.2f,%.2f", double(p.x), double(p.y), double(p.z));
        line += at;
    }
    wire_Version* main = object->getMainVersion();
    if (!main) return line + " without state";
    const int length = main->serializeLength(main, ~0u);
    const int refs = main->fixupCount(main, ~0u);
    if (length < 0 || refs < 0) return line + " unmeasured";
    std::vector<char> bytes(size_t(length) + 1);
    std::vector<char*> fixups(size_t(refs) + 1);
    char* cursor = bytes.data();
    char** fix = fixups.data();
    const bool ok = main->_serializeObject(main, &cursor, &fix, main) &&
                    main->_serializeVersion(main, &cursor, &fix, main, ~0u);
    if (!ok) return line + " unserialisable";
    const char* end = cursor;
    std::vector<const char*> slots(fixups.data(), fix);
    std::sort(slots.begin(), slots.end());
    line += " :";
    size_t next = 0;
    for (const char* at = bytes.data(); at < end;) {
        if (next < slots.size() && at == slots[next]) {
            wire_Object* target = nullptr;
            readObjectRef(&at, end, target);
            line += std::string(" [") + (target ? target->getTypeName() : "none") + "]";
            ++next;
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", unsigned(uint8_t(*at++)));
        line += hex;
    }
    return line;
}

// The living objects made on this side (a peer's objects are its own
// replicated state), or with `all` those received too.
inline std::vector<std::string> lines(qx_Game& game, bool all = false) {
    std::vector<std::string> out;
    for (unsigned i = wire_World_objectsBegin(game.world()); i < wire_World_objectsEnd(game.world());
         i = wire_World_objectsNext(game.world(), i)) {
        wire_Object* object = game.getObject(i);
        if (object && !object->isDead() && (all || wire_Object_isLocal(object->object())))
            out.push_back(objectLine(object));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// FNV-1a over the lines and their ends.
inline uint64_t digest(const std::vector<std::string>& text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const std::string& line : text)
        for (char c : line + "\n") h = (h ^ uint8_t(c)) * 0x100000001b3ull;
    return h;
}

inline bool write(qx_Game& game, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    for (const std::string& line : lines(game)) std::fprintf(file, "%s\n", line.c_str());
    return std::fclose(file) == 0;
}

}  // namespace world_state
