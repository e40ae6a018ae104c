#pragma once
// Named texts of the game folder's "SYMBOLS.TXT" (lines of a name and a
// quoted value with C escapes), through which the description reader
// replaces identifiers and the game finds its message texts. Names are
// case-sensitive; the last definition of a name wins. Texts are data:
// nothing here uses them as a print format.
#include <cstdint>
#include <map>
#include <string>

#include "vorn2/god.h"
#include "vorn2/streams.h"

class qx_SymbolTable : public v_GODFileSymbolTable {
public:
    static constexpr int kLineSize = 256;  // with the NUL

    struct Symbol {
        uint32_t type = kGodString;
        std::string text;
        float number = 0;
    };

    virtual ~qx_SymbolTable() = default;

    // Adds the symbols of a "SYMBOLS.TXT" text; lines of other forms are
    // left out without a word.
    void load(GenericIORef* stream);
    void clear() { symbols_.clear(); }
    size_t count() const { return symbols_.size(); }

    // The kind and value of a name: a number for kind 1, the text (valid
    // while the table is unchanged) for kinds 2 to 4.
    bool lookup(int32_t* kind, v_GODValue* value, const char* name) override;

    // One line's name and value; false when it defines nothing.
    static bool parseLine(const char* line, std::string& name, std::string& value);

private:
    std::map<std::string, Symbol> symbols_;
};
