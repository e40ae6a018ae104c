#include "tvx/framework/symbol_table.h"

#include <cstdlib>
#include <cstring>

#include "tvx/framework/stream_lines.h"

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

bool qx_SymbolTable::parseLine(const char* line, std::string& name, std::string& value) {
    name.clear();
    value.clear();
    const char* p = line;
    while (isBlank(*p)) ++p;
    while (*p && !isBlank(*p)) name += *p++;
    if (name.empty()) return false;
    while (isBlank(*p)) ++p;
    if (*p++ != '"') return false;
    for (; *p && *p != '"'; ++p) {
        if (*p != '\\') {
            value += *p;
            continue;
        }
        char c = *++p;
        if (!c) break;  // a backslash at the end of the line ends the value
        switch (c) {
            case '"': case '\'': case '?': case '\\': value += c; break;
            case '0': value += '\0'; break;
            case 'a': value += '\a'; break;
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case 'v': value += '\v'; break;
            default: break;  // an unknown escape drops both characters
        }
    }
    // A "\0" ends the text.
    value.resize(std::strlen(value.c_str()));
    return !value.empty();
}

void qx_SymbolTable::load(GenericIORef* stream) {
    char line[kLineSize];
    std::string name, value;
    while (readStreamLine(stream, line, sizeof line)) {
        if (!parseLine(line, name, value)) continue;
        Symbol& symbol = symbols_[name];
        symbol.type = kGodString;
        symbol.number = float(std::atof(value.c_str()));
        symbol.text = std::move(value);
    }
}

bool qx_SymbolTable::lookup(int32_t* kind, v_GODValue* value, const char* name) {
    if (!name) return false;
    auto it = symbols_.find(name);
    if (it == symbols_.end()) return false;
    if (kind) *kind = int32_t(it->second.type);
    if (!value) return true;
    if (it->second.type == kGodNumber)
        value->number = it->second.number;
    else if (it->second.type >= kGodIdentifier && it->second.type <= kGodString)
        value->text = it->second.text.c_str();
    return true;
}
