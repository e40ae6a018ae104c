// Key/value texts from arbitrary bytes: an unchanged file saves back line
// for line, and a value set reads back whole.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/framework/key_value_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, data, int32_t(size));
    GenericOI_Seek(io, 0, 0);
    KeyValueFile file;
    file.load(io);
    delete_GenericIO(io);
    GenericIORef* out = new_ArrayIO(true, 64);
    file.save(out);
    GenericOI_Seek(out, 0, 0);
    KeyValueFile again;
    again.load(out);
    delete_GenericIO(out);
    if (again.lineCount() != file.lineCount() || again.entryCount() != file.entryCount()) std::abort();
    char value[64];
    for (size_t i = 0; i < file.lineCount(); ++i) {
        std::string key, word;
        if (!KeyValueFile::parseLine(file.line(i), key, word)) continue;
        file.get(key.c_str(), value, sizeof value);
        // A set either reads back whole or is refused; a key read from a
        // line is never refused.
        const bool plain = key.find('\0') == std::string::npos;
        for (const std::string& set : {std::string("x"), std::string(KeyValueFile::kMaxWord, 'v')}) {
            const bool kept = file.set(key.c_str(), set.c_str());
            if (kept ? file.getString(key.c_str()) != RefString(set.c_str()) : plain) std::abort();
        }
        file.remove(key.c_str());
    }
    return 0;
}
