// The saved-game reader on arbitrary bytes: the header, then a series of
// reads chosen by the file itself (chunks read, skipped and visited again,
// strings, sync marks, pointers and version records).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/runtime/buffer_io.h"
#include "engine/wire/tests/wire_world_doubles.h"
#include "engine/wire/wire_game_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    BufferIO in(const_cast<uint8_t*>(data), int32_t(size), false);
    wire_GameLoader loader(nullptr);
    loader.readHeader(&in);
    // Loaded objects and an observer for the pointers to resolve to.
    for (int i = 0; i < 4; ++i) {
        auto* thing = new wire_test::Thing;
        thing->ref();
        loader.appendObject(thing);
    }
    auto* observer = new wire_test::FakeObserver("fuzz", nullptr);
    observer->ref();
    loader.assignObserverIndex(1, observer);
    observer->deref();
    loader.attach(&in);
    char* begin = nullptr;
    const char* end = nullptr;
    char text[16];
    std::string owned;
    for (int step = 0; step < 256 && !in.Eof(); ++step) {
        uint8_t op = 0;
        loader.read(&op, 1, nullptr);
        switch (op % 10) {
        case 0: loader.readSync(); break;
        case 1:
            if (loader.readChunk(begin, end)) {
                volatile char sum = 0;
                for (const char* p = begin; p < end; ++p) sum = char(sum + *p);
            }
            break;
        case 2: loader.skipChunk(op >> 4); break;
        case 3: loader.seekChunk(op >> 4); break;
        case 4: loader.freeChunk(); break;
        case 5: loader.readString(text, 1 + (op >> 4)); break;
        case 6: loader.readString(owned); break;
        case 7:
            if (loader.readVersion(begin, end)) {
                volatile char sum = 0;
                for (const char* p = begin; p < end; ++p) sum = char(sum + *p);
            }
            break;
        case 8: loader.readObjectPointer(); loader.readObserverPointer(); break;
        case 9: loader.seekBookmark(op >> 4, op & 0x80); break;
        }
    }
    loader.detach();
    return 0;
}
