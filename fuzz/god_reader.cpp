// The description reader walking arbitrary token streams, with a symbol
// table, refused children and lists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"

namespace {

struct Symbols : v_GODFileSymbolTable {
    std::string longText = std::string(600, 's');
    bool lookup(int32_t* kind, v_GODValue* value, const char* name) override {
        switch (name[0]) {
        case 'n':
            *kind = 1;
            value->number = 1e30f;
            return true;
        case 's':
            *kind = 4;
            value->text = "symbol";
            return true;
        case 'L':
            *kind = 4;
            value->text = longText.c_str();
            return true;
        case 'k':
            *kind = 0x42;
            return true;
        default:
            return false;
        }
    }
};

// Children are kept to the end of the walk; those whose type name begins with
// 'X' are refused. Every text is read to catch dangling pointers.
struct Receiver final : v_GODFileObject {
    std::vector<Receiver>* pool;
    size_t seen = 0;
    explicit Receiver(std::vector<Receiver>* p) : pool(p) {}
    void touch(const char* t) { seen += std::strlen(t); }
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override {
        touch(name);
        if (kind >= 2 && kind <= 4) touch(value->text);
    }
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override {
        touch(name);
        for (int32_t i = 0; i < count; ++i)
            if (kinds[i] >= 2 && kinds[i] <= 4) touch(values[i].text);
    }
    v_GODFileObject* createChild(const char* type, const char* label) override {
        touch(type);
        touch(label);
        if (type[0] == 'X' || pool->size() == pool->capacity()) return nullptr;
        pool->emplace_back(pool);
        return &pool->back();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Symbols symbols;
    GodFileReader::setCurrentSymbolTable(data[0] & 1 ? &symbols : nullptr);
    GodFileReader reader;
    GodFileReader::setCurrentSymbolTable(nullptr);
    std::vector<Receiver> pool;
    pool.reserve(4096);  // stable addresses for the children
    Receiver root(&pool);
    reader.deliver(&root, data + 1, size - 1);
    return 0;
}
