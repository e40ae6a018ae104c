#pragma once
// The script headers that the compiler's fuzz target and its pinned-output
// test compile with: a chain, a pair that names each other, an empty
// translation and a type word. Both must use the same set, so that pinned
// inputs found by fuzzing mean the same thing.
#include "vorn2/parse.h"

inline void addTrickyScriptHeaders() {
    parseAddSymbolTranslation("A", "B");
    parseAddSymbolTranslation("B", "1");
    parseAddSymbolTranslation("C", "D");
    parseAddSymbolTranslation("D", "C");
    parseAddSymbolTranslation("E", "");
    parseAddSymbolTranslation("int", "float");
}
