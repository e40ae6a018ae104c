/*
 * Turns numbers, texts, lists and object references into bytes at a moving cursor and back, in
 * memory buffers and in saved games. Fixed-width fields share one pair of word routines;
 * variable-length ones use varints, with signed values folded first. The buffer writers check no
 * bounds, so a caller must work out the room beforehand. The buffer readers return false on short
 * data, while the saved-game readers return only a value.
 */
#include "tvx/framework/wire_bytes.h"

#include <bit>
#include <cstring>

#include "engine/wire/shared/varint.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/saved_game.h"

namespace {

const uint8_t** in(const char** cursor) { return reinterpret_cast<const uint8_t**>(cursor); }
uint8_t** out(char** cursor) { return reinterpret_cast<uint8_t**>(cursor); }
const uint8_t* at(const char* p) { return reinterpret_cast<const uint8_t*>(p); }

// Doubling is done in unsigned arithmetic, so the lowest int64_t does not overflow. For -3 the
// doubled bits are those of -6, and inverting them gives 5; 3 gives 6.
uint64_t fold64(int64_t v) {
    uint64_t twice = uint64_t(v) << 1;
    return v < 0 ? ~twice : twice;
}
// The low bit carries the sign: 5 shifts down to 2, and inverting 2 gives -3.
int64_t unfold64(uint64_t u) { return (u & 1) ? int64_t(~(u >> 1)) : int64_t(u >> 1); }

// Shifting puts the low byte first whatever the host's byte order: 0x0102 in two bytes goes out as
// 02 01.
void writeWord(char** cursor, uint64_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) *(*cursor)++ = char(uint8_t(value >> (8 * b)));
}

bool readWord(const char** cursor, const char* end, uint64_t& value, int bytes) {
    // Comparing the distance to the end with the width avoids forming a pointer beyond the buffer,
    // and a refusal leaves both cursor and value untouched.
    if (!*cursor || *cursor > end || end - *cursor < bytes) return false;
    value = 0;
    for (int b = 0; b < bytes; ++b) value |= uint64_t(uint8_t((*cursor)[b])) << (8 * b);
    *cursor += bytes;
    return true;
}

}  // namespace

void writeU8(char** cursor, uint8_t value) { writeWord(cursor, value, 1); }
void writeU32(char** cursor, uint32_t value) { writeWord(cursor, value, 4); }
void writeFloat(char** cursor, float value) { writeWord(cursor, std::bit_cast<uint32_t>(value), 4); }
void writeDouble(char** cursor, double value) { writeWord(cursor, std::bit_cast<uint64_t>(value), 8); }

bool readU8(const char** cursor, const char* end, uint8_t& value) {
    uint64_t word;
    if (!readWord(cursor, end, word, 1)) return false;
    value = uint8_t(word);
    return true;
}
bool readU32(const char** cursor, const char* end, uint32_t& value) {
    uint64_t word;
    if (!readWord(cursor, end, word, 4)) return false;
    value = uint32_t(word);
    return true;
}
bool readFloat(const char** cursor, const char* end, float& value) {
    uint64_t word;
    if (!readWord(cursor, end, word, 4)) return false;
    value = std::bit_cast<float>(uint32_t(word));
    return true;
}
bool readDouble(const char** cursor, const char* end, double& value) {
    uint64_t word;
    if (!readWord(cursor, end, word, 8)) return false;
    value = std::bit_cast<double>(word);
    return true;
}

bool readSignedVarint32(const char** cursor, const char* end, int32_t& value) {
    uint32_t u;
    if (!readVarint32(in(cursor), at(end), u)) return false;
    value = unfoldSigned32(u);
    return true;
}
// The cast cursor selects the engine's overload; passing the char** itself would make this
// function call itself without end.
void writeSignedVarint32(char** cursor, int32_t value) { ::writeSignedVarint32(out(cursor), value); }

bool readSignedVarint64(const char** cursor, const char* end, int64_t& value) {
    uint64_t u;
    if (!readVarint64(in(cursor), at(end), u)) return false;
    value = unfold64(u);
    return true;
}
void writeSignedVarint64(char** cursor, int64_t value) { writeVarint64(out(cursor), fold64(value)); }
int signedVarint64Size(int64_t value) { return varint64Size(fold64(value)); }

bool readVarUint(const char** cursor, const char* end, uint32_t& value) {
    return readVarint32(in(cursor), at(end), value);
}
void writeVarUint(char** cursor, uint32_t value) { writeVarint32(out(cursor), value); }
int varUintSize(uint32_t value) { return varint32Size(value); }

void writeVarintString(char** cursor, const std::string& text) {
    writeVarUint(cursor, uint32_t(text.size()));
    std::memcpy(*cursor, text.data(), text.size());
    *cursor += text.size();
}
int varintStringSize(const std::string& text) { return varUintSize(uint32_t(text.size())) + int(text.size()); }

bool readVarintString(const char** cursor, const char* end, std::string& text) {
    uint32_t n;
    if (!readVarUint(cursor, end, n)) return false;
    // The length is weighed against the bytes left before anything is copied, so a length near
    // 2^32 fails here instead of reading past the end.
    if (n > size_t(end - *cursor)) return false;
    text.assign(*cursor, n);
    *cursor += n;
    return true;
}

int serializeLengthStringList(const std::vector<std::string>& list) {
    int n = varUintSize(uint32_t(list.size()));
    for (const std::string& s : list) n += varintStringSize(s);
    return n;
}
void serializeStringList(char** cursor, const std::vector<std::string>& list) {
    writeVarUint(cursor, uint32_t(list.size()));
    for (const std::string& s : list) writeVarintString(cursor, s);
}
// A failure part-way leaves the texts read so far in the list and the cursor beyond them, so the
// caller must not use either as complete.
bool unserializeStringList(const char** cursor, const char* end, std::vector<std::string>& list) {
    list.clear();
    uint32_t count;
    if (!readVarUint(cursor, end, count)) return false;
    // Every text takes at least its length byte: a count beyond the bytes
    // left cannot be right, and reserving for it could exhaust memory.
    if (count > size_t(end - *cursor)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string s;
        if (!readVarintString(cursor, end, s)) return false;
        list.push_back(std::move(s));
    }
    return true;
}

// The fixup slot records where the word starts, so it is filled before the cursor moves on. Each
// reference uses up one slot, a null one included.
void writeObjectRef(char** cursor, char*** fixups, wire_Object* object) {
    *(*fixups)++ = *cursor;
    uint32_t h = wire_Object_imageHandle(engineOf<wire_ObjectRef>(object));
    for (int i = 0; i < kObjectRefBytes; ++i) (*cursor)[i] = char(uint8_t(h >> (8 * i)));
    *cursor += kObjectRefBytes;
}

// True tells only that four bytes were there; the caller must still check the object for null.
bool readObjectRef(const char** cursor, const char* end, wire_Object*& object) {
    if (end - *cursor < kObjectRefBytes) return false;
    uint32_t h = 0;
    for (int i = 0; i < kObjectRefBytes; ++i) h |= uint32_t(uint8_t((*cursor)[i])) << (8 * i);
    *cursor += kObjectRefBytes;
    object = h ? fromCell<wire_Object>(wire_Object_fromImageHandle(h)) : nullptr;
    return true;
}

uint32_t readSavedVarUint(wire_SavedGame* saved) {
    uint32_t value = 0;
    // At most five bytes are taken, with shifts 0 to 28. The bytes AC 02 give 44 + (2 << 7) = 300.
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t b = 0;
        int got = 0;
        saved->read(&b, 1, &got);
        if (got != 1) break;
        value |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    return value;
}

void writeSavedVarUint(wire_SavedGame* saved, uint32_t value) {
    // The body runs before the test so that 0 still takes one byte.
    do {
        uint8_t b = uint8_t(value & 0x7F);
        value >>= 7;
        if (value) b |= 0x80;
        saved->write(&b, 1);
    } while (value);
}

int32_t readSavedVarInt(wire_SavedGame* saved) { return unfoldSigned32(readSavedVarUint(saved)); }
void writeSavedVarInt(wire_SavedGame* saved, int32_t value) { writeSavedVarUint(saved, foldSigned32(value)); }
